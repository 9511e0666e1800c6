#pragma once

// Newlines counted a block at a time where the target has SSE2: the lexer's line counters, its
// HTML scan and completion's search for a line all count here. The Bytewise twins are the portable
// forms and the references that the tests hold the block forms to.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvella::kernels {

inline constexpr size_t newlineBlock = 16;

// The newlines among the 16 bytes at `p`: bit k for p[k].
inline uint32_t newlineMarksBytewise(const char* p) {
  uint32_t marks = 0;
  for (size_t k = 0; k < newlineBlock; k++) marks |= static_cast<uint32_t>(p[k] == '\n') << k;
  return marks;
}

inline uint32_t newlineMarks(const char* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
#else
  return newlineMarksBytewise(p);
#endif
}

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
  for (size_t i = from; i < to; i++) passed.take(i, text[i] == '\n' ? 1 : 0);
  return passed;
}

// The marks of the 32 bytes at `p`.
inline uint32_t newlineMarks32(const char* p) {
  return newlineMarks(p) | newlineMarks(p + newlineBlock) << newlineBlock;
}

#if defined(__SSE2__)
inline Newlines countNewlinesSSE2(std::string_view text, size_t from, size_t to) {
  if (to < 32) return countNewlinesBytewise(text, from, to);  // too close to the text's start
  const char* const p = text.data();
  Newlines passed;
  // Whole steps of 32 bytes from `from` on: each byte lane counts the newlines at its place, and
  // the lanes are summed every kilobyte, before one of them can overflow. No positions are kept.
  size_t at = from;
  while (to - at >= 32) {
    const size_t end = at + std::min<size_t>(1024, (to - at) / 32 * 32);
    const __m128i newline = _mm_set1_epi8('\n');
    __m128i lanes = _mm_setzero_si128();
    for (; at < end; at += 32) {
      const auto* blocks = reinterpret_cast<const __m128i*>(p + at);
      // A match is -1.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(blocks), newline));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(blocks + 1), newline));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    passed.count += static_cast<uint64_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
  // The rest, fewer than 32 bytes, from the 32 that end at `to`, with the marks before `at`
  // dropped: a short range, the lexer's common case, is one step.
  if (at < to) {
    Newlines rest;
    rest.take(at, newlineMarks32(p + to - 32) >> (32 - (to - at)));
    if (rest.count != 0) return {passed.count + rest.count, rest.last};
  }
  if (passed.count == 0) return passed;
  // The last newline lies in the whole steps: the one that holds it is searched for from the end.
  for (size_t step = at - 32;; step -= 32) {
    if (const uint32_t marks = newlineMarks32(p + step); marks != 0) {
      passed.last = step + 31 - static_cast<size_t>(std::countl_zero(marks));
      return passed;
    }
  }
}
#endif

inline Newlines countNewlines(std::string_view text, size_t from, size_t to) {
#if defined(__SSE2__)
  return countNewlinesSSE2(text, from, to);
#else
  return countNewlinesBytewise(text, from, to);
#endif
}

}  // namespace morvella::kernels
