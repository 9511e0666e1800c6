#pragma once

// The lexer's tokens for the structure pass. The lexer stops for good at a byte it does not
// take (an ILLEGAL token, returned again and again); the pass reads on after it with a fresh
// lexer over the rest of the text, whose places this translates back into the whole text's.

#include <cstddef>
#include <string_view>

#include "library/lexer/lexer.h"
#include "library/structure/structure.h"
#include "library/token/token.h"

namespace morvella::structure {

class Tokens {
 public:
  explicit Tokens(std::string_view text) : text(text), lexer(text) {}

  token::Token Next() {
    token::Token tok = lexer.NextToken();
    if (base != 0) shift(tok.Pos);
    return tok;
  }
  // Index in the text just past the last token returned; it may pass the text's end.
  size_t Offset() const { return base + lexer.Offset(); }
  // Reads on after the byte at index `at`, at place `where`, in HTML mode.
  void RestartAfter(size_t at, Point where);

 private:
  // Places in the text after `base`, as the lexer counts them, into the whole text's.
  void shift(token::Position& p) const;

  std::string_view text;
  lexer::Lexer lexer;
  size_t base = 0;  // where the lexer's text begins in the whole text
  Point basePoint;  // and the place of that byte
};

}  // namespace morvella::structure
