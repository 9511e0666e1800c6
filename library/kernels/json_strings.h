#pragma once

// Block scans over the bytes of JSON strings: the reader's check and decode passes and the
// writer's plain runs. Each kernel finds its bytes sixteen at a time where the target has SSE2;
// its Bytewise twin is the portable form and the reference that the tests hold the kernel to.
// A kernel's result is a mask, bit k for p[k].

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvella::kernels {

// The reader checks longer blocks than it decodes: a checked block costs a fixed amount beyond
// its bytes, while the decoder copies a block's worth of bytes at each stop. The writer's output
// grows up to sixfold, so its blocks are the shortest.
inline constexpr size_t jsonCheckBlock = 48;
inline constexpr size_t jsonDecodeBlock = 32;
inline constexpr size_t jsonWriteBlock = 16;

// A quote, a backslash or a control byte: what a string literal may not hold unescaped.
constexpr bool isJSONSpecial(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// What the writer does not write as itself, or may not: the special bytes, "<", ">", "&", and
// bytes beyond ASCII.
constexpr bool isJSONWriteStop(unsigned char c) {
  return isJSONSpecial(c) || c == '<' || c == '>' || c == '&' || c >= 0x80;
}

// The mask of the `size` bytes at `p` for which `is` holds, one byte at a time.
template <class Mask, class Predicate>
Mask bytewiseMask(const unsigned char* p, size_t size, Predicate is) {
  Mask bits = 0;
  for (size_t k = 0; k < size; ++k) bits |= Mask{is(p[k])} << k;
  return bits;
}

#if defined(__SSE2__)
// The mask of the `size` bytes at `p` whose top bit `find` sets, sixteen bytes at a time.
template <class Mask, class Find>
Mask vectorMask(const unsigned char* p, size_t size, Find find) {
  Mask bits = 0;
  for (size_t part = 0; part < size; part += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part));
    bits |= Mask{static_cast<uint32_t>(_mm_movemask_epi8(find(v)))} << part;
  }
  return bits;
}
#endif

// The special bytes among the 48 at `p`.
inline uint64_t jsonSpecialBytesBytewise(const unsigned char* p) {
  return bytewiseMask<uint64_t>(p, jsonCheckBlock, isJSONSpecial);
}

inline uint64_t jsonSpecialBytes(const unsigned char* p) {
#if defined(__SSE2__)
  const uint64_t plain = vectorMask<uint64_t>(p, jsonCheckBlock, [](__m128i v) {
    // Flipping bit 1 turns the quote into a space and keeps control bytes below it; adding 0x5F
    // then sets the top bit of all bytes but these, and the backslash is masked out.
    const __m128i flipped = _mm_xor_si128(v, _mm_set1_epi8(2));
    const __m128i aboveSpace = _mm_adds_epu8(flipped, _mm_set1_epi8(0x5F));
    return _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), aboveSpace);
  });
  return ~plain & (~uint64_t{0} >> (64 - jsonCheckBlock));
#else
  return jsonSpecialBytesBytewise(p);
#endif
}

// The bytes beyond ASCII among the 48 at `p`.
inline uint64_t jsonBeyondAsciiBytesBytewise(const unsigned char* p) {
  return bytewiseMask<uint64_t>(p, jsonCheckBlock, [](unsigned char c) { return c >= 0x80; });
}

inline uint64_t jsonBeyondAsciiBytes(const unsigned char* p) {
#if defined(__SSE2__)
  return vectorMask<uint64_t>(p, jsonCheckBlock, [](__m128i v) { return v; });
#else
  return jsonBeyondAsciiBytesBytewise(p);
#endif
}

// The backslashes and bytes beyond ASCII among the 32 at `p`: where the decoder stops in the
// contents of a checked literal, which hold no other special byte.
inline uint32_t jsonDecodeStopsBytewise(const unsigned char* p) {
  return bytewiseMask<uint32_t>(p, jsonDecodeBlock,
                                [](unsigned char c) { return c == '\\' || c >= 0x80; });
}

inline uint32_t jsonDecodeStops(const unsigned char* p) {
#if defined(__SSE2__)
  // A byte beyond ASCII has its top bit set already.
  return vectorMask<uint32_t>(p, jsonDecodeBlock, [](__m128i v) {
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), v);
  });
#else
  return jsonDecodeStopsBytewise(p);
#endif
}

// The bytes among the 16 at `p` that end a run the writer copies as it stands.
inline uint32_t jsonWriteStopsBytewise(const unsigned char* p) {
  return bytewiseMask<uint32_t>(p, jsonWriteBlock, isJSONWriteStop);
}

inline uint32_t jsonWriteStops(const unsigned char* p) {
#if defined(__SSE2__)
  return vectorMask<uint32_t>(p, jsonWriteBlock, [](__m128i v) {
    const auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    // Signed, bytes beyond ASCII are negative: one compare finds them and the controls.
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    // '"' and '&' differ only in bit 2, '<' and '>' only in bit 1.
    const __m128i quoteAmp = eq(_mm_or_si128(v, _mm_set1_epi8(4)), '&');
    const __m128i angle = eq(_mm_or_si128(v, _mm_set1_epi8(2)), '>');
    return _mm_or_si128(_mm_or_si128(low, eq(v, '\\')), _mm_or_si128(quoteAmp, angle));
  });
#else
  return jsonWriteStopsBytewise(p);
#endif
}

}  // namespace morvella::kernels
