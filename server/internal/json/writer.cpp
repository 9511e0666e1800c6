#include "server/internal/json/writer.h"

#include <array>

#include "server/internal/json/utf8.h"

namespace morvella::json {
namespace {

// The escape for an ASCII byte, or an empty view when it is written as itself.
std::string_view asciiEscape(unsigned char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '<':
      return "\\u003c";
    case '>':
      return "\\u003e";
    case '&':
      return "\\u0026";
    default:
      return {};
  }
}

// Bytes that are written as they are: printable ASCII other than the quote, the backslash and
// the three HTML-sensitive characters. Most of a Markdown document is such a run.
constexpr std::array<bool, 256> plainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) plain[c] = false;
  return plain;
}();

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  size_t copied = 0;  // bytes of `s` already in `out`, escaped or not
  const auto put = [&](size_t at, size_t width, std::string_view escaped) {
    out.append(s, copied, at - copied);
    out += escaped;
    copied = at + width;
  };
  for (size_t i = 0; i < s.size();) {
    while (i < s.size() && plainBytes[static_cast<unsigned char>(s[i])]) ++i;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t n = WellFormedLength(s, i);
      if (n == 0) {
        put(i, 1, "\\ufffd");
        i += 1;
        continue;
      }
      if (s.substr(i, 3) == "\xE2\x80\xA8") put(i, 3, "\\u2028");
      if (s.substr(i, 3) == "\xE2\x80\xA9") put(i, 3, "\\u2029");
      i += n;
      continue;
    }
    if (std::string_view e = asciiEscape(c); !e.empty()) {
      put(i, 1, e);
    } else if (c < 0x20) {
      const char control[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      put(i, 1, {control, sizeof control});
    }
    i += 1;
  }
  out.append(s, copied);
  out += '"';
}

}  // namespace morvella::json
