#include "library/lexer/lexer.h"
#include "library/lexer/tables.h"
#include "library/lexer/utils.h"

namespace morvella::lexer {

using token::Token;
using token::TokenType;

// Whether a directive name begins at the current "@", and whether a backslash before it escapes
// it. Only the bytes from the "@" on count, so "@iframe" begins "@if".
std::pair<bool, bool> Lexer::isDirectiveToken() const {
  if (ch != '@') return {false, false};
  const size_t start = pos;
  const auto longestDir = static_cast<size_t>(token::LongestDirective());
  for (size_t i = 1; i <= longestDir; i++) {
    if (input.size() - start < i) return {false, false};
    if (token::LookupDirective(input.substr(start, i)) == token::ILLEGAL) continue;
    if (prevChar() == '\\') return {false, true};
    return {true, false};
  }
  return {false, false};
}

// Reads the shortest directive name from the "@", or the longer one of the three pairs that
// share a prefix ("@else"/"@elseif", "@break"/"@breakIf", "@continue"/"@continueIf").
// The name is read on a local index and the lexer moves over it once; it holds no newline.
std::pair<TokenType, std::string_view> Lexer::readDirective() {
  const size_t start = pos;
  TokenType tok = token::ILLEGAL;
  tokenBegins();
  size_t end = pos;
  while (isLetterWord(byteAt(end))) {
    end++;
    tok = token::LookupDirective(input.substr(start, end - start));
    if (tok != token::ILLEGAL && !isPotentiallyLong(tok, end)) break;
  }
  moveTo(end, here());  // the "@" at least was read
  return {tok, input.substr(start, end - start)};
}

// Whether the name just read, which ends before byte `next`, is the start of a longer one; the
// case of the letters is exact.
bool Lexer::isPotentiallyLong(TokenType tok, size_t next) const {
  switch (tok) {
    case token::ELSE:
      return byteAt(next) == 'i' && byteAt(next + 1) == 'f';
    case token::BREAK:
    case token::CONTINUE:
      return byteAt(next) == 'I' && byteAt(next + 1) == 'f';
    default:
      return false;
  }
}

// The directive token; it also sets the mode for what follows: code mode for the argument list,
// or HTML mode for a directive that takes none.
Token Lexer::directiveToken() {
  if (ch != '@') return illegalToken();
  const auto [tok, keyword] = readDirective();
  if (tok == token::ILLEGAL) return illegalToken();
  const bool hasOptionalParens = contains(tokensWithOptionalParens, tok) && ch == '(';
  const bool hasNoParens = contains(tokensWithoutParens, tok);
  isDirective = hasOptionalParens || !hasNoParens;
  isHTML = !isDirective;
  return newToken(tok, keyword);
}

}  // namespace morvella::lexer
