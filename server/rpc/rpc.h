#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "library/errors/error.h"
#include "server/internal/json/json.h"
#include "server/rpc/envelope.h"

namespace morvella::rpc {

inline constexpr std::string_view contentSeparator = "\r\n\r\n";
// The length line's label ("Content-Length: ") is skipped unread: only the number after it counts.
inline constexpr size_t headerLabelLen = 16;
// The largest body read. Templates of a few megabytes are real pages; the limit keeps the memory
// an editor's input can take bounded.
inline constexpr uint64_t maxBodySize = 16 * 1024 * 1024;
// Input that holds no separator within this many bytes is no frame at all.
inline constexpr size_t maxHeaderSize = 65536;

// The header at the front of a frame, once its separator has arrived.
struct Header {
  bool found = false;    // the separator is there
  size_t headerLen = 0;  // bytes ahead of the separator
  int64_t length = 0;    // the body's length
  Error err;             // set when the header is malformed
};

// Reads the header at the front of `data`, looking for the separator from `from` on: a caller
// that searched the bytes before `from` already need not search them again. The header's lines
// are split at CRLF; the one labelled "Content-Length:" in any letter case gives the length, or,
// with no such line, the first one. Other lines (a content type) are ignored.
Header ReadHeader(std::string_view data, size_t from = 0);

struct DecodedMessage {
  Envelope envelope;
  // The body as parsed to find the method: its record is read from this, not parsed again (a
  // document's text is a large string to check).
  json::Document parsed;
  Error err;
};

// Reads the envelope of one frame's body. The body's strings are decoded in place, so that a
// document's text needs no room of its own: the parse views the body, which must outlive it.
DecodedMessage DecodeMessage(std::span<char> body);

// Appends the header of a frame whose body is `bodySize` bytes to `out`, with its separator.
void AppendHeader(std::string& out, size_t bodySize);

}  // namespace morvella::rpc
