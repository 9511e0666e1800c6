#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace morvella::rpc {

// Reads up to `n` bytes into `buf`: the count read, 0 at the end of input, negative on failure.
using ReadFn = std::function<long(char* buf, size_t n)>;

// Cuts an input stream into frames with Split. The buffer starts at 4,096 bytes and doubles up
// to `maxSize`; a frame that does not fit stops the reader, so memory stays bounded whatever
// arrives. A frame is yielded as soon as it is complete: one read is never waited on for more.
class FrameReader {
 public:
  FrameReader(ReadFn read, size_t maxSize);

  // The next frame, valid until the next call; nullopt once the reader has stopped (end of
  // input, a read failure, a malformed header or a frame larger than the buffer may grow).
  std::optional<std::string_view> Next();

 private:
  ReadFn read_;
  size_t maxSize_;
  std::vector<char> buf_;
  size_t start_ = 0;  // first unconsumed byte
  size_t end_ = 0;    // one past the last byte read
  bool ended_ = false;
  bool stopped_ = false;
};

// Reads standard input, retrying reads interrupted by a signal.
long readStdin(char* buf, size_t n);

}  // namespace morvella::rpc
