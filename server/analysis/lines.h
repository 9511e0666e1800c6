#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace morvella::analysis {

// Line `n` of `text`, split at "\n" (which belongs to no line; a "\r" before it stays), or nullopt
// past the last line.
std::optional<std::string_view> LineAt(std::string_view text, uint64_t n);

// The byte offset on `line` of `character`, a count of UTF-16 code units as editors send it. A
// place inside a character (between the halves of a surrogate pair) is that character's start,
// and past the line's end each further unit counts one byte.
uint64_t ByteColumn(std::string_view line, uint64_t character);

// The UTF-16 code units in the first `column` bytes of `line`, the inverse of ByteColumn; a
// column inside a character counts that character whole, and past the line's end each byte is a
// unit.
uint64_t UTF16Column(std::string_view line, uint64_t column);

// Where each line of a text starts, for places asked of it many times over.
class LineStarts {
 public:
  explicit LineStarts(std::string_view text);
  // Line `n`, as LineAt gives it; empty past the last line.
  std::string_view Line(uint64_t n) const;

 private:
  std::string_view text;
  std::vector<size_t> starts;
};

}  // namespace morvella::analysis
