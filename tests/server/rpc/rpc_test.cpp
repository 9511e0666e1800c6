#include "server/rpc/rpc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "server/rpc/frame_reader.h"
#include "server/rpc/transport.h"

namespace morvella::rpc {
namespace {

TEST(ReadHeader, Headers) {
  struct Case {
    const char* name;
    std::string data;
    bool found;
    int64_t length;
    bool err;
  };
  for (const Case& c : {
           Case{"whole frame", "Content-Length: 2\r\n\r\n{}", true, 2, false},
           Case{"no separator yet", "Content-Length: 2\r\n", false, 0, false},
           Case{"any label on one line", "xontent-lengt: +002\r\n\r\n", true, 2, false},
           Case{"zero length", "Content-Length: 0\r\n\r\n", true, 0, false},
           Case{"short header", "Length: 2\r\n\r\n{}", true, 0, true},
           Case{"no number", "Content-Length: \r\n\r\n{}", true, 0, true},
           Case{"blank after number", "Content-Length: 2 \r\n\r\n{}", true, 0, true},
           Case{"negative", "Content-Length: -1\r\n\r\n{}", true, 0, true},
           Case{"sign only", "Content-Length: -\r\n\r\n", true, 0, true},
           Case{"out of range", "Content-Length: 9223372036854775808\r\n\r\n", true, 0, true},
           Case{"largest length", "Content-Length: 9223372036854775807\r\n\r\n", true, INT64_MAX,
                false},
           Case{"content type after", "Content-Length: 2\r\nContent-Type: x\r\n\r\n", true, 2,
                false},
           Case{"content type before, label in any case",
                "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nCONTENT-length: "
                "12\r\n\r\n",
                true, 12, false},
           Case{"an empty line left by stray bytes", "\r\nContent-Length: 3\r\n\r\n", true, 3,
                false},
           Case{"no length line: the first line", "Xontent-Length: 4\r\nContent-Type: x\r\n\r\n",
                true, 4, false},
           Case{"no length line, first line no number", "Content-Type: x\r\nA: b\r\n\r\n", true, 0,
                true},
           Case{"label without its blank", "Content-Length:5\r\n\r\n", true, 0, true},
           Case{"a bare line feed is no line break", "Content-Length: 2\nContent-Type: x\r\n\r\n",
                true, 0, true},
       }) {
    Header h = ReadHeader(c.data);
    EXPECT_EQ(h.found, c.found) << c.name;
    EXPECT_EQ(static_cast<bool>(h.err), c.err) << c.name;
    if (!c.err) {
      EXPECT_EQ(h.length, c.length) << c.name;
    }
  }
}

// The method of `body` as DecodeMessage reads it, or its failure.
std::string methodOf(std::string body) {
  DecodedMessage m = DecodeMessage(body);
  return m.err ? "error: " + m.err.Message() : m.method;
}

TEST(DecodeMessage, Method) {
  EXPECT_EQ(methodOf("{\"method\":\"hello\"}"), "hello");
  EXPECT_EQ(methodOf("{\"method\":\"h\\u00e9llo\"}"), "h\u00e9llo");
  EXPECT_EQ(methodOf("{}"), "");
}

TEST(DecodeMessage, Failures) {
  for (const char* body : {
           "",                // empty body
           "[1,2,3]",         // not an object
           "{\"method\":1}",  // method not a string
           "{\"",             // not JSON
       }) {
    EXPECT_TRUE(methodOf(body).starts_with("error: ")) << body;
  }
}

TEST(Transport, AnswersInOneFrameEach) {
  std::vector<std::string> written;
  Transport transport([](char*, size_t) { return 0L; },
                      [&](std::string_view frame) { written.emplace_back(frame); });
  transport.Reply(1, R"({"contents":"é"})");
  transport.Reply(0, "null");
  transport.ReplyError(-7, {protocol::InvalidParams, "bad \"id\" <x>"});
  const std::vector<std::string> want = {
      // The count is of bytes, not characters.
      "Content-Length: 51\r\n\r\n"
      R"({"jsonrpc":"2.0","id":1,"result":{"contents":"é"}})",
      "Content-Length: 38\r\n\r\n"
      R"({"jsonrpc":"2.0","id":0,"result":null})",
      "Content-Length: 86\r\n\r\n"
      R"({"jsonrpc":"2.0","id":-7,"error":{"code":-32602,"message":"bad \"id\" \u003cx\u003e"}})",
  };
  EXPECT_EQ(written, want);
}

