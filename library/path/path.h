#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace morvella::path {

// How a system spells paths. Slash: "/" separates elements, as on POSIX systems and in the
// compiled-in documents. Windows: "\" and "/" both separate and "\" is written; ".." goes no
// higher than the root, which is kept whole: a drive ("C:\", or "C:" before a relative path), a
// share ("\\server\share\", also written "//server/share/") or the prefix of a path that Windows
// takes literally ("\\?\", "\\.\"), whose rest keeps its "." and ".." elements and its "/".
enum class Style { Slash, Windows };

// Lexically cleans a slash-separated path: repeated slashes become one, "." elements go, ".."
// removes the element before it (and goes nowhere above the root), and a trailing slash is
// dropped. The empty path cleans to ".".
std::string Clean(std::string_view path, Style style = Style::Slash);
// Joins the non-empty elements with the separator and cleans the result; only empty elements
// give "".
std::string Join(std::initializer_list<std::string_view> elements, Style style = Style::Slash);
// The path without its last element, cleaned.
std::string Dir(std::string_view path, Style style = Style::Slash);

}  // namespace morvella::path
