#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvella::lexer {

// Plain HTML text is most of a template, and the lexer has nothing to do in it but count lines.
// These find the next byte that matters there sixteen bytes at a time.

// The bytes where plain HTML text may end.
constexpr bool isHTMLStop(char c) { return c == '@' || c == '{' || c == '\0'; }

constexpr size_t blockSize = 16;

// Which bytes of a block end plain text and which are newlines: bit i for byte i.
struct BlockMarks {
  uint32_t stops = 0;
  uint32_t newlines = 0;
};

// The marks of the 16 bytes at `p`, one byte at a time: the portable form, and the reference that
// the tests hold the vector form to.
inline BlockMarks blockMarksBytewise(const char* p) {
  BlockMarks marks;
  for (size_t i = 0; i < blockSize; i++) {
    marks.stops |= static_cast<uint32_t>(isHTMLStop(p[i])) << i;
    marks.newlines |= static_cast<uint32_t>(p[i] == '\n') << i;
  }
  return marks;
}

// "@" is 0x40, a single bit: the bytes that are 0 without that bit are exactly "@" and 0.
static_assert('@' == 0x40);

// The marks of the 16 bytes at `p`: three compares and two masks where the target has SSE2.
inline BlockMarks blockMarks(const char* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto equal = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  const __m128i atOrZero =
      _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(~'@')), _mm_setzero_si128());
  const __m128i stops = _mm_or_si128(atOrZero, equal('{'));
  return {static_cast<uint32_t>(_mm_movemask_epi8(stops)),
          static_cast<uint32_t>(_mm_movemask_epi8(equal('\n')))};
#else
  return blockMarksBytewise(p);
#endif
}

// The marks of the 32 bytes at `p`, two blocks in one: most runs of text are longer than a block,
// and a pair needs one test and one count where two blocks need two.
inline BlockMarks pairMarks(const char* p) {
  const BlockMarks low = blockMarks(p);
  const BlockMarks high = blockMarks(p + blockSize);
  return {low.stops | high.stops << blockSize, low.newlines | high.newlines << blockSize};
}

// Where a scan of plain HTML text stopped, and the newlines that it passed on the way.
struct HTMLStop {
  size_t at = 0;           // the "@", "{" or 0 byte, or the size of the text
  uint64_t newlines = 0;   // newlines before `at`
  size_t lastNewline = 0;  // index of the last of them, when there is one

  // Counts the newlines marked in the bytes from `from` on. There are few, so they are counted
  // one by one: cheaper than a popcount call where the target has no popcount instruction.
  void count(size_t from, uint32_t marks) {
    if (marks == 0) return;
    lastNewline = from + 31 - static_cast<size_t>(std::countl_zero(marks));
    for (; marks != 0; marks &= marks - 1) newlines++;
  }

  // Takes the marks of the bytes from `from` on, and tells whether one of them ends the text.
  bool take(size_t from, const BlockMarks& marks) {
    if (marks.stops == 0) {
      count(from, marks.newlines);
      return false;
    }
    const auto i = static_cast<size_t>(std::countr_zero(marks.stops));
    count(from, marks.newlines & ((uint32_t{1} << i) - 1));
    at = from + i;
    return true;
  }
};

// The first byte from `from` on that is "@", "{" or 0, with the newlines before it counted on the
// way, so that a run of many lines is one scan.
inline HTMLStop findHTMLStop(std::string_view text, size_t from) {
  HTMLStop stop;
  for (; from + 2 * blockSize <= text.size(); from += 2 * blockSize) {
    if (stop.take(from, pairMarks(text.data() + from))) return stop;
  }
  if (from + blockSize <= text.size()) {
    if (stop.take(from, blockMarks(text.data() + from))) return stop;
    from += blockSize;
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
