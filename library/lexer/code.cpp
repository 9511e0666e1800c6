#include "library/lexer/lexer.h"
#include "library/lexer/tables.h"
#include "library/lexer/utils.h"

namespace morvella::lexer {

using token::Token;

// One token per call in code mode, after NextToken has skipped the whitespace and any comment.
// "{{" and a "}}" that closes the expression are tokens of their own here too.
Token Lexer::codeModeToken() {
  switch (codeStart(ch)) {
    case CodeStart::End:
      tokenBegins();
      return newToken(token::EOF_, std::string_view());
    case CodeStart::Simple:
      return fixedToken(lookupSimpleToken(ch), input.substr(pos, 1));
    case CodeStart::LeftBrace:
      return peekChar() == '{' ? bracesToken(token::LBRACES, "{{") : leftBraceToken();
    case CodeStart::RightBrace:
      if (peekChar() == '}' && countCurlyBraces == 0) return bracesToken(token::RBRACES, "}}");
      return rightBraceToken();
    case CodeStart::LeftParen:
      return leftParenthesesToken();
    case CodeStart::RightParen:
      return rightParenthesesToken();
    case CodeStart::Quote: {
      const std::string_view literal = readString();
      return newToken(token::STR, literal);
    }
    case CodeStart::Operator:
      return operatorToken();
    case CodeStart::Identifier:
      return identifierToken();
    case CodeStart::Number:
      return numberToken();
    case CodeStart::Illegal:
      break;
  }
  return illegalToken();
}

// A token of fixed text starting at the current byte. `literal` must not view `ch`, which the
// move changes.
Token Lexer::fixedToken(token::TokenType type, std::string_view literal) {
  tokenBegins();
  moveOnLine(pos + literal.size());  // operators and punctuation hold no newline
  return newToken(type, literal);
}

// The brace counter keeps a "}}" that closes object literals from ending the expression.
Token Lexer::leftBraceToken() {
  countCurlyBraces++;
  return fixedToken(token::LBRACE, "{");
}

Token Lexer::rightBraceToken() {
  countCurlyBraces--;
  return fixedToken(token::RBRACE, "}");
}

// Parentheses count only inside a directive's argument list.
Token Lexer::leftParenthesesToken() {
  if (isDirective) countDirectiveParentheses++;
  return fixedToken(token::LPAREN, "(");
}

// The ")" that brings the count back to zero ends the argument list.
Token Lexer::rightParenthesesToken() {
  if (isDirective) countDirectiveParentheses--;
  if (isDirective && countDirectiveParentheses == 0) {
    isHTML = true;
    isDirective = false;
  }
  return fixedToken(token::RPAREN, ")");
}

// A two-byte operator takes the next byte only; a longer run is cut from the left.
Token Lexer::operatorToken() {
  const char next = peekChar();
  switch (ch) {
    case '<':
      return next == '=' ? fixedToken(token::LTHAN_EQ, "<=") : fixedToken(token::LTHAN, "<");
    case '>':
      return next == '=' ? fixedToken(token::GTHAN_EQ, ">=") : fixedToken(token::GTHAN, ">");
    case '!':
      return next == '=' ? fixedToken(token::NOT_EQ, "!=") : fixedToken(token::NOT, "!");
    case '-':
      return next == '-' ? fixedToken(token::DEC, "--") : fixedToken(token::SUB, "-");
    case '+':
      return next == '+' ? fixedToken(token::INC, "++") : fixedToken(token::ADD, "+");
    default:  // "="
      return next == '=' ? fixedToken(token::EQ, "==") : fixedToken(token::ASSIGN, "=");
  }
}

Token Lexer::identifierToken() {
  const std::string_view ident = readIdentifier();
  return newToken(token::LookupIdent(ident), ident);
}

Token Lexer::numberToken() {
  const auto [number, isInt] = readNumber();
  return newToken(isInt ? token::INT : token::FLOAT, number);
}

// Letters, digits and "_". The scan runs ahead and the lexer moves once, with no line to count.
std::string_view Lexer::readIdentifier() {
  const size_t start = pos;
  tokenBegins();
  size_t end = pos + 1;  // the first byte is a letter or "_"
  while (isIdentifierByte(byteAt(end))) end++;
  moveOnLine(end);
  return input.substr(start, end - start);
}

// Digits, with every "." that a digit follows; no sign or exponent. Moves once, as above.
std::pair<std::string_view, bool> Lexer::readNumber() {
  const size_t start = pos;
  tokenBegins();
  bool isInt = true;
  size_t end = pos + 1;  // the first byte is a digit
  for (;; end++) {
    if (isNumber(byteAt(end))) continue;
    if (byteAt(end) != '.' || !isNumber(byteAt(end + 1))) break;
    isInt = false;
  }
  moveOnLine(end);
  return {input.substr(start, end - start), isInt};
}

// A quote closes the string unless a backslash stands right before it. Only the escape of the
// string's own quote is undone, and only then is the literal built apart from the input. An
// unclosed string runs to the end, or to a byte 0, and the read past its closing quote happens
// all the same. The scan runs ahead; the lexer moves once.
std::string_view Lexer::readString() {
  const char quote = ch;
  tokenBegins();
  readChar();
  if (ch == quote) {
    readChar();
    return {};
  }
  const size_t start = pos;
  size_t end = start;  // the closing quote, or the byte 0 or end that stopped the scan
  for (;;) {
    const char prev = byteAt(end);
    if (prev == 0) break;
    end++;
    if (byteAt(end) == quote && prev != '\\') break;
  }
  const std::string_view raw = input.substr(start, end - start);
  advanceTo(end + 1);

  const char escape[] = {'\\', quote};
  if (raw.find(std::string_view(escape, 2)) == std::string_view::npos) return raw;
  std::string literal;
  literal.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == quote) continue;
    literal.push_back(raw[i]);
  }
  return keep(std::move(literal));
}

}  // namespace morvella::lexer
