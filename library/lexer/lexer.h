#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "library/token/token.h"

namespace morvella::lexer {

// Turns a template's text into tokens, one per NextToken call. It never fails: a byte that no
// rule accepts becomes an ILLEGAL token. The lexer views `input`; the caller keeps it alive.
class Lexer {
 public:
  explicit Lexer(std::string_view input);

  token::Token NextToken();

 private:
  // Lets the tests compare the HTML fast path with a byte-by-byte walk over the same state.
  friend struct LexerTestAccess;

  // Primitives (lexer.cpp).
  void readChar();
  char peekChar() const;
  char prevChar() const;
  void tokenBegins();
  token::Token newToken(token::TokenType tokType, std::string literal) const;
  token::Token illegalToken();

  // Token loop and HTML text (lexer.cpp).
  token::Token bracesToken(token::TokenType tok, std::string_view literal);
  void skipWhitespace();
  void skipComment();
  std::string readHTML();
  void readRunTo(size_t stop);
  // (areBraces, escapedBraces)
  std::pair<bool, bool> areBracesToken() const;

  // Embedded code (code.cpp).
  token::Token embeddedCodeToken();
  token::Token fixedToken(token::TokenType type, std::string_view literal);
  token::Token leftBraceToken();
  token::Token rightBraceToken();
  token::Token leftParenthesesToken();
  token::Token rightParenthesesToken();
  token::Token incrementToken();
  token::Token addToken();
  token::Token equalToken();
  token::Token assignToken();
  token::Token numberToken();
  std::string_view readIdentifier();
  // (number, isInt)
  std::pair<std::string_view, bool> readNumber();
  std::string readString();

  // Directives (directive.cpp).
  // (isDirectory, escapedDirectory)
  std::pair<bool, bool> isDirectiveToken() const;
  // (tok, keyword)
  std::pair<token::TokenType, std::string_view> readDirective();
  bool isPotentiallyLong(token::TokenType tok) const;
  token::Token directiveToken();

  std::string_view input;
  size_t pos = 0;      // index of the current byte
  size_t readPos = 0;  // index of the next byte to read
  char ch = 0;         // the current byte; 0 at or past the end
  uint64_t col = 0;
  uint64_t prevCol = 0;
  uint64_t startCol = 0;
  bool shouldResetCol = false;  // the current byte is a newline
  uint64_t line = 0;
  uint64_t prevLine = 0;
  uint64_t startLine = 0;
  bool isHTML = true;
  bool isDirective = false;  // inside a directive's argument list
  int64_t countDirectiveParentheses = 0;
  int64_t countCurlyBraces = 0;  // may go below zero
};

}  // namespace morvella::lexer
