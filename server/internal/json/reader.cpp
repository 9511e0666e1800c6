#include "server/internal/json/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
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

// The byte-wise loops look each byte up rather than compare it four times: a quote, a backslash,
// a control byte or a byte beyond ASCII ends a plain run.
constexpr std::array<bool, 256> isStopByte = [] {
  std::array<bool, 256> stop{};
  for (int c = 0; c < 256; ++c) stop[c] = kernels::isJSONDecodeStop(static_cast<unsigned char>(c));
  return stop;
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

using kernels::bytesOf;
using kernels::jsonDecodeBlock;

// A block's mask is shifted past the step it stopped at, which may run beyond the block: a
// surrogate pair's two escapes.
static_assert(jsonDecodeBlock + 2 * maxEscapeLength < 64);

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
// \u0026. The decoder tells these first four bytes with one compare, before anything else.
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

// The first byte from `from` on that is not plain ASCII text allowed in a literal as it stands (a
// quote, a backslash, a control byte or a byte beyond ASCII), or the end of the text. Most strings
// of a message are plain to their closing quote and need no more than this.
size_t plainRun(std::string_view text, size_t from) {
  const auto* bytes = bytesOf(text);
  const size_t n = text.size();
  size_t i = from;
  for (; i + jsonDecodeBlock <= n; i += jsonDecodeBlock) {
    const uint32_t stops = kernels::jsonDecodeStops(bytes + i);
    if (stops != 0) return i + static_cast<size_t>(std::countr_zero(stops));
  }
  while (i < n && !isStopByte[bytes[i]]) ++i;
  return i;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where decodeChecked writes a string's text: over the literal's own source bytes, which it has
// read by the time it writes them, when `place` is set; else, or once the text would outgrow the
// bytes read (U+FFFD for one ill-formed byte is three), appended to `out`.
struct DecodeSink {
  std::string& out;
  char* place = nullptr;  // the literal's first byte, in a source the parse may write over
  size_t written = 0;     // bytes of the text written at `place`

  // Writes `n` bytes of text at `p`; `read` is how many bytes of the literal have been read.
  void put(const char* p, size_t n, size_t read, size_t rest) {
    if (place != nullptr && written + n <= read) {
      std::memmove(place + written, p, n);
      written += n;
      return;
    }
    if (place != nullptr) {
      out.assign(place, written);
      place = nullptr;
    }
    if (out.capacity() - out.size() < n + rest) out.reserve(out.size() + n + rest);
    out.append(p, n);
  }
};

size_t decodeChecked(std::string_view text, size_t from, DecodeSink& sink);

// The parser keeps its open containers on a heap stack rather than the call stack, so no input
// can exhaust the call stack.
class Parser {
 public:
  // A message body holds a dozen or so values in a few levels: room for those at once spares the
  // growth steps of every small request.
  // With `writable`, the text `text` views, strings are decoded in place.
  Parser(std::string_view text, char* writable, Document& doc)
      : text_(text), writable_(writable), nodes_(doc.nodes), decoded_(doc.decoded) {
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

  // A string literal. One that holds escapes or bytes beyond ASCII is decoded as it is checked,
  // in one pass, and its text kept in the document for the record field that reads it; a plain
  // one is its source bytes.
  Error string() {
    const size_t begin = pos_ + 1;
    size_t i = plainRun(text_, begin);
    std::string decoded;
    DecodeSink sink{decoded};
    const bool escaped =
        i < text_.size() && (text_[i] == '\\' || static_cast<unsigned char>(text_[i]) >= 0x80);
    if (escaped) {
      // The plain run before the first escape is its own text, already in place.
      if (writable_ != nullptr) {
        sink.place = writable_ + begin;
        sink.written = i - begin;
      } else {
        decoded.assign(text_.substr(begin, i - begin));
      }
      i = decodeChecked(text_, i, sink);
    }
    if (i == text_.size()) {
      pos_ = i;
      return unexpectedEnd();
    }
    if (text_[i] == '"') {
      if (escaped) {
        decoded_.push_back({static_cast<uint32_t>(begin),
                            static_cast<uint32_t>(sink.place != nullptr ? sink.written : 0),
                            sink.place != nullptr, std::move(decoded)});
      }
      return addString(begin, i, escaped);
    }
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
  char* writable_;
  size_t pos_ = 0;
  std::vector<Node>& nodes_;
  std::vector<Decoded>& decoded_;
  std::vector<size_t> open_;  // indices of the containers not yet closed, innermost last
};

// The value of the four hex digits at `s`, which have been checked.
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

// Decodes the checked \u escape at `p` into `o`. A high surrogate joins a directly following
// well-formed escaped low one; any other surrogate becomes U+FFFD. `end` ends the text.
Cursors decodeUnicodeEscape(const unsigned char* p, const unsigned char* end, char* o) {
  char32_t r = hex4(p + 2);
  p += maxEscapeLength;
  if (r >= 0xD800 && r <= 0xDFFF) {
    const char32_t high = r;
    r = 0xFFFD;
    if (high <= 0xDBFF && end - p >= 2 && p[1] == 'u' &&
        escapeLength(p, static_cast<size_t>(end - p)) == maxEscapeLength) {
      const char32_t low = hex4(p + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        r = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
        p += maxEscapeLength;
      }
    }
  }
  return {p, PutRune(o, r)};
}

// Whether `p` starts a well-formed \u00XX for an ASCII byte, as "<", ">" and "&" come in the text
// of an HTML template: told and checked with one compare and two lookups.
inline bool isAsciiEscape(const unsigned char* p, const unsigned char* end) {
  return end - p >= static_cast<ptrdiff_t>(maxEscapeLength) && load4(p) == escapedLatin1 &&
         p[4] >= '0' && p[4] < '8' && hexValues[p[5]] >= 0;
}

inline Cursors decodeAsciiEscape(const unsigned char* p, char* o) {
  *o = static_cast<char>(hexValues[p[4]] << 4 | hexValues[p[5]]);
  return {p + maxEscapeLength, o + 1};
}

// Copies the UTF-8 sequence at `p` in `text` to `o`, or writes U+FFFD for its first byte where it
// is ill-formed. Kept out of the decoder's loops: inline, it crowds their registers, and decoding
// a document's text costs a tenth more.
[[gnu::noinline]] Cursors repairSequence(std::string_view text, const unsigned char* p, char* o) {
  const size_t len = WellFormedLength(text, static_cast<size_t>(p - bytesOf(text)));
  if (len == 0) return {p + 1, std::copy(replacementChar.begin(), replacementChar.end(), o)};
  return {p + len, std::copy(p, p + len, o)};
}

// Decodes the step at `p`, where a plain run stopped, into `o`: an escape, checked here, or a
// byte beyond ASCII. Nothing where the literal ends or cannot go on: at its closing quote, a
// control byte or an ill-formed escape. Inline in the decoder's loops, which meet the escapes of
// HTML text on every line.
inline std::optional<Cursors> decodeStep(std::string_view text, const unsigned char* p, char* o) {
  const unsigned char* const end = bytesOf(text) + text.size();
  if (isAsciiEscape(p, end)) return decodeAsciiEscape(p, o);
  if (*p == '\\') {
    // The one-letter escapes ("\n", "\"") by table; only \u escapes are left to check.
    if (end - p >= 2 && escapeLengths[p[1]] == 2) {
      *o = unescapedBytes[p[1]];
      return Cursors{p + 2, o + 1};
    }
    if (escapeLength(p, static_cast<size_t>(end - p)) == 0) return std::nullopt;
    return decodeUnicodeEscape(p, end, o);
  }
  if (*p >= 0x80) return repairSequence(text, p, o);
  return std::nullopt;
}

// How a block of the decoder ended: where it goes on, or where the literal stopped.
struct BlockEnd {
  Cursors at;
  bool stopped;
};

// Decodes the block at `p`, and the step that may run past its end, into `o`. Plain runs are
// copied a block at a time whatever their length: later writes overwrite what a copy wrote past
// the run.
BlockEnd decodeBlock(std::string_view text, const unsigned char* p, char* o) {
  const unsigned char* const block = p;
  // Bit k stands for p[k]: shifting past a step drops the bits of the bytes it covers.
  for (uint64_t stops = kernels::jsonDecodeStops(block); stops != 0;) {
    const auto run = static_cast<unsigned>(std::countr_zero(stops));
    std::memcpy(o, p, jsonDecodeBlock);
    p += run;
    const std::optional<Cursors> next = decodeStep(text, p, o + run);
    if (!next) return {{p, o + run}, true};
    stops >>= run + static_cast<size_t>(next->in - p);
    p = next->in;
    o = next->out;
  }
  if (p >= block + jsonDecodeBlock) return {{p, o}, false};
  std::memcpy(o, p, jsonDecodeBlock);
  return {{block + jsonDecodeBlock, o + (block + jsonDecodeBlock - p)}, false};
}

// What one block of input and the step that may run past it can grow to: under two blocks of
// input, each byte at most three bytes of U+FFFD; the copies write up to a block ahead. The bytes
// left after the blocks are fewer than two blocks too.
constexpr size_t blockRoom = 3 * 2 * jsonDecodeBlock + jsonDecodeBlock;

// Decodes the contents of a string literal in `text` from `from` on into `out`, checking them as
// it goes, and returns where it stopped: at the closing quote, at the first byte that may not
// stand where it is (a control byte, an ill-formed escape), or at the end of the text. One pass
// serves the check and the decoding: a document's text, 60 KB with an escape in every line, is
// read once.
//
// The text is built in a buffer on the stack and appended to `out`; once it is longer than that
// buffer, `out` takes room for the rest of `text` at once (decoding never makes it longer but for
// U+FFFD in place of one ill-formed byte), so it grows once and is never zero-filled.
size_t decodeChecked(std::string_view text, size_t from, DecodeSink& sink) {
  static constexpr size_t chunk = 1024;
  char buf[chunk + blockRoom];
  const unsigned char* const end = bytesOf(text) + text.size();
  // Where the literal's text begins: the bytes before `from` are written already.
  const unsigned char* const literal = bytesOf(text) + from - sink.written;
  const auto flush = [&](Cursors at) {
    sink.put(buf, static_cast<size_t>(at.out - buf), static_cast<size_t>(at.in - literal),
             static_cast<size_t>(end - at.in));
  };
  // Takes the cursors as an argument, not by reference, so that the writes cannot touch them.
  const auto flushFull = [&](Cursors at) {
    if (at.out - buf < static_cast<ptrdiff_t>(chunk)) return at.out;
    flush(at);
    return buf;
  };
  Cursors at{bytesOf(text) + from, buf};
  // A block at a time while a copy from anywhere in the block still lies in the text.
  const unsigned char* const blocksEnd =
      end - std::min(static_cast<size_t>(end - at.in), 2 * jsonDecodeBlock - 1);
  bool stopped = false;
  while (!stopped && at.in < blocksEnd) {
    at.out = flushFull(at);
    const BlockEnd block = decodeBlock(text, at.in, at.out);
    at = block.at;
    stopped = block.stopped;
  }
  // Then byte by byte.
  at.out = flushFull(at);
  while (!stopped && at.in < end) {
    if (!isStopByte[*at.in]) {
      *at.out++ = static_cast<char>(*at.in++);
      continue;
    }
    const std::optional<Cursors> next = decodeStep(text, at.in, at.out);
    if (next) {
      at = *next;
    } else {
      stopped = true;
    }
  }
  flush(at);
  return static_cast<size_t>(at.in - bytesOf(text));
}

}  // namespace

std::string_view Document::View(const Node& node) const {
  if (!node.escaped) return Raw(node);
  const Decoded& d =
      *std::lower_bound(decoded.begin(), decoded.end(), node.begin,
                        [](const Decoded& kept, uint32_t begin) { return kept.begin < begin; });
  return d.inPlace ? source.substr(d.begin, d.size) : std::string_view(d.text);
}

Error Parse(std::string_view text, Document& doc) {
  doc = {text, {}, {}};
  // Nodes keep 32-bit offsets; bodies are far smaller than this.
  if (text.size() >= UINT32_MAX) return Errorf("json: text too large");
  return Parser(text, nullptr, doc).run();
}

Error ParseInPlace(std::span<char> text, Document& doc) {
  const std::string_view source(text.data(), text.size());
  doc = {source, {}, {}};
  if (text.size() >= UINT32_MAX) return Errorf("json: text too large");
  return Parser(source, text.data(), doc).run();
}

}  // namespace morvella::json
