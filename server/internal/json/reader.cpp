#include "server/internal/json/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "server/internal/json/utf8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace morvella::json {
namespace {

// How a byte shows in an error message: printable ASCII as itself, anything else as \xNN.
std::string quoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c >= 0x20 && c < 0x7F) return std::string{'\'', static_cast<char>(c), '\''};
  static constexpr char hex[] = "0123456789abcdef";
  return std::string{'\'', '\\', 'x', hex[c >> 4], hex[c & 0xF], '\''};
}

// What each byte is inside a string literal: the byte-wise loops look it up rather than compare it
// several times.
enum ByteClass : uint8_t {
  plainAscii,   // stands for itself
  beyondAscii,  // part of UTF-8, well-formed or not
  special,      // a quote, a backslash or a control byte
};

constexpr std::array<uint8_t, 256> byteClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    classes[c] = c < 0x20 || c == '"' || c == '\\' ? special : c >= 0x80 ? beyondAscii : plainAscii;
  }
  return classes;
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

int hexValue(char c) { return hexValues[static_cast<unsigned char>(c)]; }

constexpr size_t maxEscapeLength = 6;  // \uXXXX

// The length of an escape by the byte after its backslash; 0 where that makes none.
constexpr std::array<uint8_t, 256> escapeLengths = [] {
  std::array<uint8_t, 256> lengths{};
  for (unsigned char c : std::string_view("\"\\/bfnrt")) lengths[c] = 2;
  lengths['u'] = maxEscapeLength;
  return lengths;
}();

// Long strings are checked and decoded a block at a time, with SSE2 where there is one, which is
// what makes a long text cheap. A block's bytes show as a mask, a bit per byte, the first lowest.
// The checker's blocks are the longer, as each costs a fixed amount beyond its bytes; the
// decoder's are shorter, as it copies a block's worth of bytes at each stop.
constexpr size_t checkBlock = 48;
constexpr size_t decodeBlock = 32;
// A block's mask is shifted past the step it stopped at, which may run beyond the block: a \u
// escape in the checker, a surrogate pair's two in the decoder.
static_assert(checkBlock + maxEscapeLength < 64 && decodeBlock + 2 * maxEscapeLength < 64);

// The quotes, backslashes and control bytes of a block.
uint64_t specialBytes(const unsigned char* p) {
#ifdef __SSE2__
  uint64_t plain = 0;
  for (size_t part = 0; part < checkBlock; part += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part));
    // Flipping bit 1 turns the quote into a space and keeps control bytes below it; adding 0x5F
    // then sets the top bit of all bytes but these, and the backslash is masked out.
    const __m128i flipped = _mm_xor_si128(v, _mm_set1_epi8(2));
    const __m128i aboveSpace = _mm_adds_epu8(flipped, _mm_set1_epi8(0x5F));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    const __m128i plainBytes = _mm_andnot_si128(backslash, aboveSpace);
    plain |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(plainBytes))} << part;
  }
  return ~plain & (~uint64_t{0} >> (64 - checkBlock));
#else
  uint64_t bits = 0;
  for (size_t k = 0; k < checkBlock; ++k) {
    if (byteClasses[p[k]] == special) bits |= uint64_t{1} << k;
  }
  return bits;
#endif
}

// The bytes of a block that lie beyond ASCII.
uint64_t beyondAsciiBytes(const unsigned char* p) {
  uint64_t beyond = 0;
#ifdef __SSE2__
  for (size_t part = 0; part < checkBlock; part += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part));
    beyond |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(v))} << part;
  }
#else
  for (size_t k = 0; k < checkBlock; ++k) beyond |= uint64_t{p[k] >= 0x80} << k;
#endif
  return beyond;
}

// The bytes of a block of checked contents where the decoder stops: the backslash is the only
// special byte left there, so it looks for that and for bytes beyond ASCII alone.
uint32_t decodeStops(const unsigned char* p) {
  uint32_t stops = 0;
#ifdef __SSE2__
  for (size_t part = 0; part < decodeBlock; part += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + part));
    // A byte beyond ASCII has its top bit set already.
    const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), v);
    stops |= static_cast<uint32_t>(_mm_movemask_epi8(stop)) << part;
  }
#else
  for (size_t k = 0; k < decodeBlock; ++k) {
    if (byteClasses[p[k]] != plainAscii) stops |= uint32_t{1} << k;
  }
