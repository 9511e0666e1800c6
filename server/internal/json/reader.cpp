#include "server/internal/json/reader.h"

#include <cstdint>
#include <vector>

#include "server/internal/json/utf8.h"

namespace morvella::json {
namespace {

// How a byte shows in an error message: printable ASCII as itself, anything else as \xNN.
std::string quoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c >= 0x20 && c < 0x7F) return std::string{'\'', static_cast<char>(c), '\''};
  static constexpr char hex[] = "0123456789abcdef";
  return std::string{'\'', '\\', 'x', hex[c >> 4], hex[c & 0xF], '\''};
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The parser keeps its open containers on a heap stack rather than the call stack, so no input
// can exhaust the call stack.
class Parser {
 public:
  Parser(std::string_view text, Document& doc) : text_(text), doc_(doc), nodes_(doc.nodes) {}

  Error run() {
    for (;;) {
      bool opened = false;
      if (Error err = value(opened)) return err;
      if (opened) continue;
      bool more = false;
      if (Error err = next(more)) return err;
      if (!more) return {};
    }
  }

 private:
  bool atEnd() const { return pos_ == text_.size(); }
  // The current byte; only valid when not atEnd().
  char peek() const { return text_[pos_]; }

  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++pos_;
    }
  }

  Error unexpectedEnd() const { return Errorf("unexpected end of JSON input"); }
  // Reports the current byte, or the end of the input when there is none.
  Error invalid(std::string_view context) const {
    if (atEnd()) return unexpectedEnd();
    return Errorf("invalid character %s %s", quoteChar(static_cast<unsigned char>(peek())),
                  context);
  }

  // Adds a node that spans the source bytes from `begin` to the cursor.
  void add(Kind kind, size_t begin) {
    const auto index = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back({kind, false, index + 1, static_cast<uint32_t>(begin),
                      static_cast<uint32_t>(pos_ - begin)});
  }

  // Parses one value. For a container that is not empty, only opens it and sets `opened`: its
  // first value comes next.
  Error value(bool& opened) {
    skipSpace();
    if (atEnd()) return unexpectedEnd();
    switch (peek()) {
      case '{':
        if (Error err = open(Kind::Object)) return err;
        skipSpace();
        if (!atEnd() && peek() == '}') return closeHere();
        opened = true;
        return key();
      case '[':
        if (Error err = open(Kind::Array)) return err;
        skipSpace();
        if (!atEnd() && peek() == ']') return closeHere();
        opened = true;
        return {};
      case '"':
        return string();
      case 't':
        return literal("true", Kind::True);
      case 'f':
        return literal("false", Kind::False);
      case 'n':
        return literal("null", Kind::Null);
      default:
        if (peek() == '-' || isDigit(peek())) return number();
        return invalid("looking for beginning of value");
    }
  }

  // After a value: closes the containers that end here and steps over the comma (and the key)
  // before the next value, setting `more`; or checks that only white space follows the text.
  Error next(bool& more) {
    for (;;) {
      skipSpace();
      if (open_.empty()) {
        if (!atEnd()) return invalid("after top-level value");
        return {};
      }
      const bool inArray = nodes_[open_.back()].kind == Kind::Array;
      if (atEnd()) return unexpectedEnd();
      if (peek() == (inArray ? ']' : '}')) {
        closeHere();
        continue;
      }
      if (peek() != ',') {
        return invalid(inArray ? "after array element" : "after object key:value pair");
      }
      ++pos_;
      more = true;
      return inArray ? Error{} : key();
    }
  }

  Error open(Kind kind) {
    if (open_.size() == maxDepth) return Errorf("exceeded max depth");
    ++pos_;
    open_.push_back(nodes_.size());
    add(kind, pos_);
    return {};
  }

  // Closes the innermost container at the bracket under the cursor.
  Error closeHere() {
    ++pos_;
    nodes_[open_.back()].next = static_cast<uint32_t>(nodes_.size());
    open_.pop_back();
    return {};
  }

  // An object key and its colon.
  Error key() {
    skipSpace();
    if (atEnd() || peek() != '"') return invalid("looking for beginning of object key string");
    if (Error err = string()) return err;
    skipSpace();
    if (atEnd() || peek() != ':') return invalid("after object key");
    ++pos_;
    return {};
  }

  Error literal(std::string_view word, Kind kind) {
    for (char c : word) {
      if (atEnd() || peek() != c) return invalid(Sprintf("in literal %s", word));
      ++pos_;
    }
    add(kind, pos_);
    return {};
  }

  Error number() {
    const size_t start = pos_;
    const auto digits = [&] {
      if (atEnd() || !isDigit(peek())) return false;
      while (!atEnd() && isDigit(peek())) ++pos_;
      return true;
    };
    if (peek() == '-') ++pos_;
    if (!atEnd() && peek() == '0') {
      ++pos_;
    } else if (!digits()) {
      return invalid("in numeric literal");
    }
    if (!atEnd() && peek() == '.') {
      ++pos_;
      if (!digits()) return invalid("after decimal point in numeric literal");
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!digits()) return invalid("in exponent of numeric literal");
    }
    add(Kind::Number, start);
    return {};
  }

  // Steps over plain ASCII and well-formed UTF-8, which need no decoding. The hot loop of a
  // long document text, so it keeps its index in a local.
  void skipPlain() {
    size_t i = pos_;
    while (i < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[i]);
      if (c < 0x80) {
        if (c < 0x20 || c == '"' || c == '\\') break;
        ++i;
      } else if (size_t n = WellFormedLength(text_, i)) {
        i += n;
      } else {
        break;
      }
    }
    pos_ = i;
  }

  // A string literal. Most strings need no decoding and are left in the source; the others are
  // decoded into a string of their own.
  Error string() {
    const size_t begin = ++pos_;
    skipPlain();
    if (!atEnd() && peek() == '"') {
      add(Kind::String, begin);
      ++pos_;
      return {};
    }
    std::string out;
    out.reserve(literalEnd() - begin);
    out.append(text_, begin, pos_ - begin);
    for (;;) {
      if (atEnd()) return unexpectedEnd();
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') break;
      if (c == '\\') {
        if (Error err = escape(out)) return err;
      } else if (c < 0x20) {
        return invalid("in string literal");
      } else {
        out += replacementChar;  // skipPlain stops at no other byte
        ++pos_;
      }
      const size_t run = pos_;
      skipPlain();
      out.append(text_, run, pos_ - run);
    }
    ++pos_;
    nodes_.push_back({Kind::String, true, static_cast<uint32_t>(nodes_.size() + 1),
                      static_cast<uint32_t>(doc_.decoded.size()), 0});
    doc_.decoded.push_back(std::move(out));
    return {};
  }

  // Where the string literal under the cursor ends, found without checking it, so that its
  // decoded text can be allocated once: the first quote after an even run of backslashes.
  size_t literalEnd() const {
    for (size_t i = text_.find('"', pos_); i != std::string_view::npos;
         i = text_.find('"', i + 1)) {
      size_t slashes = 0;
      while (i - slashes > pos_ && text_[i - slashes - 1] == '\\') ++slashes;
      if (slashes % 2 == 0) return i;
    }
    return text_.size();
  }

  Error escape(std::string& out) {
    ++pos_;
    if (atEnd()) return unexpectedEnd();
    const char c = peek();
    ++pos_;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return {};
      case 'b':
        out += '\b';
        return {};
      case 'f':
        out += '\f';
        return {};
      case 'n':
        out += '\n';
        return {};
      case 'r':
        out += '\r';
        return {};
      case 't':
        out += '\t';
        return {};
      case 'u':
        return unicodeEscape(out);
      default:
        --pos_;
        return invalid("in string escape code");
    }
  }

  // Reads the four hex digits of a \u escape, the "\u" already passed.
  Error hex4(char32_t& r) {
    r = 0;
    for (int k = 0; k < 4; ++k) {
      const int v = atEnd() ? -1 : hexValue(peek());
      if (v < 0) return invalid("in \\u hexadecimal character escape");
      r = r * 16 + static_cast<char32_t>(v);
      ++pos_;
    }
    return {};
  }

  // Joins a high surrogate with a directly following escaped low one; any other surrogate stands
  // alone and becomes U+FFFD.
  Error unicodeEscape(std::string& out) {
    char32_t r = 0;
    if (Error err = hex4(r)) return err;
    const bool surrogate = r >= 0xD800 && r <= 0xDFFF;
    if (r <= 0xDBFF && surrogate && text_.substr(pos_, 2) == "\\u") {
      const size_t mark = pos_;
      pos_ += 2;
      char32_t low = 0;
      if (!hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
        AppendRune(out, 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00));
        return {};
      }
      // Not a low half: that escape is read on its own next.
      pos_ = mark;
    }
    if (surrogate) {
      out += replacementChar;
    } else {
      AppendRune(out, r);
    }
    return {};
  }

  std::string_view text_;
  size_t pos_ = 0;
  Document& doc_;
  std::vector<Node>& nodes_;
  std::vector<size_t> open_;  // indices of the containers not yet closed, innermost last
};

}  // namespace

Error Parse(std::string_view text, Document& doc) {
  doc = {text, {}, {}};
  // Nodes keep 32-bit offsets; bodies are far smaller than this.
  if (text.size() >= UINT32_MAX) return Errorf("json: text too large");
  return Parser(text, doc).run();
}

}  // namespace morvella::json
