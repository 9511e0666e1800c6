#include "library/kernels/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace morvella::kernels {
namespace {

#if defined(__SSE2__)
// Every byte value at every place of texts that end inside a step, on a step's edge and past a
// kilobyte's join: the block form must find the one byte beyond ASCII wherever it lies.
TEST(ASCII, BlockFormMatchesByteWise) {
  for (const size_t size :
       {size_t{0}, size_t{5}, size_t{64}, size_t{127}, size_t{1024 + 64 + 33}}) {
    for (size_t at = 0; at < size; ++at) {
      for (unsigned b = 0; b < 256; ++b) {
        std::string text(size, 'a');
        text[at] = static_cast<char>(b);
        ASSERT_EQ(beyondASCIISSE2(text), beyondASCIIBytewise(text))
            << size << " " << at << " " << b;
        ASSERT_EQ(beyondASCIIBytewise(text), b >= 0x80) << size << " " << at << " " << b;
      }
    }
  }
  EXPECT_FALSE(beyondASCIISSE2(""));
}
#endif

}  // namespace
}  // namespace morvella::kernels
