#include "library/structure/html.h"

#include <array>
#include <cstring>

#include "library/kernels/html_tags.h"
#include "library/kernels/newlines.h"

namespace morvella::structure {
namespace {

constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The bytes of a tag's name, as a table: every tag's name is read through it.
constexpr auto nameBytes = [] {
  std::array<bool, 256> is{};
  for (int c = 0; c < 256; c++) {
    is[c] = isLetter(static_cast<char>(c)) || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
            c == '_' || c == '.';
  }
  return is;
}();

constexpr bool isNameByte(char c) { return nameBytes[static_cast<unsigned char>(c)]; }

// The bytes that matter inside a tag: the quotes around a value, the ">" that ends the tag, and
// newlines, which are counted. Tags are short: a byte at a time costs less here than a kernel's
// blocks.
constexpr auto tagBytes = [] {
  std::array<bool, 256> is{};
  is['"'] = is['\''] = is['>'] = is['\n'] = true;
  return is;
}();

enum class TagKind : uint8_t {
  Normal,
  Void,     // no end tag
  RawText,  // text up to its own end tag: no tags inside, and no "@" there taken for a directive
};

// The kind of element that the tag `name` opens, told by the name's length first: most tags are
// of none of these.
TagKind kindOf(std::string_view name) {
  const auto is = [name](std::string_view n) { return SameTagName(name, n); };
  switch (name.size()) {
    case 2:
      return is("br") || is("hr") ? TagKind::Void : TagKind::Normal;
    case 3:
      return is("col") || is("img") || is("wbr") ? TagKind::Void : TagKind::Normal;
    case 4:
      return is("area") || is("base") || is("link") || is("meta") ? TagKind::Void : TagKind::Normal;
    case 5:
      if (is("embed") || is("input") || is("param") || is("track")) return TagKind::Void;
      return is("style") || is("title") ? TagKind::RawText : TagKind::Normal;
    case 6:
      if (is("source")) return TagKind::Void;
      return is("script") ? TagKind::RawText : TagKind::Normal;
    case 8:
      return is("textarea") ? TagKind::RawText : TagKind::Normal;
    default:
      return TagKind::Normal;
  }
}

}  // namespace

void HTMLScanner::Feed(size_t from, size_t until, Point start) {
  at = from;
  to = until;
  line = start.Line;
  lineStart = from - start.Col;
}

// Moves on to byte `next`, counting the lines on the way.
void HTMLScanner::moveTo(size_t next) {
  pass(kernels::countNewlines(text, at, next));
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
  pass(stop.newlines);
  at = stop.at;
  if (at == to) return false;
  if (text[at] == '@') {
    const Point p = place(at);
    event = HTMLEvent{HTMLEvent::At, at, {}, Range{p, p}};
    at++;
    return true;
  }
  const size_t lt = at;
  // The bytes after "<" lie in the text: a token other than HTML text begins with "@" or "{".
  const auto byteAt = [this](size_t i) { return i < text.size() ? text[i] : '\0'; };
  const char next = byteAt(lt + 1);
  tagBegin = lt;
  tagStart = place(lt);
  if (isLetter(next) || (next == '/' && isLetter(byteAt(lt + 2)))) {
    endTag = next == '/';
    nameBegin = lt + (endTag ? 2 : 1);
    at = nameBegin;
    state = State::TagName;
    tagName();
    return state == State::InTag && inTag(event);
  }
  if (next == '!' && text.substr(lt, 4) == "<!--") {
    at = lt + 4;
    state = State::Comment;
    return false;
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
  for (;;) {
    while (at < to && !tagBytes[static_cast<unsigned char>(text[at])]) at++;
    if (at == to) return false;
    const char c = text[at++];
    if (c == '\n') {
      line++;
      lineStart = at;
      continue;
    }
    if (state == State::InValue) {
      if (c == quote) state = State::InTag;
      continue;
    }
    if (c != '>') {
      quote = c;
      state = State::InValue;
      continue;
    }
    break;
  }
  const std::string_view name = text.substr(nameBegin, nameEnd - nameBegin);
  const Range where{tagStart, place(at)};
  state = State::Text;
  if (endTag) {
    event = HTMLEvent{HTMLEvent::EndTag, tagBegin, name, where};
    return true;
  }
  const TagKind kind = kindOf(name);
  if (text[at - 2] == '/' || kind == TagKind::Void) {
    event = HTMLEvent{HTMLEvent::LoneTag, tagBegin, name, where};
    return true;
  }
  event = HTMLEvent{HTMLEvent::StartTag, tagBegin, name, where};
  if (kind == TagKind::RawText) {
    rawName = name;
    state = State::RawText;
  }
  return true;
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
  event = HTMLEvent{HTMLEvent::Comment, tagBegin, {}, Range{tagStart, place(at)}};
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
      moveTo(lt);
      tagBegin = lt;
      tagStart = place(lt);
      nameBegin = name;
      endTag = true;
      at = name;
      state = State::TagName;
      return;
    }
    moveTo(lt + 1);
  }
}

}  // namespace morvella::structure
