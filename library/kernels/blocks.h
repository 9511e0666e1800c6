#pragma once

// What every kernel shares. A kernel comes in two forms: a block form that decides a block of
// bytes per instruction with SSE2, and a byte-wise twin that runs on any target. Both are compiled
// wherever the target allows, the tests hold each block form to its twin, and one choice below
// says which of the two every call in the build runs.

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvella::kernels {

// The block forms where the target has SSE2, the twins elsewhere and wherever
// MORVELLA_BYTEWISE_KERNELS is defined (the CMake option of that name, on in the asan preset), so
// that the whole test suite runs on each. Every kernel that callers use is chosen here:
//   inline constexpr auto* kernel = &MORVELLA_KERNEL(kernelSSE2, kernelBytewise);
#if defined(__SSE2__) && !defined(MORVELLA_BYTEWISE_KERNELS)
#define MORVELLA_KERNEL(blockForm, twin) blockForm
#else
#define MORVELLA_KERNEL(blockForm, twin) twin
#endif

// The bytes that a block form decides at once: one SSE2 register.
inline constexpr size_t blockWidth = 16;

// The bytes of a text as the kernels read them.
inline const unsigned char* bytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The mask of the `size` bytes at `p` for which the rule `is` holds, bit k for p[k], one byte at
// a time: every twin is this loop over a rule that sees one byte.
template <class Mask, class Rule>
Mask bytewiseMask(const unsigned char* p, size_t size, Rule is) {
  Mask bits = 0;
  for (size_t k = 0; k < size; ++k) bits |= Mask{is(p[k])} << k;
  return bits;
}

#if defined(__SSE2__)
// The mask of the `size` bytes at `p` whose top bit `find` sets, a block at a time: every block
// form is this loop over byte-wise operations (compares, adds, logic), so that it too decides each
// byte on its own.
template <class Mask, class Find>
Mask blockMask(const unsigned char* p, size_t size, Find find) {
  Mask bits = 0;
  for (size_t part = 0; part < size; part += blockWidth) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part));
    bits |= Mask{static_cast<uint32_t>(_mm_movemask_epi8(find(v)))} << part;
  }
  return bits;
}
#endif

// The marks of the two blocks at `p` that a one-block kernel `marks` finds.
template <auto marks>
uint32_t twoBlocks(const unsigned char* p) {
  return marks(p) | marks(p + blockWidth) << blockWidth;
}

}  // namespace morvella::kernels
