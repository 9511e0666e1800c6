#include "library/structure/tokens.h"

namespace morvella::structure {

void Tokens::shift(token::Position& p) const {
  // The lexer's first line is the rest of the line that the whole text's byte `base` is on.
  if (p.StartLine == 0) p.StartCol += basePoint.Col;
  if (p.EndLine == 0) p.EndCol += basePoint.Col;
  p.StartLine += basePoint.Line;
  p.EndLine += basePoint.Line;
}

void Tokens::RestartAfter(size_t at, Point where) {
  base = at + 1;
  basePoint = Point{where.Line, where.Col + 1};  // an ILLEGAL byte is never a newline
  lexer = lexer::Lexer(text.substr(base));
}

}  // namespace morvella::structure
