#include "server/rpc/frame_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server/rpc/rpc.h"

namespace morvella::rpc {

namespace {
constexpr size_t initialSize = 4096;
}

FrameReader::FrameReader(ReadFn read, size_t maxSize) : read_(std::move(read)), maxSize_(maxSize) {}

std::optional<std::string_view> FrameReader::Next() {
  while (!stopped_) {
    if (end_ > start_ || ended_) {
      SplitResult r = Split(std::string_view(buf_.data() + start_, end_ - start_), ended_);
      if (r.err) break;
      if (!r.token.empty()) {
        start_ += r.advance;
        return r.token;
      }
    }
    if (ended_) break;
    if (end_ == buf_.size()) {
      if (start_ > 0) {
        std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
      }
      if (end_ == buf_.size()) {
        if (buf_.size() >= maxSize_) break;  // the frame is too large
        buf_.resize(buf_.empty() ? initialSize : std::min(buf_.size() * 2, maxSize_));
      }
    }
    long n = read_(buf_.data() + end_, buf_.size() - end_);
    if (n <= 0) {
      ended_ = true;
    } else {
      end_ += static_cast<size_t>(n);
    }
  }
  stopped_ = true;
  return std::nullopt;
}

long readStdin(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, buf, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace morvella::rpc