// The reader's next body as a string, or nullopt once it has stopped.
std::optional<std::string> next(FrameReader& reader) {
  std::optional<std::span<char>> body = reader.Next();
  if (!body) return std::nullopt;
  return std::string(body->begin(), body->end());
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

TEST(FrameReader, YieldsBodiesAsSoonAsTheyAreComplete) {
  const std::string f = "Content-Length: 2\r\n\r\n{}";
  auto input = std::make_shared<ScriptedInput>();
  input->reads = {f + f, "Content-Len", "gth: 2\r\n\r\n{", "}"};
  FrameReader reader([input](char* b, size_t n) { return (*input)(b, n); });
  EXPECT_EQ(next(reader), "{}");
  EXPECT_EQ(next(reader), "{}");
  EXPECT_EQ(input->calls, 1u) << "the second frame was already in the buffer";
  EXPECT_EQ(next(reader), "{}");
  EXPECT_EQ(next(reader), std::nullopt);
  EXPECT_EQ(next(reader), std::nullopt);
  EXPECT_FALSE(reader.Fault());
}

// Every body the reader yields from `input`, delivered `piece` bytes per read.
std::vector<std::string> bodiesOf(const std::string& input, size_t piece) {
  size_t at = 0;
  FrameReader reader([&](char* buf, size_t n) {
    size_t k = std::min({n, piece, input.size() - at});
    std::copy_n(input.data() + at, k, buf);
    at += k;
    return static_cast<long>(k);
  });
  std::vector<std::string> got;
  while (std::optional<std::string> body = next(reader)) got.push_back(*body);
  return got;
}

// The reader carries its separator search and the stated frame size over from one read to the
// next; however the input is cut into reads, it must yield the same bodies.
TEST(FrameReader, InputInPiecesOfAnySizeYieldsTheSameBodies) {
  const std::string f = "Content-Length: 2\r\n\r\n{}";
  const std::string crs(300, '\r');
  using Bodies = std::vector<std::string>;
  struct Case {
    std::string input;
    Bodies want;
  };
  for (const Case& c : {
           Case{f + f + f, {"{}", "{}", "{}"}},
           Case{f + "Content-Length: 6\r\n\r\n\r\n\r\n{}" + f, {"{}", "\r\n\r\n{}", "{}"}},
           Case{"Content-Length: " + std::string(500, '0') + "2\r\n\r\n{}" + f, {"{}", "{}"}},
           Case{f + "Content-Length: 5\r\n\r\n{}", {"{}"}},  // the input ends inside a frame
           Case{f + crs + "\n\r\n" + f, {"{}"}},  // carriage returns before the separator
           Case{f + "Content-Length: 2\r\r\n\r\n{}" + f, {"{}"}},
           // A second header line of one carriage return.
           Case{f + "Content-Length: 2\r\n\r\r\n\r\n{}" + f, {"{}", "{}", "{}"}},
           Case{f + crs, {"{}"}},
           // Stray line breaks after a body leave an empty header line, which is passed over.
           Case{f + "\r\n" + f, {"{}", "{}"}},
           Case{"Content-Length: 2\r\nContent-Type: application/vscode-jsonrpc; "
                "charset=utf-8\r\n\r\n{}" +
                    f,
                {"{}", "{}"}},
       }) {
    for (size_t piece : {1, 2, 3, 5, 7, 4096}) {
      EXPECT_EQ(bodiesOf(c.input, piece), c.want)
          << "pieces of " << piece << " from " << testing::PrintToString(c.input);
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
  FrameReader reader([input](char* b, size_t n) { return (*input)(b, n); });
  EXPECT_EQ(next(reader), "{}");
  EXPECT_EQ(next(reader), std::string(10000, 'x'));
  EXPECT_EQ(input->calls, 2u);
  EXPECT_EQ(next(reader), std::nullopt);
}

// The limits: a body of the largest size is read and the next frame after it too; one byte more
// stops the reader with a fault to log, before any of the body is read; input without a separator
// in its first 64 KiB stops it without one.
TEST(FrameReader, Limits) {
  const std::string largest(maxBodySize, 'x');
  auto input = std::make_shared<ScriptedInput>();
  input->reads = {"Content-Length: 16777216\r\n\r\n" + largest + "Content-Length: 2\r\n\r\n{}"};
  FrameReader reader([input](char* b, size_t n) { return (*input)(b, n); });
  EXPECT_EQ(next(reader), largest);
  EXPECT_EQ(next(reader), "{}");
  EXPECT_EQ(next(reader), std::nullopt);
  EXPECT_FALSE(reader.Fault());

  input->reads = {"Content-Length: 16777217\r\n\r\n", "x"};
  input->calls = 0;
  FrameReader tooLarge([input](char* b, size_t n) { return (*input)(b, n); });
  EXPECT_EQ(next(tooLarge), std::nullopt);
  EXPECT_EQ(tooLarge.Fault().Message(),
            "Frame too large: Content-Length 16777217 exceeds the limit of 16777216 bytes");
  EXPECT_EQ(input->calls, 1u);

  // The header and its separator must lie in the first 64 KiB: input without them there is no
  // frame. A long header line is passed over like any other.
  for (const size_t headerSize : {maxHeaderSize - 4, maxHeaderSize - 3}) {
    std::string header = "Content-Length: 2\r\nX: ";
    header.resize(headerSize, 'x');
    const size_t want = headerSize + 4 <= maxHeaderSize ? 1 : 0;
    EXPECT_EQ(bodiesOf(header + "\r\n\r\n{}", 4096).size(), want) << headerSize;
  }
}

// A large text is handed over with the buffer it lies in, and the bytes read after its frame stay
// the reader's; a small one, or one outside the buffer, is not.
TEST(FrameReader, ReleasesTheBufferOfALargeBody) {
  const std::string large = "Content-Length: 9000\r\n\r\n" + std::string(9000, 'x');
  const std::string small = "Content-Length: 2\r\n\r\n{}";
  auto input = std::make_shared<ScriptedInput>();
  input->reads = {large + small + "Content-Len", "gth: 3\r\n\r\n{ }"};
  FrameReader reader([input](char* b, size_t n) { return (*input)(b, n); });
  std::optional<std::span<char>> body = reader.Next();
  ASSERT_TRUE(body);
  const std::string_view text(body->data() + 10, 8900);
  EXPECT_EQ(reader.Release(std::string_view(body->data(), 100)).bytes, nullptr) << "a small part";
  EXPECT_EQ(reader.Release("elsewhere").bytes, nullptr);
  memory::Buffer taken = reader.Release(text);
  ASSERT_NE(taken.bytes, nullptr);
  EXPECT_EQ(text, std::string(8900, 'x')) << "the text lies in the buffer handed over";
  EXPECT_EQ(next(reader), "{}");
  EXPECT_EQ(reader.Release(text).bytes, nullptr) << "the buffer is gone";
  EXPECT_EQ(next(reader), "{ }");
  EXPECT_EQ(next(reader), std::nullopt);
}

// A buffer given back takes the next frame, so that two buffers take turns; bytes read after the
// frame that was handed over move into it.
TEST(FrameReader, ReadsIntoABufferGivenBack) {
  const std::string large = "Content-Length: 9000\r\n\r\n" + std::string(9000, 'x');
  for (const bool pipelined : {false, true}) {
    auto input = std::make_shared<ScriptedInput>();
    input->reads = {large, "Content-Length: 2\r\n\r\n{}"};
    if (pipelined) input->reads = {large + "Content-Len", "gth: 2\r\n\r\n{}"};
    FrameReader reader([input](char* b, size_t n) { return (*input)(b, n); });
    std::optional<std::span<char>> body = reader.Next();
    ASSERT_TRUE(body);
    memory::Buffer taken = reader.Release({body->data(), body->size()});
    ASSERT_NE(taken.bytes, nullptr);
    const char* const given = taken.bytes.get();
    const size_t size = taken.size;
    reader.Recycle(std::move(taken));
    body = reader.Next();
    ASSERT_TRUE(body) << pipelined;
    EXPECT_EQ(std::string_view(body->data(), body->size()), "{}") << pipelined;
    EXPECT_TRUE(body->data() >= given && body->data() < given + size) << pipelined;
  }
}

// A buffer given back while a body is in hand is read into only from the next call on: the body
// stays where it lies, here in the small buffer that the buffer given back takes the place of.
TEST(FrameReader, KeepsTheBodyInHandWhenABufferIsGivenBack) {
  const std::string large = "Content-Length: 9000\r\n\r\n" + std::string(9000, 'x');
  auto input = std::make_shared<ScriptedInput>();
  input->reads = {large + "Content-Length: 2\r\n\r\n[]Content-Len", "gth: 2\r\n\r\n{}"};
  FrameReader reader([input](char* b, size_t n) { return (*input)(b, n); });
  std::optional<std::span<char>> body = reader.Next();
  ASSERT_TRUE(body);
  memory::Buffer taken = reader.Release({body->data(), body->size()});
  ASSERT_NE(taken.bytes, nullptr);
  const char* const given = taken.bytes.get();
  const size_t size = taken.size;
  const std::optional<std::span<char>> inHand = reader.Next();
  ASSERT_TRUE(inHand);
  reader.Recycle(std::move(taken));
  EXPECT_EQ(std::string_view(inHand->data(), inHand->size()), "[]");
  body = reader.Next();
  ASSERT_TRUE(body);
  EXPECT_EQ(std::string_view(body->data(), body->size()), "{}");
  EXPECT_TRUE(body->data() >= given && body->data() < given + size);
}

TEST(FrameReader, StopsOnAMalformedHeaderAndOnAReadFailure) {
  FrameReader malformed([sent = false](char* b, size_t) mutable {
    if (sent) return 0L;
    sent = true;
    std::copy_n("Content-Length: x\r\n\r\n", 21, b);
    return 21L;
  });
  EXPECT_EQ(next(malformed), std::nullopt);
  EXPECT_FALSE(malformed.Fault());
  FrameReader failing([](char*, size_t) { return -1L; });
  EXPECT_EQ(next(failing), std::nullopt);
}

}  // namespace
}  // namespace morvella::rpc
