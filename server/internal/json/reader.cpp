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

// A block of a string literal at once, a bit per byte, the first byte lowest: which are special
// and which lie beyond ASCII. Long strings are scanned a block at a time, with SSE2 where there is
// one: the reader in blocks of 32, which is what makes checking a long text cheap; the decoder,
// which starts anew after each escape, in blocks of 16. The masks have room for shifts past the
// block.
constexpr size_t checkBlock = 32;
constexpr size_t decodeBlock = 16;

struct BlockMasks {
  uint64_t special;
  uint64_t beyondAscii;
};

template <size_t size>
BlockMasks scanBlock(const unsigned char* p) {
  static_assert(size == 16 || size == 32);
#ifdef __SSE2__
  if constexpr (size == 32) {
    const BlockMasks low = scanBlock<16>(p);
    const BlockMasks high = scanBlock<16>(p + 16);
    return {low.special | high.special << 16, low.beyondAscii | high.beyondAscii << 16};
  } else {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, lastControl), lastControl);
    const __m128i special = _mm_or_si128(_mm_or_si128(quote, backslash), control);
    return {static_cast<uint32_t>(_mm_movemask_epi8(special)),
            static_cast<uint32_t>(_mm_movemask_epi8(v))};
  }
#else
  BlockMasks masks{0, 0};
  for (size_t k = 0; k < size; ++k) {
    if (byteClasses[p[k]] == special) masks.special |= uint64_t{1} << k;
    if (byteClasses[p[k]] == beyondAscii) masks.beyondAscii |= uint64_t{1} << k;
  }
  return masks;
#endif
}

// The bits below the lowest set bit of `mask`, which is not 0.
uint64_t bitsBefore(uint64_t mask) { return (mask & (~mask + 1)) - 1; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The parser keeps its open containers on a heap stack rather than the call stack, so no input
// can exhaust the call stack.
class Parser {
 public:
  Parser(std::string_view text, Document& doc) : text_(text), nodes_(doc.nodes) {}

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
  // document text, so it keeps its index in a local.
  Error string() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    const size_t n = text_.size();
    const size_t begin = pos_ + 1;
    size_t i = begin;
    // Not 0 once an escape or a byte beyond ASCII, which may be ill-formed UTF-8, was passed.
    uint64_t needsDecoding = 0;
    // A block at a time, going from one special byte of the block to the next. The longest escape
    // from the block's last byte on still lies in the text.
    while (n - i >= checkBlock + maxEscapeLength) {
      const size_t block = i;
      const BlockMasks masks = scanBlock<checkBlock>(bytes + block);
      uint64_t specials = masks.special;
      while (specials != 0) {
        i = block + static_cast<size_t>(std::countr_zero(specials));
        if (bytes[i] != '\\') {
          if (bytes[i] != '"') return invalidInString(i);
          needsDecoding |= masks.beyondAscii & bitsBefore(specials);
          return addString(begin, i, needsDecoding != 0);
        }
        needsDecoding = 1;
        const size_t len = escapeLength(bytes + i);
        if (len == 0) return escapeError(i);
        i += len;
        // The bytes the escape covered are no longer special, an escaped quote among them.
        specials &= ~uint64_t{0} << (i - block);
      }
      needsDecoding |= masks.beyondAscii;  // escapes hold ASCII only, so these lie in the text
      i = std::max(i, block + checkBlock);
    }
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

  // The length of the well-formed escape at `p`, or 0; the text holds maxEscapeLength bytes from
  // `p` on.
  static size_t escapeLength(const unsigned char* p) {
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
char32_t hex4(const char* s) {
  return static_cast<char32_t>(hexValue(s[0]) << 12 | hexValue(s[1]) << 8 | hexValue(s[2]) << 4 |
                               hexValue(s[3]));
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

// The longest input one step of the decoder takes: a surrogate pair's two \u escapes.
constexpr size_t maxStepLength = 2 * maxEscapeLength;

// Resolves the escapes of a string literal's contents, which the parser has checked. A high
// surrogate joins a directly following escaped low one, any other surrogate and each byte of
// ill-formed UTF-8 become U+FFFD.
//
// The text is built in a buffer on the stack and appended to a string that has room for it all
// (decoding never makes the text longer but for U+FFFD in place of one ill-formed byte), so the
// string is never zero-filled ahead of the writes. Plain runs are copied a block at a time
// whatever their length; the room kept past a chunk takes what a copy writes beyond the run.
std::string decode(std::string_view raw) {
  static constexpr size_t chunk = 1024;
  char buf[chunk + 4 * decodeBlock];
  size_t w = 0;
  std::string out;
  out.reserve(raw.size());
  const auto flushFull = [&] {
    if (w < chunk) return;
    out.append(buf, w);
    w = 0;
  };
  const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
  const size_t n = raw.size();
  // Decodes the escape or the UTF-8 sequence at in[i] and returns where the input goes on.
  const auto step = [&](size_t i) -> size_t {
    if (in[i] >= 0x80) {
      if (const size_t len = WellFormedLength(raw, i)) {
        for (size_t k = 0; k < len; ++k) buf[w++] = raw[i + k];
        return i + len;
      }
      std::memcpy(buf + w, replacementChar.data(), replacementChar.size());
      w += replacementChar.size();
      return i + 1;
    }
    if (raw[i + 1] != 'u') {
      buf[w++] = unescapedBytes[in[i + 1]];
      return i + 2;
    }
    char32_t r = hex4(raw.data() + i + 2);
    i += maxEscapeLength;
    if (r < 0x80) {
      buf[w++] = static_cast<char>(r);  // the escaped "<", ">", "&" and quotes of HTML text
      return i;
    }
    if (r >= 0xD800 && r <= 0xDFFF) {
      const char32_t high = r;
      r = 0xFFFD;
      if (high <= 0xDBFF && raw.substr(i, 2) == "\\u") {
        const char32_t low = hex4(raw.data() + i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          r = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
          i += maxEscapeLength;
        }
      }
    }
    w = static_cast<size_t>(PutRune(buf + w, r) - buf);
    return i;
  };

  size_t i = 0;
  // A block at a time while a copy from anywhere in the block, or just past the longest step from
  // it, still lies in the text.
  while (n - i >= 2 * decodeBlock + maxStepLength) {
    flushFull();
    const size_t start = i;
    const BlockMasks masks = scanBlock<decodeBlock>(in + start);
    // The only special byte left in checked contents is the backslash.
    uint64_t stops = masks.special | masks.beyondAscii;
    while (stops != 0) {
      const size_t at = start + static_cast<size_t>(std::countr_zero(stops));
      std::memcpy(buf + w, in + i, decodeBlock);
      w += at - i;
      i = at;
      if (in[i] >= 0x80) break;
      i = step(i);
      // The bytes the escape covered stop nothing, an escaped backslash among them.
      stops &= ~uint64_t{0} << (i - start);
    }
    if (stops != 0) {
      // A sequence beyond ASCII may run past the block: scan anew after it.
      i = step(i);
      continue;
    }
    if (i < start + decodeBlock) {
      std::memcpy(buf + w, in + i, decodeBlock);
      w += start + decodeBlock - i;
      i = start + decodeBlock;
    }
  }
  // Then byte by byte.
  while (i < n) {
    flushFull();
    if (byteClasses[in[i]] == plainAscii) {
      buf[w++] = raw[i++];
    } else {
      i = step(i);
    }
  }
  out.append(buf, w);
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
