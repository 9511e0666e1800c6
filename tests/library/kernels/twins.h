#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "library/kernels/blocks.h"

namespace morvella::kernels {

// Holds the block form `fast` of a kernel over `size` bytes to the twin that applies the rule `is`
// to one byte at a time (bytewiseMask), with every byte value at every place of `block`, whose
// other bytes mix the bytes that the rule picks with their neighbours in value.
//
// That is exhaustive only while the kernel decides each byte on its own: bit k of its mask
// depends on byte k alone, whatever the others hold, so that one block serves for all. A twin
// cannot break that, as its rule sees one byte (a rule that takes anything else does not compile
// here). A block form can, with an operation across bytes (a shift, a shuffle, a sum): the check
// on pairs of changed bytes below then fails, and such a kernel needs a test of its own.
template <class Fast, class Rule>
void expectTwinsAgree(Fast fast, size_t size, Rule is, const std::string& block) {
  static_assert(std::is_invocable_r_v<bool, Rule, unsigned char>,
                "a twin's rule decides one byte on its own");
  ASSERT_EQ(block.size(), size);
  using Mask = decltype(fast(bytesOf(block)));
  const auto twin = [&](const std::string& bytes) {
    return bytewiseMask<Mask>(bytesOf(bytes), bytes.size(), is);
  };
  for (size_t at = 0; at < block.size(); at++) {
    for (unsigned b = 0; b < 256; b++) {
      std::string changed = block;
      changed[at] = static_cast<char>(b);
      ASSERT_EQ(fast(bytesOf(changed)), twin(changed)) << "byte " << b << " at " << at;
    }
  }
  // Pairs of places changed together, to the bytes where the rule's answer changes.
  std::vector<unsigned char> edges;
  for (unsigned b = 0; b < 256; b++) {
    if (b == 0 || b == 255 || is(b) != is(b - 1) || is(b) != is(b + 1)) edges.push_back(b);
  }
  for (size_t first = 0; first < block.size(); first++) {
    for (size_t second = first + 1; second < block.size(); second++) {
      for (const unsigned char a : edges) {
        for (const unsigned char b : edges) {
          std::string changed = block;
          changed[first] = static_cast<char>(a);
          changed[second] = static_cast<char>(b);
          ASSERT_EQ(fast(bytesOf(changed)), twin(changed))
              << "bytes " << int(a) << " at " << first << " and " << int(b) << " at " << second;
        }
      }
    }
  }
}

}  // namespace morvella::kernels
