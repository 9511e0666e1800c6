#pragma once

// Newlines counted a block at a time: the lexer's line counters, its HTML scan and completion's
// search for a line all count here.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/kernels/blocks.h"

namespace morvella::kernels {

constexpr bool isNewline(unsigned char c) { return c == '\n'; }

// The newlines among the block at `p`.
inline uint32_t newlineMarksBytewise(const unsigned char* p) {
  return bytewiseMask<uint32_t>(p, blockWidth, isNewline);
}

#if defined(__SSE2__)
inline uint32_t newlineMarksSSE2(const unsigned char* p) {
  return blockMask<uint32_t>(p, blockWidth,
                             [](__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')); });
}
#endif

inline constexpr auto* newlineMarks = &MORVELLA_KERNEL(newlineMarksSSE2, newlineMarksBytewise);

// The newlines that a scan passed, and the index of the last of them when there is one.
struct Newlines {
  uint64_t count = 0;
  size_t last = 0;

  // Adds the newlines in `marks`, bit k for the byte at index `from` + k, which lie after those
  // counted so far. Lines hold many bytes, so the marks are few and counted one by one: cheaper
  // than a popcount call where the target has no popcount instruction.
  void take(size_t from, uint32_t marks) {
    if (marks == 0) return;
    last = from + 31 - static_cast<size_t>(std::countl_zero(marks));
    for (; marks != 0; marks &= marks - 1) count++;
  }
};

// The newlines among the bytes of `text` from index `from` up to `to`, which is at most its size.
inline Newlines countNewlinesBytewise(std::string_view text, size_t from, size_t to) {
  Newlines passed;
  for (size_t i = from; i < to; i++) passed.take(i, isNewline(text[i]) ? 1 : 0);
  return passed;
}

#if defined(__SSE2__)
inline Newlines countNewlinesSSE2(std::string_view text, size_t from, size_t to) {
  constexpr size_t stepBytes = 2 * blockWidth;
  if (to < stepBytes)
    return countNewlinesBytewise(text, from, to);  // too close to the text's start
  const unsigned char* const p = bytesOf(text);
  Newlines passed;
  // Whole steps of two blocks from `from` on: each byte lane counts the newlines at its place, and
  // the lanes are summed every kilobyte, before one of them can overflow. No positions are kept.
  size_t at = from;
  while (to - at >= stepBytes) {
    const size_t end = at + std::min<size_t>(1024, (to - at) / stepBytes * stepBytes);
    const __m128i newline = _mm_set1_epi8('\n');
    __m128i lanes = _mm_setzero_si128();
    for (; at < end; at += stepBytes) {
      const auto* blocks = reinterpret_cast<const __m128i*>(p + at);
      // A match is -1.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(blocks), newline));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(blocks + 1), newline));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    passed.count += static_cast<uint64_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
  // The rest, shorter than a step, from the step that ends at `to`, with the marks before `at`
  // dropped: a short range, the lexer's common case, is one step.
  if (at < to) {
    Newlines rest;
    rest.take(at, twoBlocks<newlineMarksSSE2>(p + to - stepBytes) >> (stepBytes - (to - at)));
    if (rest.count != 0) return {passed.count + rest.count, rest.last};
  }
  if (passed.count == 0) return passed;
  // The last newline lies in the whole steps: the one that holds it is searched for from the end.
  for (size_t step = at - stepBytes;; step -= stepBytes) {
    if (const uint32_t marks = twoBlocks<newlineMarksSSE2>(p + step); marks != 0) {
      passed.last = step + 31 - static_cast<size_t>(std::countl_zero(marks));
      return passed;
    }
  }
}
#endif

inline constexpr auto* countNewlines = &MORVELLA_KERNEL(countNewlinesSSE2, countNewlinesBytewise);

}  // namespace morvella::kernels
