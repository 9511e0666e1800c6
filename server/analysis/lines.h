#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvella::analysis {

// Line `n` of `text`, split at "\n" (which belongs to no line; a "\r" before it stays), or nullopt
// past the last line.
std::optional<std::string_view> LineAt(std::string_view text, uint64_t n);

// The byte offset on `line` of `character`, a count of UTF-16 code units as editors send it. A
// place inside a character (between the halves of a surrogate pair) is that character's start,
// and past the line's end each further unit counts one byte.
uint64_t ByteColumn(std::string_view line, uint64_t character);

}  // namespace morvella::analysis
