#pragma once

// The HTML inside a template's text: tags, comments and raw text, found in the bytes of the
// lexer's HTML tokens. A tag may be cut by other tokens (an expression in an attribute, a
// directive between attributes), so the scanner keeps its state from one token to the next.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/kernels/newlines.h"
#include "library/structure/structure.h"

namespace morvella::structure {

struct HTMLEvent {
  enum Kind : uint8_t {
    StartTag,  // a start tag that opens an element: not void, not ended by "/>"
    LoneTag,   // a start tag that opens none
    EndTag,
    Comment,  // <!-- -->
    At,       // an "@" in text, where a directive could begin
  };
  Kind kind = StartTag;
  size_t begin = 0;       // the "<" or the "@"
  std::string_view name;  // a tag's name as written
  Range where;            // from the "<" to just past the ">"; for At, the "@"
};

class HTMLScanner {
 public:
  explicit HTMLScanner(std::string_view text) : text(text) {}

  // The bytes from `from` up to `to` are the next HTML text, and `start` is the place of the
  // first; Next finds what they hold.
  void Feed(size_t from, size_t to, Point start);
  // The next event in the bytes fed; false once they are used up.
  bool Next(HTMLEvent& event);
  // A token other than HTML text comes next: a tag's name being read ends there.
  void Interrupt() {
    if (state == State::TagName) {
      nameEnd = at;
      state = State::InTag;
    }
  }
  // Whether what comes next stands in text: not inside a tag, a comment or raw text.
  bool InText() const { return state == State::Text; }

 private:
  enum class State : uint8_t { Text, TagName, InTag, InValue, Comment, Bogus, RawText };

  bool text_(HTMLEvent& event);
  void tagName();
  bool inTag(HTMLEvent& event);
  bool comment(HTMLEvent& event);
  void rawText();
  void moveTo(size_t next);
  void pass(const kernels::Newlines& newlines) {
    if (newlines.count != 0) {
      line += static_cast<uint32_t>(newlines.count);
      lineStart = newlines.last + 1;
    }
  }
  Point place(size_t i) const { return Point{line, static_cast<uint32_t>(i - lineStart)}; }

  std::string_view text;
  size_t at = 0;
  size_t to = 0;
  // The line of byte `at`, and the index of that line's first byte.
  uint32_t line = 0;
  size_t lineStart = 0;
  State state = State::Text;
  // The tag being read: where its "<" is, its name, whether it is an end tag, and the quote of
  // the attribute value being read.
  size_t tagBegin = 0;
  Point tagStart;
  size_t nameBegin = 0;
  size_t nameEnd = 0;
  bool endTag = false;
  char quote = 0;
  // The element whose raw text is being read (script, style, textarea, title).
  std::string_view rawName;
};

// Whether `a` and `b` are the same tag name, ignoring ASCII case.
inline bool SameTagName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace morvella::structure
