#pragma once

#include <string>
#include <string_view>

#include "server/internal/memory/buffer.h"

namespace morvella::analysis {

// A document's text as the store keeps it: a copy of its own, or a view into the frame it came in,
// which it holds. A large text is decoded in place in its frame, and keeping that frame spares
// the fresh pages a copy would meet; once the text is replaced, the frame can take the next one.
class DocumentText {
 public:
  DocumentText() = default;
  DocumentText(std::string text) : copy_(std::move(text)) {}  // NOLINT: a string is a text
  DocumentText(memory::Buffer frame, std::string_view text)
      : frame_(std::move(frame)), view_(text) {}

  std::string_view view() const { return frame_.bytes ? view_ : std::string_view(copy_); }
  // Gives up the frame the text lies in, if it has one, and with it the text.
  memory::Buffer TakeFrame() {
    view_ = {};
    return std::move(frame_);
  }

 private:
  memory::Buffer frame_;
  std::string_view view_;  // into the frame, when there is one
  std::string copy_;
};

}  // namespace morvella::analysis
