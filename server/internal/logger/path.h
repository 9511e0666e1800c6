#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace morvella::logger {

// Lexically cleans a path: repeated separators become one, "." elements go, ".." removes the
// element before it, and a trailing separator is dropped. The empty path cleans to ".".
std::string cleanPath(std::string_view path);
// Joins the non-empty elements with "/" and cleans the result; no elements give "".
std::string joinPath(std::initializer_list<std::string_view> elements);
// The path without its last element, cleaned.
std::string dirPath(std::string_view path);

}  // namespace morvella::logger
