#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>
#include <utility>

#include "library/token/token.h"

namespace morvella::lexer {

// Turns a template's text into tokens, one per NextToken call. It never fails: a byte that no
// rule accepts becomes an ILLEGAL token. The lexer views `input`, and token literals view the input
// or the lexer's own storage: a literal stays valid while both the lexer and its input live.
class Lexer {
 public:
  explicit Lexer(std::string_view input);

  token::Token NextToken();

 private:
  // Lets the tests compare the run scans with a byte-by-byte walk over the same state.
  friend struct LexerTestAccess;

  // Where a scan ahead of the current byte stands in lines, so that the lexer can move over
  // many bytes at once and still end with the positions that byte-by-byte reads would give.
  struct Lines {
    uint64_t line;     // line of the scan's byte
    size_t lineStart;  // index of that line's first byte
  };

  // Primitives (inline below; lexer.cpp).
  void readChar();
  char byteAt(size_t i) const;
  char peekChar() const;
  char prevChar() const;
  void tokenBegins();
  void moveOnLine(size_t to);
  void moveTo(size_t to, const Lines& lines);
  void advanceTo(size_t to);
  size_t lineStartOf(size_t i) const;
  token::Token newToken(token::TokenType tokType, std::string_view literal) const;
  std::string_view keep(std::string&& literal);
  token::Token illegalToken();
  token::Directive directiveHere() const;

  // Token loop and HTML text (lexer.cpp).
  token::Token htmlModeToken();
  token::Token bracesToken(token::TokenType tok, std::string_view literal);
  void skipWhitespace();
  bool atComment() const;
  void skipComment();
  size_t commentStop(size_t at) const;
  token::Token htmlToken();
  void skipPlainText();

  // Embedded code (code.cpp).
  token::Token codeModeToken();
  token::Token fixedToken(token::TokenType type, std::string_view literal);
  token::Token leftBraceToken();
  token::Token rightBraceToken();
  token::Token leftParenthesesToken();
  token::Token rightParenthesesToken();
  token::Token operatorToken();
  token::Token identifierToken();
  token::Token numberToken();
  std::string_view readIdentifier();
  // (number, isInt)
  std::pair<std::string_view, bool> readNumber();
  std::string_view readString();

  // Directives (directive.cpp).
  token::Token directiveToken(const token::Directive& dir);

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
  // Literals that differ from the source bytes (escapes removed). The elements never move, so
  // tokens can view them; nothing is stored for the common token.
  std::forward_list<std::string> builtLiterals;
};

// The primitives run for nearly every byte of code, so they are inline.

// Moves on by one byte. Reads past the end give 0 and still move the column on.
inline void Lexer::readChar() {
  prevLine = line;
  ch = byteAt(readPos);
  pos = readPos;
  readPos++;
  if (pos > 0) {
    prevCol = col;
    col++;
  }
  if (shouldResetCol) {
    shouldResetCol = false;
    col = 0;
    line++;
  }
  shouldResetCol = ch == '\n';
}

// The byte at index `i`, or 0 past the end.
inline char Lexer::byteAt(size_t i) const { return i < input.size() ? input[i] : 0; }

// The byte after the current one, without moving.
inline char Lexer::peekChar() const { return byteAt(readPos); }

// The byte before the current one, without moving.
inline char Lexer::prevChar() const { return pos >= 1 ? byteAt(pos - 1) : 0; }

// Marks the current byte as the first of the token being built.
inline void Lexer::tokenBegins() {
  startCol = col;
  startLine = line;
}

// Moves to byte `to`, after the current one, where neither the current byte nor any before `to`
// is a newline: the common case of a token, done without counting lines.
inline void Lexer::moveOnLine(size_t to) {
  const size_t n = to - pos;
  prevLine = line;
  prevCol = col + n - 1;
  col += n;
  pos = to;
  readPos = to + 1;
  ch = byteAt(to);
  shouldResetCol = ch == '\n';
}

// A token from the recorded start to the last byte read; EOF ends where it starts.
inline token::Token Lexer::newToken(token::TokenType tokType, std::string_view literal) const {
  if (tokType == token::EOF_) {
    return token::Token{tokType, literal, token::Position{startLine, startCol, line, col}};
  }
  return token::Token{tokType, literal, token::Position{startLine, startCol, prevLine, prevCol}};
}

}  // namespace morvella::lexer
