#pragma once

// Block scans over the bytes of JSON strings: the reader's check and decode passes and the
// writer's plain runs.

#include <cstddef>
#include <cstdint>

#include "library/kernels/blocks.h"

namespace morvella::kernels {

// The reader checks longer blocks than it decodes: a checked block costs a fixed amount beyond
// its bytes, while the decoder copies a block's worth of bytes at each stop. The writer's output
// grows up to sixfold, so its blocks are the shortest.
inline constexpr size_t jsonCheckBlock = 3 * blockWidth;
inline constexpr size_t jsonDecodeBlock = 2 * blockWidth;
inline constexpr size_t jsonWriteBlock = blockWidth;

// A quote, a backslash or a control byte: what a string literal may not hold unescaped.
constexpr bool isJSONSpecial(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

constexpr bool isBeyondAscii(unsigned char c) { return c >= 0x80; }

// Where the decoder, which checks as it decodes, stops: a special byte or a byte beyond ASCII.
constexpr bool isJSONDecodeStop(unsigned char c) { return isJSONSpecial(c) || isBeyondAscii(c); }

// What the writer does not write as itself, or may not: the special bytes, "<", ">", "&", and
// bytes beyond ASCII.
constexpr bool isJSONWriteStop(unsigned char c) {
  return isJSONSpecial(c) || c == '<' || c == '>' || c == '&' || isBeyondAscii(c);
}

// The special bytes among the jsonCheckBlock bytes at `p`.
inline uint64_t jsonSpecialBytesBytewise(const unsigned char* p) {
  return bytewiseMask<uint64_t>(p, jsonCheckBlock, isJSONSpecial);
}

// The bytes beyond ASCII among the jsonCheckBlock bytes at `p`.
inline uint64_t jsonBeyondAsciiBytesBytewise(const unsigned char* p) {
  return bytewiseMask<uint64_t>(p, jsonCheckBlock, isBeyondAscii);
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
// Sets the top bit of every byte that is not special (bytes beyond ASCII among them).
inline __m128i jsonNotSpecial(__m128i v) {
  // Flipping bit 1 turns the quote into a space and keeps control bytes below it; adding 0x5F
  // then sets the top bit of all bytes but these, and the backslash is masked out.
  const __m128i flipped = _mm_xor_si128(v, _mm_set1_epi8(2));
  const __m128i aboveSpace = _mm_adds_epu8(flipped, _mm_set1_epi8(0x5F));
  return _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), aboveSpace);
}

inline uint64_t jsonSpecialBytesSSE2(const unsigned char* p) {
  const uint64_t plain = blockMask<uint64_t>(p, jsonCheckBlock, jsonNotSpecial);
  return ~plain & (~uint64_t{0} >> (64 - jsonCheckBlock));
}

inline uint64_t jsonBeyondAsciiBytesSSE2(const unsigned char* p) {
  return blockMask<uint64_t>(p, jsonCheckBlock, [](__m128i v) { return v; });
}

inline uint32_t jsonDecodeStopsSSE2(const unsigned char* p) {
  // A byte beyond ASCII has its top bit set already; a special byte has it clear in
  // jsonNotSpecial, and so set once that is flipped.
  return blockMask<uint32_t>(p, jsonDecodeBlock, [](__m128i v) {
    return _mm_or_si128(_mm_xor_si128(jsonNotSpecial(v), _mm_set1_epi8(-128)), v);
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

inline constexpr auto* jsonSpecialBytes =
    &MORVELLA_KERNEL(jsonSpecialBytesSSE2, jsonSpecialBytesBytewise);
inline constexpr auto* jsonBeyondAsciiBytes =
    &MORVELLA_KERNEL(jsonBeyondAsciiBytesSSE2, jsonBeyondAsciiBytesBytewise);
inline constexpr auto* jsonDecodeStops =
    &MORVELLA_KERNEL(jsonDecodeStopsSSE2, jsonDecodeStopsBytewise);
inline constexpr auto* jsonWriteStops =
    &MORVELLA_KERNEL(jsonWriteStopsSSE2, jsonWriteStopsBytewise);

}  // namespace morvella::kernels
