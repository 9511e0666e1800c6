#include "library/structure/html.h"

#include <array>
#include <cstring>

#include "library/kernels/html_tags.h"
#include "library/kernels/newlines.h"

namespace morvella::structure {
namespace {

constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool isNameByte(char c) {
  return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_' || c == '.';
}

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Elements that have no end tag.
constexpr auto voidElements = std::to_array<std::string_view>({
    "area",
    "base",
    "br",
    "col",
    "embed",
    "hr",
    "img",
    "input",
    "link",
    "meta",
    "param",
    "source",
    "track",
    "wbr",
});

// Elements whose content is text up to their own end tag: no tags inside, and no "@" there is
// taken for a directive that was meant.
constexpr auto rawTextElements =
    std::to_array<std::string_view>({"script", "style", "textarea", "title"});

template <size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::string_view n : names) {
    if (SameTagName(name, n)) return true;
  }
  return false;
}

}  // namespace

bool SameTagName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void HTMLScanner::Feed(size_t from, size_t until, Point start) {
  at = from;
  to = until;
  line = start.Line;
  lineStart = from - start.Col;
}

// Moves on to byte `next`, counting the lines on the way.
void HTMLScanner::moveTo(size_t next) {
  const kernels::Newlines passed = kernels::countNewlines(text, at, next);
  if (passed.count != 0) {
    line += static_cast<uint32_t>(passed.count);
    lineStart = passed.last + 1;
  }
  at = next;
}

bool HTMLScanner::Next(HTMLEvent& event) {
  while (at < to) {
    switch (state) {
      case State::Text:
        if (text_(event)) return true;
        break;
      case State::TagName:
        tagName();
        break;
      case State::InTag:
      case State::InValue:
        if (inTag(event)) return true;
        break;
      case State::Comment:
      case State::Bogus:
        if (comment(event)) return true;
        break;
      case State::RawText:
        rawText();
        break;
    }
  }
  return false;
}

// Text up to the next "<" or "@". A "<" begins a tag only where a name, "/" and a name, "!" or
// "?" follows; otherwise it is text.
bool HTMLScanner::text_(HTMLEvent& event) {
  const kernels::HTMLStop stop = kernels::findTagStop(text, at, to);
  if (stop.newlines.count != 0) {
    line += static_cast<uint32_t>(stop.newlines.count);
    lineStart = stop.newlines.last + 1;
  }
  at = stop.at;
  if (at == to) return false;
  if (text[at] == '@') {
    event = HTMLEvent{HTMLEvent::At, at, at, {}, place(at)};
    at++;
    return true;
  }
  const size_t lt = at;
  // The bytes after "<" lie in the text: a token other than HTML text begins with "@" or "{".
  const auto byteAt = [this](size_t i) { return i < text.size() ? text[i] : '\0'; };
  const char next = byteAt(lt + 1);
  tagBegin = lt;
  if (isLetter(next) || (next == '/' && isLetter(byteAt(lt + 2)))) {
    endTag = next == '/';
    nameBegin = lt + (endTag ? 2 : 1);
    at = nameBegin;
    state = State::TagName;
    event = HTMLEvent{HTMLEvent::TagBegins, lt, lt, {}, place(lt)};
    return true;
  }
  if (next == '!' && text.substr(lt, 4) == "<!--") {
    at = lt + 4;
    state = State::Comment;
    event = HTMLEvent{HTMLEvent::TagBegins, lt, lt, {}, place(lt)};
    return true;
  }
  if (next == '!' || next == '?') {
    at = lt + 2;
    state = State::Bogus;
  } else {
    at = lt + 1;
  }
  return false;
}

void HTMLScanner::tagName() {
  while (at < to && isNameByte(text[at])) at++;
  if (at < to) {
    nameEnd = at;
    state = State::InTag;
  }
}

// Attributes up to the ">" that ends the tag; a ">" inside a quoted value does not.
bool HTMLScanner::inTag(HTMLEvent& event) {
  if (state == State::InValue) {
    const void* close = std::memchr(text.data() + at, quote, to - at);
    if (close == nullptr) {
      moveTo(to);
      return false;
    }
    moveTo(static_cast<size_t>(static_cast<const char*>(close) - text.data()) + 1);
    state = State::InTag;
  }
  for (; at < to; at++) {
    const char c = text[at];
    if (c == '\n') {
      line++;
      lineStart = at + 1;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      state = State::InValue;
      at++;
      return false;
    }
    if (c != '>') continue;
    const std::string_view name = text.substr(nameBegin, nameEnd - nameBegin);
    const bool selfClosing = text[at - 1] == '/';
    at++;
    state = State::Text;
    if (endTag) {
      event = HTMLEvent{HTMLEvent::EndTag, tagBegin, at, name, place(at)};
    } else if (selfClosing || isOneOf(name, voidElements)) {
      event = HTMLEvent{HTMLEvent::LoneTag, tagBegin, at, name, place(at)};
    } else {
      event = HTMLEvent{HTMLEvent::StartTag, tagBegin, at, name, place(at)};
      if (isOneOf(name, rawTextElements)) {
        rawName = name;
        state = State::RawText;
      }
    }
    return true;
  }
  return false;
}

// A comment up to "-->", or a "<!" or "<?" up to ">".
bool HTMLScanner::comment(HTMLEvent& event) {
  const std::string_view rest = text.substr(at, to - at);
  const size_t close = rest.find(state == State::Comment ? "-->" : ">");
  if (close == std::string_view::npos) {
    moveTo(to);
    return false;
  }
  moveTo(at + close + (state == State::Comment ? 3 : 1));
  const bool isComment = state == State::Comment;
  state = State::Text;
  if (!isComment) return false;
  event = HTMLEvent{HTMLEvent::Comment, tagBegin, at, {}, place(at)};
  return true;
}

// Raw text up to "</" and the element's own name.
void HTMLScanner::rawText() {
  for (;;) {
    const void* open = std::memchr(text.data() + at, '<', to - at);
    if (open == nullptr) {
      moveTo(to);
      return;
    }
    const auto lt = static_cast<size_t>(static_cast<const char*>(open) - text.data());
    const size_t name = lt + 2;
    const size_t after = name + rawName.size();
    if (after < text.size() && text[lt + 1] == '/' &&
        SameTagName(text.substr(name, rawName.size()), rawName) && !isNameByte(text[after])) {
      tagBegin = lt;
      nameBegin = name;
      endTag = true;
      moveTo(name);
      state = State::TagName;
      return;
    }
    moveTo(lt + 1);
  }
}

}  // namespace morvella::structure
