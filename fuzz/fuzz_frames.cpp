// Framing: the frame reader, fed the input in chunks of fuzzed sizes, checked against a plain
// reading of the header rules; DecodeMessage on every body it yields.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "server/rpc/frame_reader.h"
#include "server/rpc/rpc.h"

namespace {

using namespace morvella;

struct Expected {
  enum Kind { NeedMore, Stop, TooLarge, Frame } kind;
  size_t size = 0;    // the frame's total size
  size_t bodyAt = 0;  // where its body starts
};

// The line of `header` that gives the length: the first labelled "Content-Length:" in any letter
// case, else the first line.
std::string_view lengthLine(std::string_view header) {
  std::vector<std::string_view> lines;
  for (size_t at = 0;;) {
    size_t end = header.find("\r\n", at);
    lines.push_back(header.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) break;
    at = end + 2;
  }
  for (std::string_view line : lines) {
    std::string label(line.substr(0, 15));
    std::transform(label.begin(), label.end(), label.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    if (label == "content-length:") return line;
  }
  return lines[0];
}

// The header rules written out independently of the reader: the separator within the first
// 64 KiB; a length line whose first 16 bytes are skipped, then an optional sign and digits within
// the signed 64-bit range, not negative, and at most 16 MiB.
Expected expectedFrame(std::string_view data) {
  size_t sep = data.substr(0, 65536).find("\r\n\r\n");
  if (sep == std::string_view::npos) {
    return {data.size() >= 65536 ? Expected::Stop : Expected::NeedMore};
  }
  std::string_view line = lengthLine(data.substr(0, sep));
  if (line.size() < 16) return {Expected::Stop};
  std::string_view number = line.substr(16);
  bool negative = false;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    negative = number[0] == '-';
    number.remove_prefix(1);
  }
  if (number.empty()) return {Expected::Stop};
  uint64_t length = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return {Expected::Stop};
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (length > (std::numeric_limits<uint64_t>::max() - digit) / 10) return {Expected::Stop};
    length = length * 10 + digit;
  }
  // "-0" is the length 0; any other negative length, and anything beyond int64, is malformed.
  if (negative && length != 0) return {Expected::Stop};
  if (length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return {Expected::Stop};
  if (length > 16 * 1024 * 1024) return {Expected::TooLarge};
  size_t bodyAt = sep + 4;
  if (data.size() - bodyAt < length) return {Expected::NeedMore};
  return {Expected::Frame, bodyAt + static_cast<size_t>(length), bodyAt};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  fuzz::ChunkedInput input(data);

  // The bodies the rules find one after the other in what the reader can see, and how they end.
  std::vector<std::string_view> want;
  std::string_view rest = input.delivered();
  Expected last;
  while ((last = expectedFrame(rest)).kind == Expected::Frame) {
    want.push_back(rest.substr(last.bodyAt, last.size - last.bodyAt));
    rest.remove_prefix(last.size);
  }

  rpc::FrameReader reader([&](char* buf, size_t n) { return input.read(buf, n); });
  size_t count = 0;
  while (std::optional<std::span<char>> body = reader.Next()) {
    FUZZ_CHECK(count < want.size());
    FUZZ_CHECK(std::string_view(body->data(), body->size()) == want[count]);
    // Whatever a body holds, DecodeMessage must come back; it may write over the body.
    (void)rpc::DecodeMessage(*body);
    ++count;
  }
  FUZZ_CHECK(count == want.size());
  FUZZ_CHECK(static_cast<bool>(reader.Fault()) == (last.kind == Expected::TooLarge));
  FUZZ_CHECK(!reader.Next());
  return 0;
}
