#include "server/rpc/rpc.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace morvella::rpc {
namespace {

// Parses an optional sign and one or more decimal digits that fit in a signed 64-bit integer.
Error parseLength(std::string_view text, int64_t& out) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return Errorf("invalid content length \"%s\"", text);
  // Accumulate as a negative number so that the most negative value fits too.
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return Errorf("invalid content length \"%s\"", text);
    int digit = c - '0';
    if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
      return Errorf("content length out of range \"%s\"", text);
    }
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == std::numeric_limits<int64_t>::min()) {
      return Errorf("content length out of range \"%s\"", text);
    }
    value = -value;
  }
  out = value;
  return {};
}

char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The header line that gives the length: the one labelled "Content-Length:" in any letter case,
// or the first line when none is.
std::string_view lengthLine(std::string_view header) {
  static constexpr std::string_view label = "content-length:";
  const std::string_view first = header.substr(0, header.find("\r\n"));
  for (std::string_view rest = header;;) {
    const size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (line.size() >= label.size() &&
        std::equal(label.begin(), label.end(), line.begin(),
                   [](char want, char c) { return want == toLower(c); })) {
      return line;
    }
    if (end == std::string_view::npos) return first;
    rest.remove_prefix(end + 2);
  }
}

}  // namespace

Header ReadHeader(std::string_view data, size_t from) {
  Header h;
  size_t sep = data.find(contentSeparator, from);
  if (sep == std::string_view::npos) return h;
  h.found = true;
  h.headerLen = sep;
  const std::string_view line = lengthLine(data.substr(0, sep));
  if (line.size() < headerLabelLen) {
    h.err = Errorf("malformed header: shorter than its label");
    return h;
  }
  if ((h.err = parseLength(line.substr(headerLabelLen), h.length))) return h;
  if (h.length < 0) h.err = Errorf("malformed header: negative content length %d", h.length);
  return h;
}

DecodedMessage DecodeMessage(std::span<char> body) {
  DecodedMessage m;
  if (!(m.err = json::ParseInPlace(body, m.parsed))) m.err = ReadEnvelope(m.parsed, m.envelope);
  return m;
}

void AppendHeader(std::string& out, size_t bodySize) {
  char digits[24];
  out.reserve(out.size() + 44 + bodySize);
  out += "Content-Length: ";
  out.append(digits, std::to_chars(digits, digits + sizeof digits, bodySize).ptr);
  out += contentSeparator;
}

}  // namespace morvella::rpc
