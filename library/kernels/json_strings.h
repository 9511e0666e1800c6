#pragma once

// Block scans over the bytes of JSON strings: the reader's plain runs, where it checks and decodes,
// and the writer's.

#include <cstddef>
#include <cstdint>

#include "library/kernels/blocks.h"

namespace morvella::kernels {

// The decoder copies a block's worth of bytes at each stop. The writer's output grows up to
// sixfold, so its blocks are the shorter.
inline constexpr size_t jsonDecodeBlock = 2 * blockWidth;
inline constexpr size_t jsonWriteBlock = blockWidth;

// A quote, a backslash or a control byte: what a string literal may not hold unescaped.
constexpr bool isJSONSpecial(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

constexpr bool isBeyondAscii(unsigned char c) { return c >= 0x80; }

// Where a plain run of a literal ends and the reader, which checks as it decodes, has a step to
// take: a special byte or a byte beyond ASCII.
constexpr bool isJSONDecodeStop(unsigned char c) { return isJSONSpecial(c) || isBeyondAscii(c); }

// What the writer does not write as itself, or may not: the special bytes, "<", ">", "&", and
// bytes beyond ASCII.
constexpr bool isJSONWriteStop(unsigned char c) {
  return isJSONSpecial(c) || c == '<' || c == '>' || c == '&' || isBeyondAscii(c);
}

// The decoder's stops among the jsonDecodeBlock bytes at `p`.
inline uint32_t jsonDecodeStopsBytewise(const unsigned char* p) {
  return bytewiseMask<uint32_t>(p, jsonDecodeBlock, isJSONDecodeStop);
}

// The writer's stops among the jsonWriteBlock bytes at `p`.
inline uint32_t jsonWriteStopsBytewise(const unsigned char* p) {
  return bytewiseMask<uint32_t>(p, jsonWriteBlock, isJSONWriteStop);
}

#if defined(__SSE2__)
inline uint32_t jsonDecodeStopsSSE2(const unsigned char* p) {
  return blockMask<uint32_t>(p, jsonDecodeBlock, [](__m128i v) {
    const auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    // Signed, bytes beyond ASCII are negative: one compare finds them and the controls.
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    return _mm_or_si128(low, _mm_or_si128(eq(v, '"'), eq(v, '\\')));
  });
}

inline uint32_t jsonWriteStopsSSE2(const unsigned char* p) {
  return blockMask<uint32_t>(p, jsonWriteBlock, [](__m128i v) {
    const auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    // Signed, bytes beyond ASCII are negative: one compare finds them and the controls.
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    // '"' and '&' differ only in bit 2, '<' and '>' only in bit 1.
    const __m128i quoteAmp = eq(_mm_or_si128(v, _mm_set1_epi8(4)), '&');
    const __m128i angle = eq(_mm_or_si128(v, _mm_set1_epi8(2)), '>');
    return _mm_or_si128(_mm_or_si128(low, eq(v, '\\')), _mm_or_si128(quoteAmp, angle));
  });
}
#endif

inline constexpr auto* jsonDecodeStops =
    &MORVELLA_KERNEL(jsonDecodeStopsSSE2, jsonDecodeStopsBytewise);
inline constexpr auto* jsonWriteStops =
    &MORVELLA_KERNEL(jsonWriteStopsSSE2, jsonWriteStopsBytewise);

}  // namespace morvella::kernels
