#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvella::analysis {

// Where the lines of one document start, found as far as completions have needed them: a
// completion comes with every keystroke, and between two changes its line is found by index
// rather than by passing every newline before it again.
//
// Only the last document asked about keeps its starts, as only the last one hovered keeps its
// tokens: one editor types in one document at a time, and memory stays one document's lines.
class LineStarts {
 public:
  // Line `n` of `text`, the stored text of `uri`, split at "\n" (which belongs to no line);
  // nullopt past the last line.
  std::optional<std::string_view> Line(const std::string& uri, std::string_view text, uint64_t n);
  // Forgets the starts if they are those of `uri`, whose text is about to change.
  void Drop(const std::string& uri);

 private:
  std::string uri;
  // starts[k] is where line k begins; the first is 0 once a document is taken.
  std::vector<size_t> starts;
  // The last start is that of the text's last line.
  bool complete = false;
};

}  // namespace morvella::analysis
