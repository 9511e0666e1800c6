#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace morvella::path {

// Lexically cleans a slash-separated path: repeated slashes become one, "." elements go, ".."
// removes the element before it (and goes nowhere above the root), and a trailing slash is
// dropped. The empty path cleans to ".".
std::string Clean(std::string_view path);
// Joins the non-empty elements with "/" and cleans the result; only empty elements give "".
std::string Join(std::initializer_list<std::string_view> elements);
// The path without its last element, cleaned.
std::string Dir(std::string_view path);

}  // namespace morvella::path
