#pragma once

// The structure pass reads HTML text for tags, and for an "@" that begins no directive.
// findTagStop finds the next such byte a block at a time, counting lines on the way.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/kernels/blocks.h"
#include "library/kernels/html_text.h"
#include "library/kernels/newlines.h"

namespace morvella::kernels {

constexpr bool isTagStop(unsigned char c) { return c == '<' || c == '@'; }

inline uint32_t tagStopMarksBytewise(const unsigned char* p) {
  return bytewiseMask<uint32_t>(p, blockWidth, isTagStop);
}

#if defined(__SSE2__)
inline uint32_t tagStopMarksSSE2(const unsigned char* p) {
  return blockMask<uint32_t>(p, blockWidth, [](__m128i v) {
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                        _mm_cmpeq_epi8(v, _mm_set1_epi8('@')));
  });
}
#endif

inline constexpr auto* tagStopMarks = &MORVELLA_KERNEL(tagStopMarksSSE2, tagStopMarksBytewise);

// The first "<" or "@" among the bytes of `text` from `from` up to `to`, or `to`, with the
// newlines before it counted.
inline HTMLStop findTagStop(std::string_view text, size_t from, size_t to) {
  HTMLStop stop;
  const unsigned char* const p = bytesOf(text);
  for (; from + blockWidth <= to; from += blockWidth) {
    if (stop.take(from, tagStopMarks(p + from), newlineMarks(p + from))) return stop;
  }
  // The last block is read whole where the text goes on, its marks past `to` dropped: the
  // stretches between two tags are short, and a block costs less than their bytes one by one.
  if (from < to && from + blockWidth <= text.size()) {
    const uint32_t inside = (uint32_t{1} << (to - from)) - 1;
    if (stop.take(from, tagStopMarks(p + from) & inside, newlineMarks(p + from) & inside)) {
      return stop;
    }
    stop.at = to;
    return stop;
  }
  for (; from < to && !isTagStop(p[from]); from++) {
    stop.newlines.take(from, isNewline(p[from]) ? 1 : 0);
  }
  stop.at = from;
  return stop;
}

}  // namespace morvella::kernels
