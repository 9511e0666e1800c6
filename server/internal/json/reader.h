#pragma once

#include <string_view>

#include "library/errors/error.h"
#include "server/internal/json/value.h"

namespace morvella::json {

// Containers may nest this deep and no deeper.
inline constexpr size_t maxDepth = 10000;

// Parses `text`, which must be exactly one JSON value with only white space around it, into
// `doc`, which then refers to `text`. Strings come out decoded: escapes resolved, surrogate pairs
// joined, and each byte of ill-formed UTF-8 and each unpaired surrogate replaced by U+FFFD.
Error Parse(std::string_view text, Document& doc);

}  // namespace morvella::json
