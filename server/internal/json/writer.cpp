#include "server/internal/json/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "server/internal/json/utf8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace morvella::json {
namespace {

// What an ASCII byte is written as: itself or its escape. Entries are padded to 8 bytes so an
// escape is stored with one fixed-size copy; `size` is 0 for bytes beyond ASCII.
struct Escape {
  char text[7];
  uint8_t size;
};

constexpr std::array<Escape, 256> escapes = [] {
  constexpr char hex[] = "0123456789abcdef";
  std::array<Escape, 256> table{};
  const auto set = [&](unsigned char c, std::string_view text) {
    for (size_t k = 0; k < text.size(); ++k) table[c].text[k] = text[k];
    table[c].size = static_cast<uint8_t>(text.size());
  };
  for (int c = 0; c < 0x80; ++c) {
    const char self[] = {static_cast<char>(c)};
    set(static_cast<unsigned char>(c), {self, 1});
  }
  for (int c = 0; c < 0x20; ++c) {
    const char control[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
    set(static_cast<unsigned char>(c), {control, sizeof control});
  }
  set('"', "\\\"");
  set('\\', "\\\\");
  set('\b', "\\b");
  set('\f', "\\f");
  set('\n', "\\n");
  set('\r', "\\r");
  set('\t', "\\t");
  set('<', "\\u003c");
  set('>', "\\u003e");
  set('&', "\\u0026");
  return table;
}();

// Input is scanned a block at a time. A byte's output is at most 6 bytes, so a block's output, with
// the copy that runs past its end, and the closing quote need no more room than this.
constexpr size_t block = 16;
constexpr size_t room = block * 6 + block;

// The stop bytes of the 16 at `p`, a bit per byte, the first byte lowest. A byte stops a plain run
// when it is not written as itself, or may not be (beyond ASCII).
uint32_t stopMask(const unsigned char* p) {
#ifdef __SSE2__
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto eq = [&](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  // Signed, bytes beyond ASCII are negative: one compare finds them and the controls.
  const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  // '"' and '&' differ only in bit 2, '<' and '>' only in bit 1.
  const __m128i quoteAmp = eq(_mm_or_si128(v, _mm_set1_epi8(4)), '&');
  const __m128i angle = eq(_mm_or_si128(v, _mm_set1_epi8(2)), '>');
  const __m128i any = _mm_or_si128(_mm_or_si128(low, eq(v, '\\')), _mm_or_si128(quoteAmp, angle));
  return static_cast<uint32_t>(_mm_movemask_epi8(any));
#else
  uint32_t mask = 0;
  for (size_t k = 0; k < block; ++k) mask |= uint32_t{escapes[p[k]].size != 1} << k;
  return mask;
#endif
}

}  // namespace

// The output is built in a buffer on the stack and appended a chunk at a time, so `out` is never
// zero-filled ahead of the writes. Plain runs are copied 16 bytes at a time whatever their length:
// the room kept past a chunk takes what a copy writes beyond the run, and later writes overwrite
// it.
void AppendString(std::string& out, std::string_view s) {
  static constexpr size_t chunk = 1024;
  static constexpr char fffd[8] = "\\ufffd";
  char p[chunk + room];
  size_t w = 0;
  size_t i = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  // The byte at in[i], beyond ASCII, and the rest of its UTF-8 sequence.
  const auto putSequence = [&] {
    const size_t len = WellFormedLength(s, i);
    if (len == 0) {
      std::memcpy(p + w, fffd, 8);
      w += 6;
      ++i;
      return;
    }
    if (len == 3 && in[i] == 0xE2 && in[i + 1] == 0x80 && (in[i + 2] & 0xFE) == 0xA8) {
      std::memcpy(p + w, in[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
      w += 6;
    } else {
      for (size_t k = 0; k < len; ++k) p[w++] = static_cast<char>(in[i + k]);
    }
    i += len;
  };
  // The next `size` bytes of `s` (at most a block), read at `src`, which has a block more after
  // them to copy from. A sequence beyond ASCII ends the block early: it may run past it.
  const auto putBlock = [&](const unsigned char* src, size_t size) {
    const size_t start = i;
    uint32_t mask = stopMask(src) & ((uint32_t{1} << size) - 1);
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = start + static_cast<size_t>(std::countr_zero(mask));
      std::memcpy(p + w, src + (i - start), block);
      w += at - i;
      i = at;
      if (in[i] >= 0x80) {
        putSequence();
        return;
      }
      static_assert(sizeof(Escape) == 8);
      std::memcpy(p + w, &escapes[in[i]], sizeof(Escape));
      w += escapes[in[i]].size;
      ++i;
    }
    std::memcpy(p + w, src + (i - start), block);
    w += start + size - i;
    i = start + size;
  };
  const auto flushFull = [&] {
    if (w < chunk) return;
    out.append(p, w);
    w = 0;
  };

  p[w++] = '"';
  // Read in place while a copy from anywhere in the block still lies in `s`.
  while (n - i >= 2 * block) {
    flushFull();
    putBlock(in + i, block);
  }
  // The last bytes are read from a copy, which has room for the copies past them.
  unsigned char staged[2 * block] = {};
  while (i < n) {
    flushFull();
    std::memcpy(staged, in + i, n - i);
    putBlock(staged, std::min(block, n - i));
  }
  p[w++] = '"';
  out.append(p, w);
}

}  // namespace morvella::json
