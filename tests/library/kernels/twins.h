#pragma once

#include <gtest/gtest.h>

#include <string>

namespace morvella::kernels {

// Holds the block form `fast` of a kernel to its byte-wise twin `plain` with every byte value at
// every place of `block`, a block of `size` bytes whose other bytes are those that the kernel
// looks for and their neighbours in value.
template <typename Fast, typename Plain>
void expectTwinsAgree(const std::string& block, size_t size, Fast fast, Plain plain) {
  ASSERT_EQ(block.size(), size);
  for (size_t at = 0; at < block.size(); at++) {
    for (unsigned b = 0; b < 256; b++) {
      std::string changed = block;
      changed[at] = static_cast<char>(b);
      ASSERT_EQ(fast(changed.data()), plain(changed.data())) << "byte " << b << " at " << at;
    }
  }
}

}  // namespace morvella::kernels
