#include "library/lexer/lexer.h"
#include "library/lexer/tables.h"
#include "library/lexer/utils.h"

namespace morvella::lexer {

using token::Token;
using token::TokenType;

// Length of the shortest directive name that begins at the current byte, or 0 when none does.
// Only the bytes from the "@" on count, so "@iframe" begins "@if".
size_t Lexer::directiveLength() const {
  if (ch != '@') return 0;
  const auto longestDir = static_cast<size_t>(token::LongestDirective());
  for (size_t i = 1; i <= longestDir && i <= input.size() - pos; i++) {
    if (token::LookupDirective(input.substr(pos, i)) != token::ILLEGAL) return i;
  }
  return 0;
}

// Reads the shortest directive name from the "@", `shortest` bytes long, or the longer one of
// the three pairs that share a prefix ("@else"/"@elseif", "@break"/"@breakIf",
// "@continue"/"@continueIf"). The name is read on a local index and the lexer moves over it
// once.
std::pair<TokenType, std::string_view> Lexer::readDirective(size_t shortest) {
  const size_t start = pos;
  TokenType tok = token::ILLEGAL;
  tokenBegins();
  size_t end = pos;
  while (isLetterWord(byteAt(end))) {
    end++;
    // No shorter prefix is a directive name, so it need not be looked up.
    if (end - start < shortest) continue;
    tok = token::LookupDirective(input.substr(start, end - start));
    if (tok != token::ILLEGAL && !isPotentiallyLong(tok, end)) break;
  }
  moveOnLine(end);  // the "@" at least was read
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

// The directive token at an "@" where a name of `shortest` bytes begins; it also sets the mode
// for what follows: code mode for the argument list, or HTML mode for a directive that takes none.
Token Lexer::directiveToken(size_t shortest) {
  const auto [tok, keyword] = readDirective(shortest);
  if (tok == token::ILLEGAL) return illegalToken();
  const bool hasOptionalParens = contains(tokensWithOptionalParens, tok) && ch == '(';
  const bool hasNoParens = contains(tokensWithoutParens, tok);
  isDirective = hasOptionalParens || !hasNoParens;
  isHTML = !isDirective;
  return newToken(tok, keyword);
}

}  // namespace morvella::lexer
