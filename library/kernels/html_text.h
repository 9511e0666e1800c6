#pragma once

// Plain HTML text is most of a template, and the lexer has nothing to do in it but count lines.
// findHTMLStop finds the next byte that matters there, a block at a time.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/kernels/blocks.h"
#include "library/kernels/newlines.h"

namespace morvella::kernels {

// The bytes where plain HTML text may end.
constexpr bool isHTMLStop(unsigned char c) { return c == '@' || c == '{' || c == 0; }

// The stops among the block at `p`.
inline uint32_t htmlStopMarksBytewise(const unsigned char* p) {
  return bytewiseMask<uint32_t>(p, blockWidth, isHTMLStop);
}

#if defined(__SSE2__)
// "@" is 0x40, a single bit: the bytes that are 0 without that bit are exactly "@" and 0.
static_assert('@' == 0x40);

inline uint32_t htmlStopMarksSSE2(const unsigned char* p) {
  return blockMask<uint32_t>(p, blockWidth, [](__m128i v) {
    const __m128i atOrZero =
        _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(~'@')), _mm_setzero_si128());
    return _mm_or_si128(atOrZero, _mm_cmpeq_epi8(v, _mm_set1_epi8('{')));
  });
}
#endif

inline constexpr auto* htmlStopMarks = &MORVELLA_KERNEL(htmlStopMarksSSE2, htmlStopMarksBytewise);

// Where a scan of plain HTML text stopped, and the newlines that it passed on the way.
struct HTMLStop {
  size_t at = 0;  // the "@", "{" or 0 byte, or the size of the text
  Newlines newlines;

  // Takes the stops and newlines marked in the bytes from `from` on, and tells whether one of
  // them ends the text.
  bool take(size_t from, uint32_t stops, uint32_t lineEnds) {
    if (stops == 0) {
      newlines.take(from, lineEnds);
      return false;
    }
    const auto k = static_cast<size_t>(std::countr_zero(stops));
    newlines.take(from, lineEnds & ((uint32_t{1} << k) - 1));
    at = from + k;
    return true;
  }
};

// The first byte from `from` on that is "@", "{" or 0, with the newlines before it counted on the
// way, so that a run of many lines is one scan. It goes two blocks a step: most runs of text are
// longer than a block, and a pair needs one test where two blocks need two.
inline HTMLStop findHTMLStop(std::string_view text, size_t from) {
  HTMLStop stop;
  const unsigned char* const p = bytesOf(text);
  for (; from + 2 * blockWidth <= text.size(); from += 2 * blockWidth) {
    const unsigned char* const pair = p + from;
    if (stop.take(from, twoBlocks<htmlStopMarks>(pair), twoBlocks<newlineMarks>(pair))) {
      return stop;
    }
  }
  if (from + blockWidth <= text.size()) {
    if (stop.take(from, htmlStopMarks(p + from), newlineMarks(p + from))) return stop;
    from += blockWidth;
  }
  for (; from < text.size() && !isHTMLStop(p[from]); from++) {
    stop.newlines.take(from, isNewline(p[from]) ? 1 : 0);
  }
  stop.at = from;
  return stop;
}

}  // namespace morvella::kernels
