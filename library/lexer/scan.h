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

// Index in the word of the last byte in memory that `marks` has a bit in; `marks` is not 0.
constexpr size_t lastMarked(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(63 - std::countl_zero(marks)) / 8;
  } else {
    return 7 - static_cast<size_t>(std::countr_zero(marks)) / 8;
  }
}

// The bits of the bytes that lie in memory before byte `i` of the word.
constexpr uint64_t bytesBefore(size_t i) {
  if constexpr (std::endian::native == std::endian::little) {
    return (uint64_t{1} << (8 * i)) - 1;
  } else {
    return ~(~uint64_t{0} >> (8 * i));
  }
}

// The bytes where plain HTML text may end.
constexpr bool isHTMLStop(char c) { return c == '@' || c == '{' || c == '\0'; }

// Where a scan of plain HTML text stopped, and the newlines that it passed on the way.
struct HTMLStop {
  size_t at = 0;           // the "@", "{" or 0 byte, or the size of the text
  uint64_t newlines = 0;   // newlines before `at`
  size_t lastNewline = 0;  // index of the last of them, when there is one

  // Counts the newlines that `marks` has in the word at `from`.
  void count(size_t from, uint64_t marks) {
    if (marks == 0) return;
    newlines += static_cast<uint64_t>(std::popcount(marks));
    lastNewline = from + lastMarked(marks);
  }
};

// The first byte from `from` on that is "@", "{" or 0, with the newlines before it counted on the
// way, so that a run of many lines is one scan.
inline HTMLStop findHTMLStop(std::string_view text, size_t from) {
  HTMLStop stop;
  for (; from + sizeof(uint64_t) <= text.size(); from += sizeof(uint64_t)) {
    uint64_t w;
    std::memcpy(&w, text.data() + from, sizeof w);
    // "@" is 0x40: with bit 6 cleared, "@" and 0 are both zero bytes, so one test finds both.
    const uint64_t stops = zeroBytes(w & ~everyByte(0x40)) | zeroBytes(w ^ everyByte('{'));
    const uint64_t newlines = zeroBytes(w ^ everyByte('\n'));
    if (stops != 0) {
      const size_t i = firstMarked(stops);
      stop.count(from, newlines & bytesBefore(i));
      stop.at = from + i;
      return stop;
    }
    stop.count(from, newlines);
  }
  for (; from < text.size() && !isHTMLStop(text[from]); from++) {
    if (text[from] == '\n') {
      stop.newlines++;
      stop.lastNewline = from;
    }
  }
  stop.at = from;
  return stop;
}

}  // namespace morvella::lexer
