// Each JSON string kernel against its byte-wise twin: every byte value at every place of a block
// whose other bytes mix the ones each kernel looks for with plain ones.
#include "library/kernels/json_strings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/library/kernels/twins.h"

namespace morvella::kernels {
namespace {

// Quotes, backslashes, controls, HTML characters, bytes beyond ASCII and plain bytes, more than a
// block long, so that every kernel sees some of each.
using namespace std::string_literals;

const std::string background =
    "ab\"c\\d\x01<e>f&\x7F\x80g\xC3\xA9h\n\x1F i\xFF\xE2\x80\xA8j "
    "klm\\\"nop\x00q&r<s>tu\xF0\x9F\x98\x80v\tw\x7Fxyz0123456789"s;

// The JSON kernels read unsigned bytes; the shared check hands them chars.
template <class Kernel>
auto onChars(Kernel kernel) {
  return [kernel](const char* p) { return kernel(reinterpret_cast<const unsigned char*>(p)); };
}

template <class Kernel, class Twin>
void expectOnBackground(size_t block, Kernel kernel, Twin twin) {
  ASSERT_GE(background.size(), block);
  expectTwinsAgree(background.substr(0, block), block, onChars(kernel), onChars(twin));
}

TEST(JSONKernels, SpecialBytesMatchByteWise) {
  expectOnBackground(jsonCheckBlock, jsonSpecialBytes, jsonSpecialBytesBytewise);
}

TEST(JSONKernels, BeyondAsciiBytesMatchByteWise) {
  expectOnBackground(jsonCheckBlock, jsonBeyondAsciiBytes, jsonBeyondAsciiBytesBytewise);
}

TEST(JSONKernels, DecodeStopsMatchByteWise) {
  expectOnBackground(jsonDecodeBlock, jsonDecodeStops, jsonDecodeStopsBytewise);
}

TEST(JSONKernels, WriteStopsMatchByteWise) {
  expectOnBackground(jsonWriteBlock, jsonWriteStops, jsonWriteStopsBytewise);
}

}  // namespace
}  // namespace morvella::kernels
