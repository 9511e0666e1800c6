#include "server/internal/json/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "library/kernels/json_strings.h"
#include "server/internal/json/utf8.h"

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

// The kernel stops a plain run at exactly the bytes that are not written as themselves.
static_assert([] {
  for (int c = 0; c < 256; ++c) {
    if ((escapes[c].size != 1) != kernels::isJSONWriteStop(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}());

using kernels::jsonWriteBlock;

// A byte's output is at most 6 bytes, so a block's output, with the copy that runs past its end,
// and the closing quote need no more room than this.
constexpr size_t room = jsonWriteBlock * 6 + jsonWriteBlock;

// Where the writer goes on in its input and its output.
struct Cursors {
  size_t in;
  char* out;
};

// Writes the character beyond ASCII that starts at s[i] to `o`: as itself, U+2028 and U+2029 as
// escapes, and each byte of ill-formed UTF-8 as \ufffd.
Cursors putSequence(std::string_view s, size_t i, char* o) {
  const size_t len = WellFormedLength(s, i);
  if (len == 0) {
    std::memcpy(o, "\\ufffd", 6);
    return {i + 1, o + 6};
  }
  if (len == 3 && s.substr(i, 2) == "\xE2\x80" &&
      (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
    std::memcpy(o, s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029", 6);
    return {i + 3, o + 6};
  }
  std::memcpy(o, s.data() + i, len);
  return {i + len, o + len};
}

// Writes the `size` bytes of `s` from `i` on (at most a block), read at `src`, which has a block
// more after them to copy from. Plain runs are copied a block at a time whatever their length:
// later writes overwrite what a copy wrote past the run. A character beyond ASCII ends the block
// early, as it may run past it. Inline in both of AppendString's loops: a call per block costs the
// writer a quarter more.
inline Cursors putBlock(std::string_view s, size_t i, const unsigned char* src, size_t size,
                        char* o) {
  const size_t start = i;
  for (uint32_t stops = kernels::jsonWriteStops(src) & ((uint32_t{1} << size) - 1); stops != 0;
       stops &= stops - 1) {
    const size_t at = start + static_cast<size_t>(std::countr_zero(stops));
    std::memcpy(o, src + (i - start), jsonWriteBlock);
    o += at - i;
    i = at;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) return putSequence(s, i, o);
    static_assert(sizeof(Escape) == 8);
    std::memcpy(o, &escapes[c], sizeof(Escape));
    o += escapes[c].size;
    ++i;
  }
  std::memcpy(o, src + (i - start), jsonWriteBlock);
  return {start + size, o + (start + size - i)};
}

}  // namespace

// The output is built in a buffer on the stack and appended a chunk at a time, so `out` is never
// zero-filled ahead of the writes.
void AppendString(std::string& out, std::string_view s) {
  static constexpr size_t chunk = 1024;
  char buf[chunk + room];
  // Takes `o` as an argument, not by reference, so that the writes through it cannot touch it.
  const auto flushFull = [&](char* o) {
    if (o - buf < static_cast<ptrdiff_t>(chunk)) return o;
    out.append(buf, static_cast<size_t>(o - buf));
    return buf;
  };
  const auto* in = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  Cursors at{0, buf};
  *at.out++ = '"';
  // Read in place while a copy from anywhere in the block still lies in `s`.
  while (n - at.in >= 2 * jsonWriteBlock) {
    at = putBlock(s, at.in, in + at.in, jsonWriteBlock, flushFull(at.out));
  }
  // The last bytes are read from a copy, which has room for the copies past them.
  unsigned char staged[2 * jsonWriteBlock] = {};
  while (at.in < n) {
    std::memcpy(staged, in + at.in, n - at.in);
    at = putBlock(s, at.in, staged, std::min(jsonWriteBlock, n - at.in), flushFull(at.out));
  }
  *at.out++ = '"';
  out.append(buf, static_cast<size_t>(at.out - buf));
}

}  // namespace morvella::json