#endif
  return stops;
}

// The four bytes at `p` as one number, to compare with fourBytes().
uint32_t load4(const unsigned char* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

constexpr uint32_t fourBytes(std::string_view s) {
  return std::bit_cast<uint32_t>(std::array<char, 4>{s[0], s[1], s[2], s[3]});
}

// How most escapes in the text of an HTML template begin: "<", ">" and "&" as \u003c, \u003e,
// \u0026. One compare takes their first four bytes.
constexpr uint32_t escapedLatin1 = fourBytes("\\u00");

// Whether a well-formed \u00XX escape starts at `p`; the text holds six bytes from `p` on.
bool isLatin1Escape(const unsigned char* p) {
  return load4(p) == escapedLatin1 && (hexValues[p[4]] | hexValues[p[5]]) >= 0;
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
  // it decodes it, so the strings a message's reader ignores cost one scan. The hot loop of a long
  // document text, so it keeps its cursor in a local.
  Error string() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    const size_t n = text_.size();
    const size_t begin = pos_ + 1;
    // Not 0 once an escape or a byte beyond ASCII, which may be ill-formed UTF-8, was passed.
    uint64_t needsDecoding = 0;
    // A block at a time, going from one special byte of the block to the next, while the longest
    // escape from the block's last byte on still lies in the text.
    const auto* blocksEnd = bytes + n - std::min(n, checkBlock + maxEscapeLength - 1);
    const auto* p = bytes + begin;
    while (p < blocksEnd) {
      const unsigned char* const block = p;
      const uint64_t special = specialBytes(block);
      // Bit k stands for p[k]: shifting past an escape drops the bytes it covers, an escaped quote
      // among them.
      for (uint64_t rest = special; rest != 0;) {
        const auto run = static_cast<unsigned>(std::countr_zero(rest));
        p += run;
        // The escapes of HTML text, \u00XX and the two-byte ones, each on a path of its own.
        if (isLatin1Escape(p)) {
          p += maxEscapeLength;
          rest >>= run + maxEscapeLength;
          continue;
        }
        if (p[0] == '\\' && escapeLengths[p[1]] == 2) {
          p += 2;
          rest >>= run + 2;
          continue;
        }
        const size_t len = escapeLength(p);
        if (len == 0) {
          const auto i = static_cast<size_t>(p - bytes);
          if (*p == '\\') return escapeError(i);
          if (*p != '"') return invalidInString(i);
          // What the scan stopped at before the quote were escapes; escapes hold ASCII only.
          const uint64_t before = (uint64_t{1} << (p - block)) - 1;
          if (needsDecoding == 0) needsDecoding = (special | beyondAsciiBytes(block)) & before;
          return addString(begin, i, needsDecoding != 0);
        }
        p += len;
        rest >>= run + len;
      }
      // Once the text needs decoding, its bytes beyond ASCII no longer matter.
      if (needsDecoding == 0) needsDecoding = special | beyondAsciiBytes(block);
      p = std::max(p, block + checkBlock);
    }
    auto i = static_cast<size_t>(p - bytes);
    // Then byte by byte.
    for (;;) {
      while (i < n && byteClasses[bytes[i]] != special) needsDecoding |= bytes[i++] & 0x80;
      if (i == n) {
        pos_ = i;
        return unexpectedEnd();
      }
      if (bytes[i] == '"') return addString(begin, i, needsDecoding != 0);
      if (bytes[i] != '\\') return invalidInString(i);
      needsDecoding = 1;
      const size_t len = n - i >= maxEscapeLength ? escapeLength(bytes + i) : shortEscapeLength(i);
      if (len == 0) return escapeError(i);
      i += len;
    }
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

  // The length of the well-formed escape at `p`, or 0 where none starts; the text holds
  // maxEscapeLength bytes from `p` on.
  static size_t escapeLength(const unsigned char* p) {
    if (p[0] != '\\') return 0;
    const size_t len = escapeLengths[p[1]];
    if (len == maxEscapeLength &&
        (hexValues[p[2]] | hexValues[p[3]] | hexValues[p[4]] | hexValues[p[5]]) < 0) {
      return 0;
    }
    return len;
  }

  // The same near the end of the text, where a \u escape has no room.
  size_t shortEscapeLength(size_t i) const {
    if (text_.size() - i < 2) return 0;
    const size_t len = escapeLengths[static_cast<unsigned char>(text_[i + 1])];
    return len < maxEscapeLength ? len : 0;
  }

  // Names what is wrong with the ill-formed escape at text_[i].
  Error escapeError(size_t i) {
    pos_ = i + 1;
    if (atEnd()) return unexpectedEnd();
    if (peek() != 'u') return invalid("in string escape code");
    for (++pos_;; ++pos_) {
      if (atEnd() || hexValue(peek()) < 0) return invalid("in \\u hexadecimal character escape");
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

// Decodes the escape or the UTF-8 sequence at `p` into `o`. A high surrogate joins a directly
// following escaped low one, any other surrogate and each byte of ill-formed UTF-8 become U+FFFD.
Cursors decodeStep(std::string_view raw, const unsigned char* p, char* o) {
  const auto* begin = reinterpret_cast<const unsigned char*>(raw.data());
  if (*p >= 0x80) {
    const size_t len = WellFormedLength(raw, static_cast<size_t>(p - begin));
    if (len == 0) return {p + 1, std::copy(replacementChar.begin(), replacementChar.end(), o)};
    return {p + len, std::copy(p, p + len, o)};
  }
  if (p[1] != 'u') {
    *o = unescapedBytes[p[1]];
    return {p + 2, o + 1};
  }
  char32_t r = hex4(p + 2);
  p += maxEscapeLength;
  if (r >= 0xD800 && r <= 0xDFFF) {
    const char32_t high = r;
    r = 0xFFFD;
    if (high <= 0xDBFF && raw.size() - static_cast<size_t>(p - begin) >= 2 && p[0] == '\\' &&
        p[1] == 'u') {
      const char32_t low = hex4(p + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        r = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
        p += maxEscapeLength;
      }
    }
  }
  return {p, PutRune(o, r)};
}

// What one block of input and the step that may run past it can grow to: under two blocks of
// input, each byte at most three bytes of U+FFFD; the copies write up to a block ahead. The bytes
// left after the blocks are fewer than two blocks too.
constexpr size_t blockRoom = 3 * 2 * decodeBlock + decodeBlock;

// Resolves the escapes of a string literal's contents, which the parser has checked.
//
// The text is built in a buffer on the stack and appended to a string that has room for it all
// (decoding never makes the text longer but for U+FFFD in place of one ill-formed byte), so the
// string is never zero-filled ahead of the writes. Plain runs are copied a block at a time
// whatever their length; the room kept past a chunk takes what a copy writes beyond the run.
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
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  const auto* end = p + raw.size();
  char* o = buf;
  // A block at a time while a copy from anywhere in the block still lies in the text.
  const auto* blocksEnd = end - std::min(raw.size(), 2 * decodeBlock - 1);
  while (p < blocksEnd) {
    o = flushFull(o);
    const auto* block = p;
    // Bit k stands for p[k]: shifting past a step drops the bytes it covers.
    for (uint64_t stops = decodeStops(block); stops != 0;) {
      const auto run = static_cast<unsigned>(std::countr_zero(stops));
      std::memcpy(o, p, decodeBlock);
      o += run;
      p += run;
      // The escapes of HTML text, an ASCII byte as \u00XX and the two-byte ones, each on a path
      // of its own.
      if (load4(p) == escapedLatin1 && p[4] < '8') {
        *o++ = static_cast<char>(hexValues[p[4]] << 4 | hexValues[p[5]]);
        p += maxEscapeLength;
        stops >>= run + maxEscapeLength;
      } else if (p[0] == '\\' && p[1] != 'u') {
        *o++ = unescapedBytes[p[1]];
        p += 2;
        stops >>= run + 2;
      } else {
        const Cursors next = decodeStep(raw, p, o);
        stops >>= run + static_cast<size_t>(next.in - p);
        p = next.in;
        o = next.out;
      }
    }
    if (p < block + decodeBlock) {
      std::memcpy(o, p, decodeBlock);
      o += block + decodeBlock - p;
      p = block + decodeBlock;
    }
  }
  // Then byte by byte.
  o = flushFull(o);
  while (p < end) {
    if (byteClasses[*p] == plainAscii) {
      *o++ = static_cast<char>(*p++);
    } else {
      const Cursors next = decodeStep(raw, p, o);
      p = next.in;
      o = next.out;
    }
  }
  out.append(buf, static_cast<size_t>(o - buf));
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
