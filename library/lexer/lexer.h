#pragma once

#include <cstdint>
#include <string_view>

#include "library/token/token.h"

namespace morvella::lexer {

// Turns a template's text into tokens, one per NextToken call. It never fails: a byte that no
// rule accepts becomes an ILLEGAL token. The lexer views `input`; the caller keeps it alive.
class Lexer {
 public:
  explicit Lexer(std::string_view input);

  token::Token NextToken();

 private:
  // Implementation: fields and primitives as the lexer's design gives them.
};

}  // namespace morvella::lexer
