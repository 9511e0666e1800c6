#pragma once

#include <span>
#include <string_view>

#include "library/errors/error.h"
#include "server/internal/json/value.h"

namespace morvella::json {

// Containers may nest this deep and no deeper.
inline constexpr size_t maxDepth = 10000;

// Parses `text`, which must be exactly one JSON value with only white space around it, into
// `doc`, which then refers to `text`. A string with escapes or bytes beyond ASCII is decoded as it
// is checked, in one pass, and Document::Text hands that text to the field that reads it.
Error Parse(std::string_view text, Document& doc);

// Parses `text` as Parse does, decoding each string with escapes or bytes beyond ASCII over its
// own literal where its text fits there (it does but for U+FFFD in place of ill-formed bytes), so
// that a document's text needs no room of its own: Document::View finds it in `text`.
Error ParseInPlace(std::span<char> text, Document& doc);

}  // namespace morvella::json
