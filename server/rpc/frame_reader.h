#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace morvella::rpc {

// Reads up to `n` bytes into `buf`: the count read, 0 at the end of input, negative on failure.
using ReadFn = std::function<long(char* buf, size_t n)>;

// Cuts an input stream into frames with Split. The buffer starts at 4,096 bytes and doubles up
// to `maxSize`; a frame that does not fit stops the reader, so memory stays bounded whatever
// arrives. A frame is yielded as soon as it is complete: one read is never waited on for more.
// Split is asked only once the frame can be complete, and the separator search goes on where
// the last one stopped, so input that arrives a byte at a time costs no more than in one read.
class FrameReader {
 public:
  FrameReader(ReadFn read, size_t maxSize);

  // The next frame, valid until the next call; nullopt once the reader has stopped (end of
  // input, a read failure, a malformed header or a frame larger than the buffer may grow).
  std::optional<std::string_view> Next();

 private:
  // False while Split would still ask for more: the separator has not arrived, or the body
  // stated by the header has not all arrived.
  bool mayHoldFrame(std::string_view data);

  // Whether the frame at the front, its size told and within `maxSize`, would not fit in the
  // buffer if it started at `at`.
  bool frameOutgrows(size_t at) const;

  // Takes a buffer of `size` bytes holding the `end_` bytes read so far, which start it.
  void grow(size_t size);

  ReadFn read_;
  size_t maxSize_;
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0;
  size_t start_ = 0;                   // first unconsumed byte
  size_t end_ = 0;                     // one past the last byte read
  size_t searched_ = 0;                // leading unconsumed bytes where no separator starts
  std::optional<uint64_t> frameSize_;  // of the frame at the front, once its header is read
  bool ended_ = false;
  bool stopped_ = false;
};

// Reads standard input, retrying reads interrupted by a signal and waiting on a non-blocking
// input that has nothing yet.
long readStdin(char* buf, size_t n);

}  // namespace morvella::rpc
