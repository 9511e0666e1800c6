#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace morvella::lexer {

// Plain HTML text is most of a template, and the lexer has nothing to do in it but count lines.
// These find the next byte that matters there eight bytes at a time.

// `b` in every byte of a word.
constexpr uint64_t everyByte(uint8_t b) { return 0x0101010101010101ULL * b; }

// The high bit of every zero byte of `w`, and no other bit. No carry crosses a byte, so the
// marks are exact whatever the other bytes hold.
constexpr uint64_t zeroBytes(uint64_t w) {
  constexpr uint64_t low7 = everyByte(0x7F);
  return ~(((w & low7) + low7) | w | low7);
}

// Index in the word of the first byte in memory that `marks` has a bit in.
constexpr size_t firstMarked(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(marks)) / 8;
  }
}

// The bytes where plain HTML text may end or where a line ends.
constexpr bool isHTMLStop(char c) { return c == '@' || c == '{' || c == '\0' || c == '\n'; }

// Index of the first byte from `from` on that is "@", "{", 0 or a newline; the size of `text`
// when there is none.
inline size_t findHTMLStop(std::string_view text, size_t from) {
  for (; from + sizeof(uint64_t) <= text.size(); from += sizeof(uint64_t)) {
    uint64_t w;
    std::memcpy(&w, text.data() + from, sizeof w);
    // "@" is 0x40: with bit 6 cleared, "@" and 0 are both zero bytes, so one test finds both.
    const uint64_t stops = zeroBytes(w & ~everyByte(0x40)) | zeroBytes(w ^ everyByte('{')) |
                           zeroBytes(w ^ everyByte('\n'));
    if (stops != 0) return from + firstMarked(stops);
  }
  for (; from < text.size(); from++) {
    if (isHTMLStop(text[from])) return from;
  }
  return text.size();
}

}  // namespace morvella::lexer
