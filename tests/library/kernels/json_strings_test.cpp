// Each JSON string kernel against its byte-wise twin: every byte value at every place of a block
// whose other bytes mix the ones each kernel looks for with plain ones.
#include "library/kernels/json_strings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/library/kernels/twins.h"

namespace morvella::kernels {
namespace {

#if defined(__SSE2__)
// Quotes, backslashes, controls, HTML characters, bytes beyond ASCII and plain bytes, more than a
// block long, so that every kernel sees some of each.
using namespace std::string_literals;

const std::string background =
    "ab\"c\\d\x01<e>f&\x7F\x80g\xC3\xA9h\n\x1F i\xFF\xE2\x80\xA8j "
    "klm\\\"nop\x00q&r<s>tu\xF0\x9F\x98\x80v\tw\x7Fxyz0123456789"s;

template <class Kernel, class Rule>
void expectOnBackground(Kernel kernel, size_t block, Rule is) {
  ASSERT_GE(background.size(), block);
  expectTwinsAgree(kernel, block, is, background.substr(0, block));
}

TEST(JSONKernels, DecodeStopsMatchByteWise) {
  expectOnBackground(jsonDecodeStopsSSE2, jsonDecodeBlock, isJSONDecodeStop);
}

TEST(JSONKernels, WriteStopsMatchByteWise) {
  expectOnBackground(jsonWriteStopsSSE2, jsonWriteBlock, isJSONWriteStop);
}
#endif

}  // namespace
}  // namespace morvella::kernels
