#include "server/rpc/rpc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "server/lsp/hover.h"
#include "server/rpc/frame_reader.h"

namespace morvella::rpc {
namespace {

TEST(Split, Frames) {
  struct Case {
    const char* name;
    std::string data;
    size_t advance;
    std::string token;
    bool err;
  };
  const std::string whole = "Content-Length: 2\r\n\r\n{}";
  for (const Case& c : {
           Case{"whole frame", whole, whole.size(), whole, false},
           Case{"bytes after the frame stay", whole + "Content", whole.size(), whole, false},
           Case{"no separator yet", "Content-Length: 2\r\n", 0, "", false},
           Case{"body incomplete", "Content-Length: 3\r\n\r\n{}", 0, "", false},
           Case{"any label", "content-length: 2\r\n\r\n{}", whole.size(),
                "content-length: 2\r\n\r\n{}", false},
           Case{"plus sign and zeros", "Content-Length: +002\r\n\r\n{}", 26,
                "Content-Length: +002\r\n\r\n{}", false},
           Case{"zero length", "Content-Length: 0\r\n\r\n", 21, "Content-Length: 0\r\n\r\n", false},
           Case{"short header", "Length: 2\r\n\r\n{}", 0, "", true},
           Case{"no number", "Content-Length: \r\n\r\n{}", 0, "", true},
           Case{"blank after number", "Content-Length: 2 \r\n\r\n{}", 0, "", true},
           Case{"second header line", "Content-Length: 2\r\nContent-Type: x\r\n\r\n{}", 0, "",
                true},
           Case{"negative", "Content-Length: -1\r\n\r\n{}", 0, "", true},
           Case{"sign only", "Content-Length: -\r\n\r\n", 0, "", true},
           Case{"out of range", "Content-Length: 9223372036854775808\r\n\r\n", 0, "", true},
           Case{"largest length waits", "Content-Length: 9223372036854775807\r\n\r\n{}", 0, "",
                false},
       }) {
    SplitResult r = Split(c.data, false);
    EXPECT_EQ(r.advance, c.advance) << c.name;
    EXPECT_EQ(r.token, c.token) << c.name;
    EXPECT_EQ(static_cast<bool>(r.err), c.err) << c.name;
  }
}

TEST(DecodeMessage, MethodAndBody) {
  DecodedMessage m = DecodeMessage("Content-Length: 20\r\n\r\n{\"method\":\"hello\"}");
  ASSERT_FALSE(m.err) << m.err.Message();
  EXPECT_EQ(m.method, "hello");
  EXPECT_EQ(m.body, "{\"method\":\"hello\"}");

  m = DecodeMessage("Content-Length: 2\r\n\r\n{}");
  ASSERT_FALSE(m.err);
  EXPECT_EQ(m.method, "");
}

TEST(DecodeMessage, Failures) {
  EXPECT_EQ(DecodeMessage("Content-Length: 2").err.Message(), "Did not find a separator");
  for (const char* frame : {
           "Content-Length: 0\r\n\r\n",                 // empty body
           "Content-Length: 7\r\n\r\n[1,2,3]",          // not an object
           "Content-Length: 12\r\n\r\n{\"method\":1}",  // method not a string
           "Content-Length: 2\r\n\r\n{\"",              // not JSON
           "Length: 2\r\n\r\n{}",                       // short header
       }) {
    EXPECT_TRUE(DecodeMessage(frame).err) << frame;
  }
}

TEST(EncodeMessage, CountsBytesNotCharacters) {
  protocol::HoverResponse r;
  r.RPC = "2.0";
  r.ID = 1;
  r.Result.Contents = "é";
  const std::string body = R"({"jsonrpc":"2.0","id":1,"result":{"contents":"é"}})";
  EXPECT_EQ(body.size(), 51u);
  EXPECT_EQ(EncodeMessage(r), "Content-Length: 51\r\n\r\n" + body);
}

// Feeds the reader from scripted reads: each element is what one read delivers.
struct ScriptedInput {
  std::deque<std::string> reads;
  size_t calls = 0;
  long operator()(char* buf, size_t n) {
    ++calls;
    if (reads.empty()) return 0;
    std::string& next = reads.front();
    size_t k = std::min(n, next.size());
    std::copy_n(next.data(), k, buf);
    next.erase(0, k);
    if (next.empty()) reads.pop_front();
    return static_cast<long>(k);
  }
};

TEST(FrameReader, YieldsFramesAsSoonAsTheyAreComplete) {
  const std::string f = "Content-Length: 2\r\n\r\n{}";
  auto input = std::make_shared<ScriptedInput>();
  input->reads = {f + f, "Content-Len", "gth: 2\r\n\r\n{", "}"};
  FrameReader reader([input](char* b, size_t n) { return (*input)(b, n); }, 65536);
  EXPECT_EQ(reader.Next(), f);
  EXPECT_EQ(reader.Next(), f);
  EXPECT_EQ(input->calls, 1u) << "the second frame was already in the buffer";
  EXPECT_EQ(reader.Next(), f);
  EXPECT_EQ(reader.Next(), std::nullopt);
  EXPECT_EQ(reader.Next(), std::nullopt);
}

// The frames that Split finds one after the other in the whole input, as a reader with all the
// input in one read would yield them.
std::vector<std::string> splitAll(std::string_view data) {
  std::vector<std::string> frames;
  for (SplitResult r; !(r = Split(data, true)).err && !r.token.empty();) {
    frames.emplace_back(r.token);
    data.remove_prefix(r.advance);
  }
  return frames;
}

// The reader carries its separator search and the stated frame size over from one read to the
// next; however the input is cut into reads, it must yield what Split finds in one piece.
TEST(FrameReader, InputInPiecesOfAnySizeYieldsTheSameFrames) {
  const std::string f = "Content-Length: 2\r\n\r\n{}";
  const std::string crs(300, '\r');
  for (const std::string& input : {
           f + f + f,
           f + "Content-Length: 6\r\n\r\n\r\n\r\n{}" + f,  // a separator inside a body
           "Content-Length: " + std::string(500, '0') + "2\r\n\r\n{}" + f,
           f + "Content-Length: 5\r\n\r\n{}",  // the input ends inside a frame
           f + crs + "\n\r\n" + f,             // carriage returns before the separator
           f + "Content-Length: 2\r\r\n\r\n{}" + f,
           f + "Content-Length: 2\r\n\r\r\n\r\n{}" + f,
           f + crs,
       }) {
    const std::vector<std::string> want = splitAll(input);
    for (size_t piece : {1, 2, 3, 5, 7, 4096}) {
      size_t at = 0;
      FrameReader reader(
          [&](char* buf, size_t n) {
            size_t k = std::min({n, piece, input.size() - at});
            std::copy_n(input.data() + at, k, buf);
            at += k;
            return static_cast<long>(k);
          },
          65536);
      std::vector<std::string> got;
      while (std::optional<std::string_view> frame = reader.Next()) got.emplace_back(*frame);
      EXPECT_EQ(got, want) << "pieces of " << piece << " from " << testing::PrintToString(input);
    }
  }
}

// A document's frame is larger than the buffer holds at first: once its header is read, the rest
// of it comes in one read, and not in one that fills the buffer and another after it grows.
TEST(FrameReader, ReadsTheRestOfALargeFrameAtOnce) {
  const std::string small = "Content-Length: 2\r\n\r\n{}";
  const std::string large = "Content-Length: 10000\r\n\r\n" + std::string(10000, 'x');
  auto input = std::make_shared<ScriptedInput>();
  input->reads = {small + large.substr(0, 100), large.substr(100)};
  FrameReader reader([input](char* b, size_t n) { return (*input)(b, n); }, 65536);
  EXPECT_EQ(reader.Next(), small);
  EXPECT_EQ(reader.Next(), large);
  EXPECT_EQ(input->calls, 2u);
  EXPECT_EQ(reader.Next(), std::nullopt);
}

TEST(FrameReader, StopsOnAFrameLargerThanTheBuffer) {
  auto input = std::make_shared<ScriptedInput>();
  input->reads = {"Content-Length: 70000\r\n\r\n" + std::string(70000, 'x')};
  FrameReader reader([input](char* b, size_t n) { return (*input)(b, n); }, 65536);
  EXPECT_EQ(reader.Next(), std::nullopt);
}

TEST(FrameReader, StopsOnAMalformedHeaderAndOnAReadFailure) {
  FrameReader malformed(
      [sent = false](char* b, size_t) mutable {
        if (sent) return 0L;
        sent = true;
        std::copy_n("Content-Length: x\r\n\r\n", 21, b);
        return 21L;
      },
      65536);
  EXPECT_EQ(malformed.Next(), std::nullopt);
  FrameReader failing([](char*, size_t) { return -1L; }, 65536);
  EXPECT_EQ(failing.Next(), std::nullopt);
}

}  // namespace
}  // namespace morvella::rpc
