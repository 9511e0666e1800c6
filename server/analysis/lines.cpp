#include "server/analysis/lines.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#include "library/kernels/newlines.h"

namespace morvella::analysis {
namespace {

// Where the search for line `n` may start, and how many newlines lie before that: whole kilobytes
// whose newlines do not reach line `n` are passed over. A completion comes with every keystroke and
// lines are short, so newlines are counted a block at a time rather than searched one by one.
std::pair<size_t, uint64_t> skipLines(std::string_view text, uint64_t n) {
  static constexpr size_t chunk = 1024;
  size_t at = 0;
  uint64_t line = 0;
  for (; at + chunk <= text.size(); at += chunk) {
    const uint64_t found = kernels::countNewlines(text, at, at + chunk).count;
    if (line + found >= n) break;
    line += found;
  }
  return {at, line};
}

// The bytes of the UTF-8 sequence that `lead` begins; a stray continuation byte stands alone.
size_t sequenceBytes(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  return lead < 0xF0 ? 3 : 4;
}

}  // namespace

std::optional<std::string_view> LineAt(std::string_view text, uint64_t n) {
  // Where fewer than `n` newlines were passed, the search below sets `start` before it is read.
  auto [start, line] = skipLines(text, n);
  for (uint64_t i = line; i < n; ++i) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return std::nullopt;
    start = nl + 1;
  }
  std::string_view rest = text.substr(start);
  return rest.substr(0, rest.find('\n'));
}

uint64_t ByteColumn(std::string_view line, uint64_t character) {
  size_t at = 0;
  uint64_t units = 0;
  while (at < line.size()) {
    const size_t bytes =
        std::min(sequenceBytes(static_cast<unsigned char>(line[at])), line.size() - at);
    // Characters beyond the Basic Multilingual Plane take two units, a surrogate pair.
    const uint64_t width = bytes == 4 ? 2 : 1;
    if (character < units + width) return at;
    units += width;
    at += bytes;
  }
  const uint64_t past = character - units;
  return past > std::numeric_limits<uint64_t>::max() - at ? std::numeric_limits<uint64_t>::max()
                                                          : at + past;
}

uint64_t UTF16Column(std::string_view line, uint64_t column) {
  size_t at = 0;
  uint64_t units = 0;
  while (at < line.size() && at < column) {
    const size_t bytes =
        std::min(sequenceBytes(static_cast<unsigned char>(line[at])), line.size() - at);
    units += bytes == 4 ? 2 : 1;
    at += bytes;
  }
  return column > at ? units + (column - at) : units;
}

LineStarts::LineStarts(std::string_view text) : text(text) {
  starts.push_back(0);
  for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', nl + 1)) {
    starts.push_back(nl + 1);
  }
}

std::string_view LineStarts::Line(uint64_t n) const {
  if (n >= starts.size()) return {};
  const size_t end = n + 1 < starts.size() ? starts[n + 1] - 1 : text.size();
  return text.substr(starts[n], end - starts[n]);
}

}  // namespace morvella::analysis
