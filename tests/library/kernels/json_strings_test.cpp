// Each JSON string kernel against its byte-wise twin: every byte value at every place of a block
// whose other bytes mix the ones each kernel looks for with plain ones.
#include "library/kernels/json_strings.h"

#include <gtest/gtest.h>

#include <string>

namespace morvella::kernels {
namespace {

// Quotes, backslashes, controls, HTML characters, bytes beyond ASCII and plain bytes, more than a
// block long, so that every kernel sees some of each.
using namespace std::string_literals;

const std::string background =
    "ab\"c\\d\x01<e>f&\x7F\x80g\xC3\xA9h\n\x1F i\xFF\xE2\x80\xA8j "
    "klm\\\"nop\x00q&r<s>tu\xF0\x9F\x98\x80v\tw\x7Fxyz0123456789"s;

template <class Kernel, class Twin>
void expectTwinsAgree(size_t block, Kernel kernel, Twin twin) {
  ASSERT_GE(background.size(), block);
  for (size_t at = 0; at < block; ++at) {
    for (unsigned b = 0; b < 256; ++b) {
      std::string changed = background.substr(0, block);
      changed[at] = static_cast<char>(b);
      const auto* p = reinterpret_cast<const unsigned char*>(changed.data());
      ASSERT_EQ(kernel(p), twin(p)) << "byte " << b << " at " << at;
    }
  }
}

TEST(JSONKernels, SpecialBytesMatchByteWise) {
  expectTwinsAgree(jsonCheckBlock, jsonSpecialBytes, jsonSpecialBytesBytewise);
}

TEST(JSONKernels, BeyondAsciiBytesMatchByteWise) {
  expectTwinsAgree(jsonCheckBlock, jsonBeyondAsciiBytes, jsonBeyondAsciiBytesBytewise);
}

TEST(JSONKernels, DecodeStopsMatchByteWise) {
  expectTwinsAgree(jsonDecodeBlock, jsonDecodeStops, jsonDecodeStopsBytewise);
}

TEST(JSONKernels, WriteStopsMatchByteWise) {
  expectTwinsAgree(jsonWriteBlock, jsonWriteStops, jsonWriteStopsBytewise);
}

}  // namespace
}  // namespace morvella::kernels
