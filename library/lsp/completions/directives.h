#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "library/errors/error.h"
#include "library/lsp/meta.h"
#include "library/token/token.h"

namespace morvella::lsp::completions {

// Views into the program's constant tables, so they stay valid and cost nothing to hand over.
struct Completion {
  std::string_view Label;          // "@breakIf"
  std::string_view Insert;         // "breakIf"
  std::string_view Documentation;  // the directive's Markdown document
  token::TokenType Type{};
};

// Every directive that has a document in `locale`, in no defined order. Any failure other than
// a missing document ends the call with no entries.
std::pair<std::vector<Completion>, Error> GetDirectives(Locale locale);

}  // namespace morvella::lsp::completions
