#include "server/internal/json/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/kernels/json_strings.h"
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

// The byte-wise check looks each byte up rather than compare it three times.
constexpr std::array<bool, 256> isSpecialByte = [] {
  std::array<bool, 256> special{};
  for (int c = 0; c < 256; ++c) special[c] = kernels::isJSONSpecial(static_cast<unsigned char>(c));
  return special;
}();

constexpr std::array<int8_t, 256> hexValues = [] {
  std::array<int8_t, 256> values{};
  for (int c = 0; c < 256; ++c) {
    values[c] = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
  }
  return values;
}();

constexpr size_t maxEscapeLength = 6;  // \uXXXX

// The length of an escape by the byte after its backslash; 0 where that makes none.
constexpr std::array<uint8_t, 256> escapeLengths = [] {
  std::array<uint8_t, 256> lengths{};
  for (unsigned char c : std::string_view("\"\\/bfnrt")) lengths[c] = 2;
  lengths['u'] = maxEscapeLength;
  return lengths;
}();

using kernels::jsonCheckBlock;
using kernels::jsonDecodeBlock;

// A block's mask is shifted past the step it stopped at, which may run beyond the block: a \u
// escape in the checker, a surrogate pair's two in the decoder.
static_assert(jsonCheckBlock + maxEscapeLength < 64 && jsonDecodeBlock + 2 * maxEscapeLength < 64);

