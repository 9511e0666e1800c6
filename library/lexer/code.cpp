#include "library/lexer/lexer.h"
#include "library/lexer/tables.h"
#include "library/lexer/utils.h"

namespace morvella::lexer {

using token::Token;

// One token per call in code mode. NextToken has already dealt with whitespace, the end, "{{"
// and a "}}" that closes the expression.
Token Lexer::embeddedCodeToken() {
  if (const token::TokenType simple = lookupSimpleToken(ch); simple != token::ILLEGAL) {
    return fixedToken(simple, input.substr(pos, 1));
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
    return newToken(token::LookupIdent(ident), ident);
  }
  if (isNumber(ch)) return numberToken();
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

Token Lexer::incrementToken() { return fixedToken(token::INC, "++"); }

Token Lexer::addToken() { return fixedToken(token::ADD, "+"); }

Token Lexer::equalToken() { return fixedToken(token::EQ, "=="); }

Token Lexer::assignToken() { return fixedToken(token::ASSIGN, "="); }

Token Lexer::numberToken() {
  const auto [number, isInt] = readNumber();
  return newToken(isInt ? token::INT : token::FLOAT, number);
}

// Letters, digits and "_". The scan runs ahead and the lexer moves once, with no line to count.
std::string_view Lexer::readIdentifier() {
  const size_t start = pos;
  tokenBegins();
  size_t end = pos + 1;  // the first byte is a letter or "_"
  while (isIdent(byteAt(end)) || isNumber(byteAt(end))) end++;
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
// string's own quote is undone. An unclosed string runs to the end, or to a byte 0, and the read
// past its closing quote happens all the same. The scan runs ahead; the lexer moves once.
std::string Lexer::readString() {
  const char quote = ch;
  tokenBegins();
  readChar();
  if (ch == quote) {
    readChar();
    return "";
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

  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string literal;
  literal.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == quote) continue;
    literal.push_back(raw[i]);
  }
  return literal;
}

}  // namespace morvella::lexer
