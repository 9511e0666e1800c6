#include "server/rpc/rpc.h"

#include <cstdint>
#include <limits>

#include "server/rpc/base_message.h"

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

}  // namespace

Header ReadHeader(std::string_view data, size_t from) {
  Header h;
  size_t sep = data.find(contentSeparator, from);
  if (sep == std::string_view::npos) return h;
  h.found = true;
  h.headerLen = sep;
  if (sep < headerLabelLen) {
    h.err = Errorf("malformed header: shorter than its label");
    return h;
  }
  if ((h.err = parseLength(data.substr(headerLabelLen, sep - headerLabelLen), h.length))) return h;
  if (h.length < 0) h.err = Errorf("malformed header: negative content length %d", h.length);
  return h;
}

SplitResult Split(std::string_view data, bool /*atEOF*/) {
  SplitResult r;
  Header h = ReadHeader(data);
  if (!h.found) return r;
  if (h.err) {
    r.err = h.err;
    return r;
  }
  size_t bodyStart = h.headerLen + contentSeparator.size();
  if (static_cast<uint64_t>(h.length) > data.size() - bodyStart) return r;
  r.advance = bodyStart + static_cast<size_t>(h.length);
  r.token = data.substr(0, r.advance);
  return r;
}

DecodedMessage DecodeMessage(std::string_view msg) {
  DecodedMessage m;
  Header h = ReadHeader(msg);
  if (!h.found) {
    m.err = Errorf("Did not find a separator");
    return m;
  }
  if (h.err) {
    m.err = h.err;
    return m;
  }
  // Split only hands over whole frames; a short one is read as far as it goes.
  std::string_view body = msg.substr(h.headerLen + contentSeparator.size());
  if (static_cast<uint64_t>(h.length) < body.size()) body = body.substr(0, h.length);
  BaseMessage base;
  if ((m.err = json::Parse(body, m.parsed)) || (m.err = json::Read(m.parsed, base))) return m;
  m.method = std::move(base.Method);
  m.body = body;
  return m;
}

std::string Frame(std::string_view body) {
  std::string frame = "Content-Length: ";
  frame.reserve(frame.size() + 24 + body.size());
  frame += std::to_string(body.size());
  frame += contentSeparator;
  frame += body;
  return frame;
}

}  // namespace morvella::rpc
