#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace morvella::analysis {

// A document's text as the store keeps it: a copy of its own, or a view into the frame it came in,
// which it keeps alive. A large text is decoded in place in its frame, and keeping that frame
// spares the fresh pages a copy would meet.
class DocumentText {
 public:
  DocumentText(std::string text) : copy_(std::move(text)) {}  // NOLINT: a string is a text
  DocumentText(std::shared_ptr<const char[]> frame, std::string_view text)
      : frame_(std::move(frame)), view_(text) {}

  std::string_view view() const { return frame_ ? view_ : std::string_view(copy_); }

 private:
  std::shared_ptr<const char[]> frame_;
  std::string_view view_;  // into the frame, when there is one
  std::string copy_;
};

}  // namespace morvella::analysis
