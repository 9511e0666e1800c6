/*
 * Measures one UTF-8 sequence or encodes one code point per call, keeping no state; the caller
 * vouches for an index inside the text and for room for up to four output bytes.
 */
#include "server/internal/json/utf8.h"

namespace morvella::json {

size_t WellFormedLength(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  // The second byte's range depends on the lead byte; that is what rules out overlongs,
  // surrogates and code points past U+10FFFF.
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c == 0xE0) {
    n = 3;
    // E0 9F BF would be U+07FF, which fits two bytes; from A0 on, the value needs three.
    lo = 0xA0;
  } else if (c == 0xED) {
    n = 3;
    hi = 0x9F;
  } else if (c >= 0xE1 && c <= 0xEF) {
    n = 3;
  } else if (c == 0xF0) {
    n = 4;
    lo = 0x90;
  } else if (c == 0xF4) {
    n = 4;
    hi = 0x8F;
  } else if (c >= 0xF1 && c <= 0xF3) {
    n = 4;
  } else {
    // Continuation bytes, C0, C1 and F5 upwards can't lead a sequence.
    return 0;
  }
  // The length test comes first, so a sequence cut short by the text's end returns 0 before its
  // second byte is read.
  if (s.size() - i < n || byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

char* PutRune(char* out, char32_t r) {
  const auto put = [&](char32_t bits) { *out++ = static_cast<char>(bits); };
  if (r < 0x80) {
    put(r);
  } else if (r < 0x800) {
    put(0xC0 | (r >> 6));
    put(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    put(0xE0 | (r >> 12));
    put(0x80 | ((r >> 6) & 0x3F));
    put(0x80 | (r & 0x3F));
  } else {
    // For example, U+1F600 becomes F0 9F 98 80.
    put(0xF0 | (r >> 18));
    put(0x80 | ((r >> 12) & 0x3F));
    put(0x80 | ((r >> 6) & 0x3F));
    put(0x80 | (r & 0x3F));
  }
  return out;
}

}  // namespace morvella::json
