/*
 * Finds line starts by searching on from the last one found, so a line asked for again costs only
 * an index. Drop has to run before the text changes, as the starts are not checked against it.
 */
#include "server/analysis/line_starts.h"

namespace morvella::analysis {

std::optional<std::string_view> LineStarts::Line(const std::string& uri, std::string_view text,
                                                 uint64_t n) {
  if (starts.empty() || uri != this->uri) {
    this->uri = uri;
    starts.assign(1, 0);
    complete = false;
  }
  // The start of line n + 1 tells where line n ends.
  while (!complete && starts.size() <= n + 1) {
    const size_t newline = text.find('\n', starts.back());
    if (newline == std::string_view::npos) {
      complete = true;
    } else {
      starts.push_back(newline + 1);
    }
  }
  if (n >= starts.size()) return std::nullopt;
  const size_t begin = starts[n];
  const size_t end = n + 1 < starts.size() ? starts[n + 1] - 1 : text.size();
  return text.substr(begin, end - begin);
}

void LineStarts::Drop(const std::string& uri) {
  if (uri != this->uri) return;
  this->uri.clear();
  starts.clear();
}

}  // namespace morvella::analysis
