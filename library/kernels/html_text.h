#pragma once

// Plain HTML text is most of a template, and the lexer has nothing to do in it but count lines.
// findHTMLStop finds the next byte that matters there, sixteen bytes at a time where the target
// has SSE2; htmlStopMarksBytewise is the portable form and the reference that the tests hold the
// block form to.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/kernels/newlines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvella::kernels {

// The bytes where plain HTML text may end.
constexpr bool isHTMLStop(char c) { return c == '@' || c == '{' || c == '\0'; }

inline constexpr size_t htmlBlock = 16;

// The stops among the 16 bytes at `p`: bit k for p[k].
inline uint32_t htmlStopMarksBytewise(const char* p) {
  uint32_t marks = 0;
  for (size_t k = 0; k < htmlBlock; k++) marks |= static_cast<uint32_t>(isHTMLStop(p[k])) << k;
  return marks;
}

// "@" is 0x40, a single bit: the bytes that are 0 without that bit are exactly "@" and 0.
static_assert('@' == 0x40);

inline uint32_t htmlStopMarks(const char* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i atOrZero =
      _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(~'@')), _mm_setzero_si128());
  const __m128i brace = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('{'));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(atOrZero, brace)));
#else
  return htmlStopMarksBytewise(p);
#endif
}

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
  const char* const p = text.data();
  for (; from + 2 * htmlBlock <= text.size(); from += 2 * htmlBlock) {
    const char* const block = p + from;
    const uint32_t stops = htmlStopMarks(block) | htmlStopMarks(block + htmlBlock) << 16;
    const uint32_t lineEnds = newlineMarks32(block);
    if (stop.take(from, stops, lineEnds)) return stop;
  }
  if (from + htmlBlock <= text.size()) {
    if (stop.take(from, htmlStopMarks(p + from), newlineMarks(p + from))) return stop;
    from += htmlBlock;
  }
  for (; from < text.size() && !isHTMLStop(p[from]); from++) {
    stop.newlines.take(from, p[from] == '\n' ? 1 : 0);
  }
  stop.at = from;
  return stop;
}

}  // namespace morvella::kernels
