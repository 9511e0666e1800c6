#pragma once

#include <string_view>

#include "library/token/token.h"

namespace morvella::lsp::completions {

// What a directive's snippet holds after its name, in the snippet syntax of the protocol
// ("${1:item}" a place to fill), and whether a body and an @end follow it: the form the
// directive's document shows first.
struct Snippet {
  std::string_view Arguments;  // empty for a directive that takes none
  bool OpensBlock = false;
};

Snippet SnippetOf(token::TokenType directive);

}  // namespace morvella::lsp::completions
