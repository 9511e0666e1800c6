#include "server/rpc/frame_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "server/internal/memory/prefault.h"
#include "server/rpc/rpc.h"

namespace morvella::rpc {

namespace {
constexpr size_t initialSize = 4096;
// The largest frame: the longest header that may be looked through, and the largest body.
constexpr size_t maxFrameSize = maxHeaderSize + maxBodySize;
}  // namespace

FrameReader::FrameReader(ReadFn read) : read_(std::move(read)) {}

std::optional<std::span<char>> FrameReader::Next() {
  if (spare_.bytes) takeSpare();
  while (!stopped_) {
    if (!bodyAt_ && !readHeader()) break;
    if (bodyAt_ && end_ - start_ >= *bodyAt_ + bodySize_) {
      std::span<char> body(buf_.get() + start_ + *bodyAt_, bodySize_);
      start_ += *bodyAt_ + bodySize_;
      searched_ = 0;
      bodyAt_.reset();
      return body;
    }
    if (ended_) break;
    makeRoom();
    long n = read_(buf_.get() + end_, size_ - end_);
    if (n <= 0) {
      ended_ = true;
    } else {
      end_ += static_cast<size_t>(n);
    }
  }
  stopped_ = true;
  return std::nullopt;
}

bool FrameReader::readHeader() {
  // The separator is looked for in the first header-size bytes only, so that where input stops
  // being a frame does not depend on how it was cut into reads.
  const std::string_view data(buf_.get() + start_, std::min(end_ - start_, maxHeaderSize));
  const Header h = ReadHeader(data, searched_);
  if (!h.found) {
    if (data.size() == maxHeaderSize) return false;
    // The separator may yet start in the last three bytes, completed by the next read.
    const size_t tail = contentSeparator.size() - 1;
    searched_ = data.size() > tail ? data.size() - tail : 0;
    return true;
  }
  if (h.err) return false;
  if (static_cast<uint64_t>(h.length) > maxBodySize) {
    fault_ = Errorf("Frame too large: Content-Length %d exceeds the limit of %d bytes", h.length,
                    maxBodySize);
    return false;
  }
  bodyAt_ = h.headerLen + contentSeparator.size();
  bodySize_ = static_cast<size_t>(h.length);
  return true;
}

memory::Buffer FrameReader::Release(std::string_view text) {
  const char* const buf = buf_.get();
  if (buf == nullptr || text.data() < buf || text.data() + text.size() > buf + size_ ||
      text.size() < size_ / 2) {
    return {};
  }
  // A buffer of the same size takes the next frame of that size (an editor's next change) in one
  // read: the caller gives back the buffer of the text this one replaces (Recycle), or one is
  // taken when the next frame comes. Bytes read after this frame wait in a small one meanwhile.
  memory::Buffer taken{std::move(buf_), size_};
  releasedSize_ = size_;
  const size_t rest = end_ - start_;
  if (rest > 0) {
    size_ = std::max(initialSize, std::bit_ceil(rest));
    buf_ = std::make_unique_for_overwrite<char[]>(size_);
    std::copy(taken.bytes.get() + start_, taken.bytes.get() + end_, buf_.get());
  }
  start_ = 0;
  end_ = rest;
  return taken;
}

void FrameReader::Recycle(memory::Buffer buffer) { spare_ = std::move(buffer); }

void FrameReader::takeSpare() {
  memory::Buffer spare = std::move(spare_);
  if (spare.size != releasedSize_ || (buf_ && size_ >= spare.size)) return;
  if (buf_) std::copy(buf_.get() + start_, buf_.get() + end_, spare.bytes.get());
  end_ -= start_;
  start_ = 0;
  buf_ = std::move(spare.bytes);
  size_ = spare.size;
}

void FrameReader::makeRoom() {
  if (!buf_ && size_ != 0) buf_ = std::make_unique_for_overwrite<char[]>(size_);
  const size_t frameSize = bodyAt_ ? *bodyAt_ + bodySize_ : 0;
  // Room is made when the buffer is full, or as soon as the header told a frame that does not fit
  // where it starts: its rest then comes in one read, not in one that fills the buffer and another
  // after the move.
  if (end_ < size_ && start_ + frameSize <= size_) return;
  if (start_ > 0) {
    std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (end_ < size_ && frameSize <= size_) return;
  // Once the header told the frame's size, the buffer takes it in one step: a document's text then
  // comes in one read, not through a copy and fresh pages at each doubling. It grows to a power of
  // two, so that a change's frame, a typed word longer than the open's, still fits and does not
  // cost another copy and fresh pages.
  const size_t wanted = std::max({initialSize, size_ * 2, std::bit_ceil(frameSize)});
  grow(std::min(wanted, maxFrameSize));
}

void FrameReader::grow(size_t size) {
  // Not zero-filled: the reads write every byte before it is looked at. The copy and the reads
  // write up to the end of the frame, once the header told its size.
  std::unique_ptr<char[]> grown = std::make_unique_for_overwrite<char[]>(size);
  memory::Prefault(grown.get(), std::min(size, bodyAt_ ? *bodyAt_ + bodySize_ : end_));
  std::copy(buf_.get(), buf_.get() + end_, grown.get());
  buf_ = std::move(grown);
  size_ = size;
}

}  // namespace morvella::rpc
