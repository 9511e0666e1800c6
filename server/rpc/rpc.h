#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/errors/error.h"
#include "server/internal/json/json.h"

namespace morvella::rpc {

inline constexpr std::string_view contentSeparator = "\r\n\r\n";
// The header's label ("Content-Length: ") is skipped unread: only the number after it counts.
inline constexpr size_t headerLabelLen = 16;

// The header at the front of a frame, once its separator has arrived.
struct Header {
  bool found = false;    // the separator is there
  size_t headerLen = 0;  // bytes ahead of the separator
  int64_t length = 0;    // the body's length
  Error err;             // set when the header is malformed
};

// Reads the header at the front of `data`, looking for the separator from `from` on: a caller
// that searched the bytes before `from` already need not search them again.
Header ReadHeader(std::string_view data, size_t from = 0);

struct SplitResult {
  size_t advance = 0;      // bytes to consume
  std::string_view token;  // the whole frame, or empty when none is complete yet
  Error err;
};

// Finds the first frame in `data`. No token and no error asks for more input. `atEOF` is not
// looked at: a frame is complete or it is not.
SplitResult Split(std::string_view data, bool atEOF);

struct DecodedMessage {
  std::string method;
  std::string_view body;
  // The body as parsed to find the method: its record is read from this, not parsed again (a
  // document's text is a 60 KB string to check).
  json::Document parsed;
  Error err;
};

// Reads the method and the body out of one whole frame.
DecodedMessage DecodeMessage(std::string_view msg);

// The frame around `body`: its header and the body.
std::string Frame(std::string_view body);

// The complete frame for a response record, built as one string.
template <class T>
std::string EncodeMessage(const T& msg) {
  return Frame(json::Encode(msg));
}

}  // namespace morvella::rpc
