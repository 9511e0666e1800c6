#pragma once

// The reference for editors' columns, written one character at a time apart from the server's
// conversion, for the hover tests and the lexer fuzzer to ask the tokens at the right byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvella::reference {

// The byte column on line `line` of `text` of `character`, which counts UTF-16 units: each
// character is as long as its first byte says (a byte that begins none stands alone, a sequence
// stops at the line's end), a four-byte one is two units, a place inside one is its start, and
// past the line's end a unit is a byte. Lines past the last keep the character as it is.
inline uint64_t byteColumn(std::string_view text, uint64_t line, uint64_t character) {
  size_t start = 0;
  for (uint64_t l = 0; l < line; ++l) {
    start = text.find('\n', start);
    if (start == std::string_view::npos) return character;
    ++start;
  }
  const std::string_view bytes = text.substr(start, text.find('\n', start) - start);
  uint64_t units = 0;
  size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const size_t full = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const size_t length = std::min(full, bytes.size() - at);
    const uint64_t width = length == 4 ? 2 : 1;
    if (units + width > character) return at;
    units += width;
    at += length;
  }
  return at + (character - units);
}

// The byte offset in `text` of an editor's place, clamped as the protocol clamps it: to the end
// of its line (before a "\r\n"), and past the last line to the end of the text.
inline size_t offsetOf(std::string_view text, uint64_t line, uint64_t character) {
  size_t start = 0;
  for (uint64_t l = 0; l < line; ++l) {
    start = text.find('\n', start);
    if (start == std::string_view::npos) return text.size();
    ++start;
  }
  size_t end = std::min(text.find('\n', start), text.size());
  if (end < text.size() && end > start && text[end - 1] == '\r') --end;
  return start + std::min<uint64_t>(byteColumn(text, line, character), end - start);
}

}  // namespace morvella::reference
