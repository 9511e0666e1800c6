#include "server/rpc/frame_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

#include "server/internal/memory/prefault.h"
#include "server/rpc/rpc.h"

namespace morvella::rpc {

namespace {
constexpr size_t initialSize = 4096;
}

FrameReader::FrameReader(ReadFn read, size_t maxSize) : read_(std::move(read)), maxSize_(maxSize) {}

std::optional<std::string_view> FrameReader::Next() {
  while (!stopped_) {
    std::string_view data(buf_.get() + start_, end_ - start_);
    if (mayHoldFrame(data)) {
      SplitResult r = Split(data, ended_);
      if (r.err) break;
      if (!r.token.empty()) {
        start_ += r.advance;
        searched_ = 0;
        frameSize_.reset();
        return r.token;
      }
    }
    if (ended_) break;
    // Room is made when the buffer is full, or as soon as the header told a frame that may be
    // read whole but does not fit where it starts: its rest then comes in one read, not in one
    // that fills the buffer and another after the move.
    if (end_ == size_ || frameOutgrows(start_)) {
      if (start_ > 0) {
        std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      }
      if (end_ == size_ || frameOutgrows(0)) {
        if (size_ >= maxSize_) break;  // the frame is too large
        // Once the header told the frame's size, the buffer takes it in one step: a document's
        // text then comes in one read, not through a copy and fresh pages at each doubling. It
        // grows to a power of two, so that a change's frame, a typed word longer than the open's,
        // still fits and does not cost another copy and 16 fresh pages.
        const size_t grown = std::max(
            size_ * 2, std::bit_ceil(std::min<uint64_t>(frameSize_.value_or(0), maxSize_)));
        grow(size_ == 0 ? initialSize : std::min(grown, maxSize_));
      }
    }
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

void FrameReader::grow(size_t size) {
  // Not zero-filled: the reads write every byte before it is looked at. The copy and the reads
  // write up to the end of the frame, once the header told its size.
  std::unique_ptr<char[]> grown = std::make_unique_for_overwrite<char[]>(size);
  memory::Prefault(grown.get(), std::min<uint64_t>(size, frameSize_.value_or(end_)));
  std::copy(buf_.get(), buf_.get() + end_, grown.get());
  buf_ = std::move(grown);
  size_ = size;
}

bool FrameReader::frameOutgrows(size_t at) const {
  return frameSize_ && *frameSize_ <= maxSize_ && at + *frameSize_ > size_;
}

bool FrameReader::mayHoldFrame(std::string_view data) {
  if (!frameSize_) {
    Header h = ReadHeader(data, searched_);
    if (!h.found) {
      // The separator may yet start in the last three bytes, completed by the next read.
      const size_t tail = contentSeparator.size() - 1;
      searched_ = data.size() > tail ? data.size() - tail : 0;
      return false;
    }
    if (h.err) return true;  // for Split to report
    frameSize_ = h.headerLen + contentSeparator.size() + static_cast<uint64_t>(h.length);
  }
  return data.size() >= *frameSize_;
}

long readStdin(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, buf, n);
    if (got >= 0) return got;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // The editor made our input non-blocking and has sent nothing yet: that is no end.
      pollfd readable{STDIN_FILENO, POLLIN, 0};
      if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return -1;
    } else if (errno != EINTR) {
      return got;
    }
  }
}

}  // namespace morvella::rpc
