#pragma once

// Whether a text holds bytes beyond ASCII: where it does not, the editor's UTF-16 columns are byte
// columns, and a hover need not find its line to convert one.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "library/kernels/blocks.h"

namespace morvella::kernels {

constexpr bool isBeyondASCII(unsigned char c) { return c >= 0x80; }

inline bool beyondASCIIBytewise(std::string_view text) {
  const unsigned char* p = bytesOf(text);
  for (size_t i = 0; i < text.size(); ++i) {
    if (isBeyondASCII(p[i])) return true;
  }
  return false;
}

#if defined(__SSE2__)
inline bool beyondASCIISSE2(std::string_view text) {
  const unsigned char* p = bytesOf(text);
  constexpr size_t stepBytes = 4 * blockWidth;
  size_t at = 0;
  // A byte beyond ASCII has its top bit set: four blocks are joined a step, and the steps of a
  // kilobyte are asked once, so that a text that has none costs few instructions a byte.
  while (text.size() - at >= stepBytes) {
    const size_t end = at + std::min<size_t>(1024, (text.size() - at) / stepBytes * stepBytes);
    __m128i joined = _mm_setzero_si128();
    for (; at < end; at += stepBytes) {
      const auto* blocks = reinterpret_cast<const __m128i*>(p + at);
      joined = _mm_or_si128(
          joined,
          _mm_or_si128(_mm_or_si128(_mm_loadu_si128(blocks), _mm_loadu_si128(blocks + 1)),
                       _mm_or_si128(_mm_loadu_si128(blocks + 2), _mm_loadu_si128(blocks + 3))));
    }
    if (_mm_movemask_epi8(joined) != 0) return true;
  }
  return beyondASCIIBytewise(text.substr(at));
}
#endif

inline constexpr auto* beyondASCII = &MORVELLA_KERNEL(beyondASCIISSE2, beyondASCIIBytewise);

}  // namespace morvella::kernels
