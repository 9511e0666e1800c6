#pragma once

#include <string_view>

#include "library/errors/error.h"
#include "server/internal/json/value.h"

namespace morvella::json {

// Containers may nest this deep and no deeper.
inline constexpr size_t maxDepth = 10000;

// Parses `text`, which must be exactly one JSON value with only white space around it, into
// `doc`, which then refers to `text`. Strings are checked but not decoded: Document::Text does that
// for the ones read.
Error Parse(std::string_view text, Document& doc);

}  // namespace morvella::json
