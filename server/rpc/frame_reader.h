#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "library/errors/error.h"
#include "server/internal/memory/buffer.h"

namespace morvella::rpc {

// Reads up to `n` bytes into `buf`: the count read, 0 at the end of input, negative on failure.
using ReadFn = std::function<long(char* buf, size_t n)>;

// Cuts an input stream into frames and hands on their bodies. Each header is read once, as soon
// as its separator arrives; the buffer then grows to hold the whole frame, so the rest of a large
// body comes in one read. A body is yielded as soon as it is complete: one read is never waited on
// for more. The buffer starts at 4,096 bytes and holds at most one frame of the largest size, so
// memory stays bounded whatever arrives.
class FrameReader {
 public:
  explicit FrameReader(ReadFn read);

  // The next frame's body, valid until the next call (once Release handed its buffer over, for
  // as long as that buffer lives); nullopt once the reader has stopped (end of input, a read
  // failure, a malformed header, a body over the limit, or no separator in the first header-size
  // bytes). The body's bytes are the caller's to write over until then.
  std::optional<std::span<char>> Next();

  // Hands over the buffer that holds `text`, a part of the last body, so that it can outlive the
  // frame; the bytes read after that frame move to a buffer of the reader's own. Null, and the
  // buffer kept, where `text` lies elsewhere or fills less than half of the buffer: a small text
  // should not hold a large buffer.
  memory::Buffer Release(std::string_view text);
  // Takes back a buffer it handed over, once the text in it is no longer needed, for the next
  // frame to be read into: a document's frames then take turns in two buffers whose pages are
  // present, and none is freed and taken anew at each change. The buffer is put to use, or freed
  // when it is of another size than the last one handed over, at the next call of Next: until
  // then the body in hand may still lie in it, or in the buffer it would replace.
  void Recycle(memory::Buffer buffer);

  // Set when the reader stopped on a body over the limit: an editor sent a template it cannot
  // take, and that deserves a line in the log. Every other stop is the end of the conversation.
  const Error& Fault() const { return fault_; }

 private:
  // Reads the header at the front of the unconsumed bytes once its separator is there; false when
  // the reader must stop.
  bool readHeader();
  // Makes room after the unconsumed bytes: at the front of the buffer, and in a larger one when
  // the buffer is full or the frame whose header was read does not fit.
  void makeRoom();
  // Takes a buffer of `size` bytes holding the `end_` bytes read so far, which start it.
  void grow(size_t size);
  // Reads on in the buffer given back, if it is the one to read into.
  void takeSpare();

  ReadFn read_;
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0;
  size_t releasedSize_ = 0;  // of the last buffer handed over
  memory::Buffer spare_;     // given back, not yet read into
  size_t start_ = 0;         // first unconsumed byte
  size_t end_ = 0;           // one past the last byte read
  size_t searched_ = 0;      // leading unconsumed bytes where no separator starts
  // Of the frame at the front, once its header is read: where its body starts and its size.
  std::optional<size_t> bodyAt_;
  size_t bodySize_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
  Error fault_;
};

}  // namespace morvella::rpc
