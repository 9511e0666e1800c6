#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "server/internal/memory/buffer.h"

namespace morvella::analysis {

// A document's text as the store keeps it, in one buffer that it owns: a copy of its own, or the
// frame it came in, where a large text was decoded in place (keeping that frame spares the fresh
// pages a copy would meet). An edit is made in place, at a gap in the buffer that follows the
// edits, so that typing moves only the bytes between one edit and the next; the gap moves behind
// the text whenever the text is asked for whole.
class DocumentText {
 public:
  DocumentText() = default;
  DocumentText(std::string_view text);  // NOLINT: a copy of the text
  DocumentText(const std::string& text) : DocumentText(std::string_view(text)) {}  // NOLINT
  DocumentText(const char* text) : DocumentText(std::string_view(text)) {}         // NOLINT
  DocumentText(memory::Buffer frame, std::string_view text);

  size_t size() const { return (gapAt_ - begin_) + (end_ - gapEnd_); }
  // The whole text, in one piece.
  std::string_view view();
  // Bytes [from, to) of the text, in one piece.
  std::string_view span(size_t from, size_t to);
  // Replaces bytes [from, to) of the text with `bytes`, which lie outside this buffer.
  void Replace(size_t from, size_t to, std::string_view bytes);
  // Gives up the buffer the text lies in, and with it the text: a frame can take the next one.
  memory::Buffer TakeFrame();

 private:
  // Moves the gap to byte `at` of the text.
  void moveGap(size_t at);
  // Makes the gap hold at least `bytes` bytes, with room to spare for the edits to come.
  void widenGap(size_t bytes);

  // The text is [begin_, gapAt_) followed by [gapEnd_, end_).
  memory::Buffer buffer_;
  size_t begin_ = 0;
  size_t gapAt_ = 0;
  size_t gapEnd_ = 0;
  size_t end_ = 0;
};

}  // namespace morvella::analysis