// The four bytes at `p` as one number, to compare with fourBytes().
uint32_t load4(const unsigned char* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

constexpr uint32_t fourBytes(std::string_view s) {
  return std::bit_cast<uint32_t>(std::array<char, 4>{s[0], s[1], s[2], s[3]});
}

// How most escapes in the text of an HTML template begin: "<", ">" and "&" as \u003c, \u003e and
// \u0026. The check and the decoder take these first four bytes with one compare, which spares the
// check a tenth of its cost on a document's text.
constexpr uint32_t escapedLatin1 = fourBytes("\\u00");

// The length of the well-formed escape at `p`, or 0 where none starts; `room` bytes of the text
// lie from `p` on.
size_t escapeLength(const unsigned char* p, size_t room) {
  if (room >= maxEscapeLength && load4(p) == escapedLatin1) {
    return (hexValues[p[4]] | hexValues[p[5]]) < 0 ? 0 : maxEscapeLength;
  }
  if (room < 2 || p[0] != '\\') return 0;
  const size_t len = escapeLengths[p[1]];
  if (len != maxEscapeLength) return len;
  if (room < maxEscapeLength ||
      (hexValues[p[2]] | hexValues[p[3]] | hexValues[p[4]] | hexValues[p[5]]) < 0) {
    return 0;
  }
  return len;
}

// How far a check of a string literal's contents got.
struct Checked {
  // The first byte that may not stand where it is (the closing quote among them) or the end of
  // the text; where the byte-wise check goes on when `stopped` is not set.
  size_t at;
  // Whether the bytes before `at` hold an escape or a byte beyond ASCII, which may be ill-formed.
  bool escaped;
  bool stopped;
};

// Checks a literal's contents from `from` on, a block at a time while the longest escape from a
// block's last byte on still lies in the text: long texts are cheap this way.
Checked checkBlocks(std::string_view text, size_t from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const auto* blocksEnd = bytes + n - std::min(n, jsonCheckBlock + maxEscapeLength - 1);
  const auto* p = bytes + from;
  // Not 0 once an escape or a byte beyond ASCII was passed; escapes hold ASCII only.
  uint64_t escaped = 0;
  while (p < blocksEnd) {
    const unsigned char* const block = p;
    const uint64_t special = kernels::jsonSpecialBytes(block);
    // Bit k stands for p[k]: shifting past an escape drops the bytes it covers, an escaped quote
    // among them.
    for (uint64_t rest = special; rest != 0;) {
      const auto run = static_cast<unsigned>(std::countr_zero(rest));
      p += run;
      const size_t len = escapeLength(p, maxEscapeLength);
      if (len == 0) {
        const uint64_t before = (uint64_t{1} << (p - block)) - 1;
        if (escaped == 0) escaped = (special | kernels::jsonBeyondAsciiBytes(block)) & before;
        return {static_cast<size_t>(p - bytes), escaped != 0, true};
      }
      p += len;
      rest >>= run + len;
    }
    // Once the text needs decoding, its bytes beyond ASCII no longer matter.
    if (escaped == 0) escaped = special | kernels::jsonBeyondAsciiBytes(block);
    p = std::max(p, block + jsonCheckBlock);
  }
  return {static_cast<size_t>(p - bytes), escaped != 0, false};
}

// The same a byte at a time, from where checkBlocks left off to the end of the text.
Checked checkBytes(std::string_view text, Checked from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = from.at;
  unsigned escaped = from.escaped;
  for (;;) {
    while (i < n && !isSpecialByte[bytes[i]]) escaped |= bytes[i++] & 0x80;
    const size_t len = i == n ? 0 : escapeLength(bytes + i, n - i);
    if (len == 0) return {i, escaped != 0, true};
    escaped = 1;
    i += len;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The parser keeps its open containers on a heap stack rather than the call stack, so no input
// can exhaust the call stack.
class Parser {
 public:
  // A message body holds a dozen or so values in a few levels: room for those at once spares the
  // growth steps of every small request.
  Parser(std::string_view text, Document& doc) : text_(text), nodes_(doc.nodes) {
    nodes_.reserve(32);
    open_.reserve(8);
  }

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

  // A string literal, checked but left undecoded in the source: only a record field that takes
  // it decodes it, so the strings a message's reader ignores cost one scan.
  Error string() {
    const size_t begin = pos_ + 1;
    Checked checked = checkBlocks(text_, begin);
    if (!checked.stopped) checked = checkBytes(text_, checked);
    const size_t i = checked.at;
    if (i == text_.size()) {
      pos_ = i;
      return unexpectedEnd();
    }
    if (text_[i] == '"') return addString(begin, i, checked.escaped);
    if (text_[i] == '\\') return escapeError(i);
    return invalidInString(i);
  }

  // Adds a String node for the literal whose contents run from `begin` to its closing quote at
  // `end`, and steps over that quote.
  Error addString(size_t begin, size_t end, bool escaped) {
    nodes_.push_back({Kind::String, escaped, static_cast<uint32_t>(nodes_.size() + 1),
                      static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin)});
    pos_ = end + 1;
    return {};
  }

  Error invalidInString(size_t i) {
    pos_ = i;
    return invalid("in string literal");
  }

  // Names what is wrong with the ill-formed escape at text_[i].
  Error escapeError(size_t i) {
    pos_ = i + 1;
    if (atEnd()) return unexpectedEnd();
    if (peek() != 'u') return invalid("in string escape code");
    for (++pos_;; ++pos_) {
      if (atEnd() || hexValues[static_cast<unsigned char>(peek())] < 0)
        return invalid("in \\u hexadecimal character escape");
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::vector<Node>& nodes_;
  std::vector<size_t> open_;  // indices of the containers not yet closed, innermost last
};

// The value of the four hex digits at `s`, which the parser has checked.
char32_t hex4(const unsigned char* s) {
  return static_cast<char32_t>(hexValues[s[0]] << 12 | hexValues[s[1]] << 8 | hexValues[s[2]] << 4 |
                               hexValues[s[3]]);
}

// What a one-letter escape stands for, by the byte after its backslash.
constexpr std::array<char, 256> unescapedBytes = [] {
  std::array<char, 256> bytes{};
  for (unsigned char c : std::string_view("\"\\/")) bytes[c] = static_cast<char>(c);
  bytes['b'] = '\b';
  bytes['f'] = '\f';
  bytes['n'] = '\n';
  bytes['r'] = '\r';
  bytes['t'] = '\t';
  return bytes;
}();

// Where the decoder goes on in its input and its output.
struct Cursors {
  const unsigned char* in;
  char* out;
};

// Decodes the \u escape at `p`, which the parser has checked, into `o`. A high surrogate joins a
// directly following escaped low one; any other surrogate becomes U+FFFD. `end` ends the contents.
Cursors decodeUnicodeEscape(const unsigned char* p, const unsigned char* end, char* o) {
  char32_t r = hex4(p + 2);
  p += maxEscapeLength;
  if (r >= 0xD800 && r <= 0xDFFF) {
    const char32_t high = r;
    r = 0xFFFD;
    if (high <= 0xDBFF && end - p >= 2 && p[0] == '\\' && p[1] == 'u') {
      const char32_t low = hex4(p + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        r = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
        p += maxEscapeLength;
      }
    }
  }
  return {p, PutRune(o, r)};
}

// Whether the checked escape at `p` is \u00XX for an ASCII byte, as "<", ">" and "&" come in
// the text of an HTML template; its first four bytes show it.
inline bool isAsciiEscape(const unsigned char* p) {
  return load4(p) == escapedLatin1 && p[4] < '8';
}

inline Cursors decodeAsciiEscape(const unsigned char* p, char* o) {
  *o = static_cast<char>(hexValues[p[4]] << 4 | hexValues[p[5]]);
  return {p + maxEscapeLength, o + 1};
}

// Decodes the escape at `p`, which the parser has checked, into `o`. Inline in the decoder's
// loops, which meet the escapes of HTML text on every line: an ASCII byte as \u00XX and the
// two-byte ones take a few steps here.
inline Cursors decodeEscape(const unsigned char* p, const unsigned char* end, char* o) {
  if (isAsciiEscape(p)) return decodeAsciiEscape(p, o);
  if (p[1] != 'u') {
    *o = unescapedBytes[p[1]];
    return {p + 2, o + 1};
  }
  return decodeUnicodeEscape(p, end, o);
}

// Copies the UTF-8 sequence at `p` in `raw` to `o`, or writes U+FFFD for its first byte where it
// is ill-formed. Kept out of the decoder's loops: inline, it crowds their registers, and decoding
// a document's text costs a tenth more.
[[gnu::noinline]] Cursors repairSequence(std::string_view raw, const unsigned char* p, char* o) {
  const size_t at = static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(raw.data()));
  const size_t len = WellFormedLength(raw, at);
  if (len == 0) return {p + 1, std::copy(replacementChar.begin(), replacementChar.end(), o)};
  return {p + len, std::copy(p, p + len, o)};
}

// Decodes what starts at `p`, an escape or a byte beyond ASCII, into `o`.
inline Cursors decodeStep(std::string_view raw, const unsigned char* p, char* o) {
  if (*p != '\\') return repairSequence(raw, p, o);
  return decodeEscape(p, reinterpret_cast<const unsigned char*>(raw.data() + raw.size()), o);
}

// Decodes the block at `p`, and the step that may run past its end, into `o`. Plain runs are
// copied a block at a time whatever their length: later writes overwrite what a copy wrote past
// the run.
Cursors decodeBlock(std::string_view raw, const unsigned char* p, char* o) {
  const unsigned char* const block = p;
  // Bit k stands for p[k]: shifting past a step drops the bits of the bytes it covers.
  for (uint64_t stops = kernels::jsonDecodeStops(block); stops != 0;) {
    const auto run = static_cast<unsigned>(std::countr_zero(stops));
    std::memcpy(o, p, jsonDecodeBlock);
    p += run;
    // A block's stop has a step's six bytes after it, so the escapes of HTML text are told at
    // once, before the first byte tells an escape from UTF-8.
    const Cursors next =
        isAsciiEscape(p) ? decodeAsciiEscape(p, o + run) : decodeStep(raw, p, o + run);
    stops >>= run + static_cast<size_t>(next.in - p);
    p = next.in;
    o = next.out;
  }
  if (p >= block + jsonDecodeBlock) return {p, o};
  std::memcpy(o, p, jsonDecodeBlock);
  return {block + jsonDecodeBlock, o + (block + jsonDecodeBlock - p)};
}

// What one block of input and the step that may run past it can grow to: under two blocks of
// input, each byte at most three bytes of U+FFFD; the copies write up to a block ahead. The bytes
// left after the blocks are fewer than two blocks too.
constexpr size_t blockRoom = 3 * 2 * jsonDecodeBlock + jsonDecodeBlock;

// Resolves the escapes of a string literal's contents, which the parser has checked.
//
// The text is built in a buffer on the stack and appended to a string that has room for it all
// (decoding never makes the text longer but for U+FFFD in place of one ill-formed byte), so the
// string is never zero-filled ahead of the writes.
std::string decode(std::string_view raw) {
  static constexpr size_t chunk = 1024;
  char buf[chunk + blockRoom];
  std::string out;
  out.reserve(raw.size());
  // Takes `o` as an argument, not by reference, so that the writes through it cannot touch it.
  const auto flushFull = [&](char* o) {
    if (o - buf < static_cast<ptrdiff_t>(chunk)) return o;
    out.append(buf, static_cast<size_t>(o - buf));
    return buf;
  };
  Cursors at{reinterpret_cast<const unsigned char*>(raw.data()), buf};
  const auto* end = at.in + raw.size();
  // A block at a time while a copy from anywhere in the block still lies in the text.
  const auto* blocksEnd = end - std::min(raw.size(), 2 * jsonDecodeBlock - 1);
  while (at.in < blocksEnd) at = decodeBlock(raw, at.in, flushFull(at.out));
  // Then byte by byte.
  at.out = flushFull(at.out);
  while (at.in < end) {
    if (*at.in != '\\' && *at.in < 0x80) {
      *at.out++ = static_cast<char>(*at.in++);
    } else {
      at = decodeStep(raw, at.in, at.out);
    }
  }
  out.append(buf, static_cast<size_t>(at.out - buf));
  return out;
}

}  // namespace

std::string Document::Text(const Node& node) const {
  const std::string_view raw = Raw(node);
  if (!node.escaped) return std::string(raw);
  return decode(raw);
}

Error Parse(std::string_view text, Document& doc) {
  doc = {text, {}};
  // Nodes keep 32-bit offsets; bodies are far smaller than this.
  if (text.size() >= UINT32_MAX) return Errorf("json: text too large");
  return Parser(text, doc).run();
}

}  // namespace morvella::json
