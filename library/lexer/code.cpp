#include "library/lexer/lexer.h"
#include "library/lexer/utils.h"

namespace morvella::lexer {

using token::Token;

// A two-byte operator takes the next byte only; a longer run is cut from the left.
Token Lexer::operatorToken(char c) {
  const char next = peekChar();
  const auto pick = [this, next](char second, token::TokenType two, token::TokenType one) {
    return next == second ? onLineToken(two, pos + 2) : onLineToken(one, pos + 1);
  };
  switch (c) {
    case '<':
      return pick('=', token::LTHAN_EQ, token::LTHAN);
    case '>':
      return pick('=', token::GTHAN_EQ, token::GTHAN);
    case '!':
      return pick('=', token::NOT_EQ, token::NOT);
    case '-':
      return pick('-', token::DEC, token::SUB);
    case '+':
      return pick('+', token::INC, token::ADD);
    default:  // "="
      return pick('=', token::EQ, token::ASSIGN);
  }
}

// Digits, with every "." that a digit follows; no sign or exponent. The first byte is a digit.
Token Lexer::numberToken() {
  bool isInt = true;
  size_t end = pos + 1;
  for (;; end++) {
    if (isNumber(byteAt(end))) continue;
    if (byteAt(end) != '.' || !isNumber(byteAt(end + 1))) break;
    isInt = false;
  }
  return onLineToken(isInt ? token::INT : token::FLOAT, end);
}

// A quote closes the string unless a backslash stands right before it. Only the escape of the
// string's own quote is undone, and only then is the literal built apart from the input. An
// unclosed string runs to the end, or to a byte 0, and the read past its closing quote happens
// all the same. The scan runs ahead; the lexer moves once.
Token Lexer::stringToken() {
  const Start s = tokenStart();
  const char quote = current();
  const size_t start = pos + 1;
  if (byteAt(start) == quote) {
    moveOnLine(start + 1);
    return newToken(token::STR, std::string_view(), s);
  }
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
  if (raw.find(std::string_view(escape, 2)) == std::string_view::npos) {
    return newToken(token::STR, raw, s);
  }
  std::string literal;
  literal.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == quote) continue;
    literal.push_back(raw[i]);
  }
  return newToken(token::STR, keep(std::move(literal)), s);
}

}  // namespace morvella::lexer
