#pragma once

// Helpers shared by the fuzz targets: a check that survives release builds, a memory input that
// delivers its bytes in chunks of fuzzed sizes, and the frame and UTF-8 rules that every byte
// the server writes must follow.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace morvella::fuzz {

inline uint64_t hashBytes(std::string_view data) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Serves `data` through a read function in chunks whose sizes follow from the data itself, so
// that every input replays the same way. Some inputs end with a read failure part-way instead
// of the end of input; `delivered()` is what a reader can have seen then.
class ChunkedInput {
 public:
  explicit ChunkedInput(std::string_view data) : data_(data), state_(hashBytes(data) | 1) {
    end_ = data.size();
    if (next() % 8 == 0) end_ = next() % (data.size() + 1);
  }

  long read(char* buf, size_t n) {
    if (pos_ >= end_) return end_ < data_.size() ? -1 : 0;
    size_t k = std::min({n, end_ - pos_, chunkSize()});
    std::memcpy(buf, data_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
  }

  std::string_view delivered() const { return data_.substr(0, end_); }

 private:
  uint64_t next() {  // xorshift64
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  size_t chunkSize() {
    uint64_t r = next();
    switch (r % 4) {
      case 0:
        return 1 + (r >> 8) % 8;
      case 1:
        return 1 + (r >> 8) % 512;
      default:
        return 1 + (r >> 8) % 70000;
    }
  }

  std::string_view data_;
  uint64_t state_;
  size_t pos_ = 0;
  size_t end_;
};

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 when there is none.
inline size_t utf8SequenceLength(std::string_view s) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < s.size() && at(i) >= lo && at(i) <= hi;
  };
  unsigned char b = at(0);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

inline bool isWellFormedUtf8(std::string_view s) {
  while (!s.empty()) {
    size_t n = utf8SequenceLength(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

// `s` with every byte that belongs to no well-formed sequence replaced by U+FFFD.
inline std::string replaceIllFormed(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    size_t n = utf8SequenceLength(s);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      n = 1;
    } else {
      out += s.substr(0, n);
    }
    s.remove_prefix(n);
  }
  return out;
}

// What the writer may put on the wire: compact UTF-8 with no raw control byte, no raw "<", ">"
// or "&", and U+2028/U+2029 only as escapes.
inline bool isSafeJsonText(std::string_view json) {
  if (!isWellFormedUtf8(json)) return false;
  for (unsigned char c : json) {
    if (c < 0x20 || c == '<' || c == '>' || c == '&') return false;
  }
  return json.find("\xE2\x80\xA8") == std::string_view::npos &&
         json.find("\xE2\x80\xA9") == std::string_view::npos;
}

// The body of a frame as the server writes it ("Content-Length: <n>\r\n\r\n<body>", n without
// sign or leading zero), or nullopt when `frame` is anything else or has bytes after the body.
inline std::optional<std::string_view> responseBody(std::string_view frame) {
  constexpr std::string_view label = "Content-Length: ";
  if (frame.substr(0, label.size()) != label) return std::nullopt;
  frame.remove_prefix(label.size());
  size_t digits = 0;
  uint64_t n = 0;
  while (digits < frame.size() && digits < 6 && frame[digits] >= '0' && frame[digits] <= '9') {
    n = n * 10 + static_cast<uint64_t>(frame[digits] - '0');
    ++digits;
  }
  if (digits == 0 || (digits > 1 && frame[0] == '0')) return std::nullopt;
  frame.remove_prefix(digits);
  if (frame.substr(0, 4) != "\r\n\r\n") return std::nullopt;
  frame.remove_prefix(4);
  if (frame.size() != n) return std::nullopt;
  return frame;
}

}  // namespace morvella::fuzz
