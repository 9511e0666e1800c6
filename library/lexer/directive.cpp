#include "library/lexer/lexer.h"
#include "library/lexer/tables.h"

namespace morvella::lexer {

using token::Token;

// The directive token for `dir`, whose name begins at the current "@". The name is the shortest
// one there, or the longer of "@else"/"@elseif", "@break"/"@breakIf" and "@continue"/"@continueIf"
// when its "if" follows; token::DirectiveAt gives exactly that. The token also sets the mode for
// what follows: code mode for the argument list, or HTML mode for a directive that takes none.
Token Lexer::directiveToken(const token::Directive& dir) {
  const Token tok = onLineToken(dir.Type, pos + dir.Text.size());  // a name is letters only
  const bool hasOptionalParens = contains(tokensWithOptionalParens, dir.Type) && current() == '(';
  const bool hasNoParens = contains(tokensWithoutParens, dir.Type);
  isDirective = hasOptionalParens || !hasNoParens;
  isHTML = !isDirective;
  return tok;
}

}  // namespace morvella::lexer
