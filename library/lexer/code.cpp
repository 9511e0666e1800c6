#include "library/lexer/lexer.h"
#include "library/lexer/tables.h"
#include "library/lexer/utils.h"

namespace morvella::lexer {

using token::Token;

// One token per call in code mode. NextToken has already dealt with whitespace, the end, "{{"
// and a "}}" that closes the expression.
Token Lexer::embeddedCodeToken() {
  if (const token::TokenType simple = lookupSimpleToken(ch); simple != token::ILLEGAL) {
    return fixedToken(simple, std::string_view(&ch, 1));
  }
  switch (ch) {
    case '{':
      return leftBraceToken();
    case '}':
      return rightBraceToken();
    case '(':
      return leftParenthesesToken();
    case ')':
      return rightParenthesesToken();
    case '"':
    case '\'':
      return newToken(token::STR, readString());
    // A two-byte operator takes the next byte only; a longer run is cut from the left.
    case '<':
      return peekChar() == '=' ? fixedToken(token::LTHAN_EQ, "<=") : fixedToken(token::LTHAN, "<");
    case '>':
      return peekChar() == '=' ? fixedToken(token::GTHAN_EQ, ">=") : fixedToken(token::GTHAN, ">");
    case '!':
      return peekChar() == '=' ? fixedToken(token::NOT_EQ, "!=") : fixedToken(token::NOT, "!");
    case '-':
      return peekChar() == '-' ? fixedToken(token::DEC, "--") : fixedToken(token::SUB, "-");
    case '+':
      return peekChar() == '+' ? incrementToken() : addToken();
    case '=':
      return peekChar() == '=' ? equalToken() : assignToken();
    default:
      break;
  }
  if (isIdent(ch)) {
    const std::string_view ident = readIdentifier();
    return newToken(token::LookupIdent(ident), std::string(ident));
  }
  if (isNumber(ch)) return numberToken();
  return illegalToken();
}

// A token of fixed text starting at the current byte.
Token Lexer::fixedToken(token::TokenType type, std::string_view literal) {
  std::string text(literal);  // `literal` may view `ch`, which the reads below change
  tokenBegins();
  for (size_t i = 0; i < text.size(); i++) readChar();
  return newToken(type, std::move(text));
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

Token Lexer::incrementToken() { return fixedToken(token::INC, "++"); }

Token Lexer::addToken() { return fixedToken(token::ADD, "+"); }

Token Lexer::equalToken() { return fixedToken(token::EQ, "=="); }

Token Lexer::assignToken() { return fixedToken(token::ASSIGN, "="); }

Token Lexer::numberToken() {
  const auto [number, isInt] = readNumber();
  return newToken(isInt ? token::INT : token::FLOAT, std::string(number));
}

std::string_view Lexer::readIdentifier() {
  const size_t start = pos;
  tokenBegins();
  while (isIdent(ch) || isNumber(ch)) readChar();
  return input.substr(start, pos - start);
}

// Digits, with every "." that a digit follows; no sign or exponent.
std::pair<std::string_view, bool> Lexer::readNumber() {
  const size_t start = pos;
  tokenBegins();
  bool isInt = true;
  while (isNumber(ch) || ch == '.') {
    if (ch == '.') {
      if (!isNumber(peekChar())) break;
      isInt = false;
    }
    readChar();
  }
  return {input.substr(start, pos - start), isInt};
}

// A quote closes the string unless a backslash stands right before it. Only the escape of the
// string's own quote is undone. An unclosed string runs to the end, or to a byte 0, and the read
// past its closing quote happens all the same.
std::string Lexer::readString() {
  const char quote = ch;
  tokenBegins();
  readChar();
  if (ch == quote) {
    readChar();
    return "";
  }
  const size_t start = pos;
  for (;;) {
    const char prev = ch;
    if (prev == 0) break;
    readChar();
    if (ch == quote && prev != '\\') break;
  }
  const std::string_view raw = input.substr(start, pos - start);
  readChar();

  std::string literal;
  literal.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == quote) continue;
    literal.push_back(raw[i]);
  }
  return literal;
}

}  // namespace morvella::lexer
