#include "server/analysis/document_text.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace morvella::analysis {
namespace {

// The room a widened gap keeps beyond what an edit needs: a sixteenth of the text, so that a
// template of megabytes is rearranged once in many edits, and a page at least.
size_t spareRoom(size_t textSize) { return std::max<size_t>(4096, textSize / 16); }

// memmove, for buffers that may be null when nothing moves.
void moveBytes(char* to, const char* from, size_t n) {
  if (n > 0) std::memmove(to, from, n);
}

}  // namespace

DocumentText::DocumentText(std::string_view text)
    : buffer_{std::make_unique_for_overwrite<char[]>(text.size()), text.size()},
      gapAt_(text.size()),
      gapEnd_(text.size()),
      end_(text.size()) {
  moveBytes(buffer_.bytes.get(), text.data(), text.size());
}

DocumentText::DocumentText(memory::Buffer frame, std::string_view text)
    : buffer_(std::move(frame)) {
  begin_ = static_cast<size_t>(text.data() - buffer_.bytes.get());
  gapAt_ = gapEnd_ = end_ = begin_ + text.size();
}

std::string_view DocumentText::view() {
  moveGap(size());
  return {buffer_.bytes.get() + begin_, size()};
}

std::string_view DocumentText::span(size_t from, size_t to) {
  if (from < gapAt_ - begin_ && to > gapAt_ - begin_) moveGap(to);
  const size_t at = from < gapAt_ - begin_ ? begin_ + from : gapEnd_ + (from - (gapAt_ - begin_));
  return {buffer_.bytes.get() + at, to - from};
}

void DocumentText::Replace(size_t from, size_t to, std::string_view bytes) {
  moveGap(to);
  gapAt_ = begin_ + from;  // the replaced bytes join the gap
  if (gapEnd_ - gapAt_ < bytes.size()) widenGap(bytes.size());
  moveBytes(buffer_.bytes.get() + gapAt_, bytes.data(), bytes.size());
  gapAt_ += bytes.size();
}

memory::Buffer DocumentText::TakeFrame() {
  begin_ = gapAt_ = gapEnd_ = end_ = 0;
  return std::move(buffer_);
}

void DocumentText::moveGap(size_t at) {
  char* const b = buffer_.bytes.get();
  const size_t before = gapAt_ - begin_;
  if (at < before) {
    const size_t n = before - at;
    moveBytes(b + gapEnd_ - n, b + gapAt_ - n, n);
    gapAt_ -= n;
    gapEnd_ -= n;
  } else if (at > before) {
    const size_t n = at - before;
    moveBytes(b + gapAt_, b + gapEnd_, n);
    gapAt_ += n;
    gapEnd_ += n;
  }
}

// The text's two parts go to the front of the buffer, the gap between them; into a larger buffer
// when this one lacks the room.
void DocumentText::widenGap(size_t bytes) {
  const size_t before = gapAt_ - begin_;
  const size_t after = end_ - gapEnd_;
  const size_t gap = bytes + spareRoom(before + after);
  const size_t size = before + gap + after;
  if (size <= buffer_.size) {
    char* const b = buffer_.bytes.get();
    // The part that moves right goes first, so that neither lands on the other before it moved.
    if (before + gap > gapEnd_) {
      moveBytes(b + before + gap, b + gapEnd_, after);
      moveBytes(b, b + begin_, before);
    } else {
      moveBytes(b, b + begin_, before);
      moveBytes(b + before + gap, b + gapEnd_, after);
    }
  } else {
    memory::Buffer grown{std::make_unique_for_overwrite<char[]>(size), size};
    moveBytes(grown.bytes.get(), buffer_.bytes.get() + begin_, before);
    moveBytes(grown.bytes.get() + before + gap, buffer_.bytes.get() + gapEnd_, after);
    buffer_ = std::move(grown);
  }
  begin_ = 0;
  gapAt_ = before;
  gapEnd_ = before + gap;
  end_ = size;
}

}  // namespace morvella::analysis
