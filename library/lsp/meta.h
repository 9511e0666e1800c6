#pragma once

#include <string_view>
#include <utility>

#include "library/errors/error.h"
#include "library/token/token.h"

namespace morvella::lsp {

// Names the language of the metadata documents; "en" is the only valid one.
using Locale = std::string_view;

inline constexpr std::string_view ErrInvalidLocale = "invalid locale: %s";
inline constexpr std::string_view ErrNoMetadataFound = "no metadata found for token: %v";

// The Markdown document of a directive kind, compiled into the program. On failure the text is
// empty and the error is built from one of the formats above, or from "failed to read file %s: %w".
std::pair<std::string_view, Error> GetTokenMeta(token::TokenType tok, Locale locale);

}  // namespace morvella::lsp
