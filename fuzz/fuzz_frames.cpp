// Framing: Split over the whole input, checked against a plain reading of the header rules;
// DecodeMessage on every frame found; and the frame reader at the server's limit, fed the same
// bytes in chunks of fuzzed sizes, must yield exactly the frames that fit its buffer.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "server/rpc/frame_reader.h"
#include "server/rpc/rpc.h"
#include "server/server.h"

namespace {

using namespace morvella;
using server::maxFrameSize;

struct ExpectedSplit {
  enum Kind { NeedMore, Malformed, Frame } kind;
  size_t size = 0;    // the frame's total size
  size_t bodyAt = 0;  // where its body starts
};

// The header rules written out independently of rpc::Split: a label of 16 bytes, then an
// optional sign and digits within the signed 64-bit range, not negative.
ExpectedSplit expectedSplit(std::string_view data) {
  size_t sep = data.find("\r\n\r\n");
  if (sep == std::string_view::npos) return {ExpectedSplit::NeedMore};
  if (sep < 16) return {ExpectedSplit::Malformed};
  std::string_view number = data.substr(16, sep - 16);
  bool negative = false;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    negative = number[0] == '-';
    number.remove_prefix(1);
  }
  if (number.empty()) return {ExpectedSplit::Malformed};
  uint64_t length = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return {ExpectedSplit::Malformed};
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (length > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      return {ExpectedSplit::Malformed};
    }
    length = length * 10 + digit;
  }
  // "-0" is the length 0; any other negative length, and anything beyond int64, is malformed.
  if (negative && length != 0) return {ExpectedSplit::Malformed};
  if (length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return {ExpectedSplit::Malformed};
  }
  size_t bodyAt = sep + 4;
  if (data.size() - bodyAt < length) return {ExpectedSplit::NeedMore};
  return {ExpectedSplit::Frame, bodyAt + static_cast<size_t>(length), bodyAt};
}

// Every frame Split finds, in order, until it asks for more input or fails.
std::vector<std::string_view> splitAll(std::string_view data) {
  std::vector<std::string_view> frames;
  for (;;) {
    ExpectedSplit want = expectedSplit(data);
    rpc::SplitResult got = rpc::Split(data, true);
    switch (want.kind) {
      case ExpectedSplit::NeedMore:
        FUZZ_CHECK(!got.err && got.advance == 0 && got.token.empty());
        return frames;
      case ExpectedSplit::Malformed:
        FUZZ_CHECK(got.err && got.advance == 0 && got.token.empty());
        return frames;
      case ExpectedSplit::Frame:
        FUZZ_CHECK(!got.err);
        FUZZ_CHECK(got.advance == want.size);
        FUZZ_CHECK(got.token.data() == data.data() && got.token.size() == want.size);
        break;
    }

    rpc::DecodedMessage msg = rpc::DecodeMessage(got.token);
    if (!msg.err) {
      FUZZ_CHECK(msg.body == got.token.substr(want.bodyAt));
    }
    frames.push_back(got.token);
    data.remove_prefix(got.advance);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);

  // Whatever it is given, DecodeMessage must come back; a body it reports lies inside the input.
  rpc::DecodedMessage whole = rpc::DecodeMessage(data);
  if (!whole.err) {
    FUZZ_CHECK(whole.body.data() >= data.data() &&
               whole.body.data() + whole.body.size() <= data.data() + data.size());
  }

  fuzz::ChunkedInput input(data);
  std::vector<std::string_view> want = splitAll(input.delivered());
  // The reader stops at the first frame that does not fit its largest buffer.
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i].size() > maxFrameSize) {
      want.resize(i);
      break;
    }
  }

  rpc::FrameReader reader([&](char* buf, size_t n) { return input.read(buf, n); }, maxFrameSize);
  size_t count = 0;
  while (std::optional<std::string_view> frame = reader.Next()) {
    FUZZ_CHECK(count < want.size());
    FUZZ_CHECK(*frame == want[count]);
    ++count;
  }
  FUZZ_CHECK(count == want.size());
  FUZZ_CHECK(!reader.Next());
  return 0;
}
