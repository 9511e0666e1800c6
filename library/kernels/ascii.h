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
  size_t at = 0;
  // A byte beyond ASCII has its top bit set: the blocks of a kilobyte are joined, then asked once.
  while (text.size() - at >= blockWidth) {
    const size_t end = at + std::min<size_t>(1024, (text.size() - at) / blockWidth * blockWidth);
    __m128i joined = _mm_setzero_si128();
    for (; at < end; at += blockWidth) {
      joined = _mm_or_si128(joined, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)));
    }
    if (_mm_movemask_epi8(joined) != 0) return true;
  }
  return beyondASCIIBytewise(text.substr(at));
}
#endif

inline constexpr auto* beyondASCII = &MORVELLA_KERNEL(beyondASCIISSE2, beyondASCIIBytewise);

}  // namespace morvella::kernels
