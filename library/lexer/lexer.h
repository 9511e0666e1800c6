#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "library/lexer/tables.h"
#include "library/lexer/utils.h"
#include "library/token/token.h"

namespace morvella::lexer {

// Turns a template's text into tokens, one per NextToken call. It never fails: a byte that no
// rule accepts becomes an ILLEGAL token. The lexer views `input`, and token literals view the input
// or the lexer's own storage: a literal stays valid while both the lexer and its input live.
class Lexer {
 public:
  explicit Lexer(std::string_view input);

  token::Token NextToken();
  // The first token that ends on line `target` or after it, or EOF or an ILLEGAL token if one
  // comes first; the tokens before it end on earlier lines and are passed over. What NextToken
  // returns afterwards is what it would have returned after that token.
  token::Token NextTokenReaching(uint64_t target);

 private:
  // Lets the tests compare the lexer with a byte-by-byte walk over the same text.
  friend struct LexerTestAccess;

  // Where a token began. Its column is found from these only when the token is built.
  struct Start {
    size_t at;         // index of its first byte
    uint64_t line;     // line of that byte
    size_t lineStart;  // index of that line's first byte
  };

  // A line and column, zero-based.
  struct Place {
    uint64_t line;
    uint64_t col;
  };

  // Reading and moving (inline below; lexer.cpp).
  char byteAt(size_t i) const;
  std::string_view bytes(size_t at, size_t count) const;
  char current() const;
  char peekChar() const;
  char prevChar() const;
  uint64_t col() const;
  Place prevPlace() const;
  Start tokenStart() const;
  void step();
  void moveOnLine(size_t to);
  void advanceTo(size_t to);
  size_t lineStartOf(size_t i) const;
  token::Token newToken(token::TokenType tokType, std::string_view literal, const Start& s) const;
  token::Token lineEndToken(token::TokenType tokType, std::string_view literal,
                            const Start& s) const;
  token::Token onLineToken(token::TokenType tokType, size_t to);
  size_t keepFrom();
  void keepMore(std::string_view bytes);
  std::string_view keptSince(size_t from) const;
  std::string_view keep(std::string_view literal);
  token::Token eofToken() const;
  token::Token illegalToken() const;

  // Token loop and HTML text (inline below; lexer.cpp).
  token::Token htmlModeToken();
  token::Token bracesToken(token::TokenType tok);
  void skipWhitespace();
  bool atComment() const;
  token::Token afterComments();
  void skipComment();
  size_t commentStop(size_t at) const;
  token::Token htmlToken();
  token::Token escapedHTMLToken(const Start& s);
  bool toNextOpening();
  bool opensAt(char c);
  void skipPlainText();
  void skipPlainCode(uint64_t target, bool endsPlain);

  // Embedded code (inline below; code.cpp).
  token::Token codeModeToken();
  token::Token parenthesisToken(char c);
  void countParenthesis(char c);
  token::Token operatorToken(char c);
  token::Token identifierToken();
  token::Token numberToken();
  token::Token stringToken();

  // Directives (inline below).
  token::Token directiveToken(const token::Directive& dir);

  std::string_view input;
  size_t pos = 0;        // index of the current byte; reads past the end go on counting
  uint64_t line = 0;     // line of the current byte
  size_t lineStart = 0;  // index of that line's first byte: the column is pos - lineStart
  bool isHTML = true;
  bool isDirective = false;  // inside a directive's argument list
  int64_t countDirectiveParentheses = 0;
  int64_t countCurlyBraces = 0;  // may go below zero
  // The directive that an HTML token stopped at, so that the next token need not look it up
  // again; ILLEGAL when there is none.
  token::Directive directiveAhead{"", token::ILLEGAL};
  // Literals that differ from the source bytes (escapes removed), one after another. Each holds
  // bytes of its own token's span only, so together they never outgrow the input: the buffer is
  // allocated at that size on first use and never moves, so tokens can view it.
  std::unique_ptr<char[]> built;
  size_t builtSize = 0;
  // The text ends on a byte that no name holds, most often a newline: a name's scan then needs
  // no check for the end.
  bool lastIsNoNameByte;
};

// The token loop and the primitives run for every token, so they are inline: a caller's loop
// then goes straight to the rule for the mode.

inline token::Token Lexer::NextToken() {
  if (!isHTML && isCodeSpace(current())) skipWhitespace();
  // A comment comes next in either mode; it begins with "{{", so the rules for "{" look for it.
  return isHTML ? htmlModeToken() : codeModeToken();
}

// The byte at index `i`, or 0 past the end.
inline char Lexer::byteAt(size_t i) const { return i < input.size() ? input[i] : 0; }

// `count` bytes from index `at`, where the caller knows that they lie within the input: no check.
inline std::string_view Lexer::bytes(size_t at, size_t count) const {
  return std::string_view(input.data() + at, count);
}

// The current byte; 0 at or past the end.
inline char Lexer::current() const { return byteAt(pos); }

// The byte after the current one, without moving.
inline char Lexer::peekChar() const { return byteAt(pos + 1); }

// The byte before the current one, without moving. Only asked at a byte of the input, so the one
// before it is one too.
inline char Lexer::prevChar() const { return pos >= 1 ? input[pos - 1] : 0; }

// Bytes since the current line began, also past the end.
inline uint64_t Lexer::col() const { return pos - lineStart; }

// Where the byte before the current one lies: the end of a token that has just been read.
inline Lexer::Place Lexer::prevPlace() const {
  if (pos == 0) return {0, 0};
  if (pos > lineStart) return {line, pos - 1 - lineStart};
  // That byte is the newline that ended the line before; rare, so its line is found only here.
  return {line - 1, pos - 1 - lineStartOf(pos - 1)};
}

// "{{--" at the current byte begins a comment, in either mode.
inline bool Lexer::atComment() const {
  return current() == '{' && peekChar() == '{' && byteAt(pos + 2) == '-' && byteAt(pos + 3) == '-';
}

// The current byte as the first of a token whose span is found when it is built.
inline Lexer::Start Lexer::tokenStart() const { return {pos, line, lineStart}; }

// Moves over the current byte, which may be a newline.
inline void Lexer::step() {
  if (current() == '\n') {
    line++;
    lineStart = pos + 1;
  }
  pos++;
}

// Moves to byte `to` where no byte from the current one up to `to` is a newline: the common case
// of a token, with no line to count.
inline void Lexer::moveOnLine(size_t to) { pos = to; }

// A token from the current byte up to `to`, on one line, moving there: names, numbers, operators,
// punctuation and braces, which hold no newline.
inline token::Token Lexer::onLineToken(token::TokenType tokType, size_t to) {
  const size_t at = pos;
  const uint64_t startCol = at - lineStart;
  pos = to;
  return token::Token{tokType, std::string_view(input.data() + at, to - at),
                      token::Position{line, startCol, line, startCol + (to - at) - 1}};
}

// A token from `s` to the byte before the current one, which is where the reads for it stopped.
inline token::Token Lexer::newToken(token::TokenType tokType, std::string_view literal,
                                    const Start& s) const {
  if (pos == lineStart) return lineEndToken(tokType, literal, s);
  return token::Token{tokType, literal,
                      token::Position{s.line, s.at - s.lineStart, line, pos - 1 - lineStart}};
}

// Whitespace in code is mostly a space or two on one line. The current byte is whitespace.
inline void Lexer::skipWhitespace() {
  size_t at = pos;
  char c = input[at];  // within the input: it is whitespace
  do {
    if (c == '\n') {
      line++;
      lineStart = at + 1;
    }
    c = byteAt(++at);
  } while (isCodeSpace(c));
  pos = at;
}

// In HTML mode "{{" and "}}" are tokens of their own; otherwise a directive or a run of text.
inline token::Token Lexer::htmlModeToken() {
  switch (current()) {
    case 0:
      return eofToken();
    case '{':
      if (peekChar() == '{') return atComment() ? afterComments() : bracesToken(token::LBRACES);
      break;
    case '}':
      if (peekChar() == '}' && countCurlyBraces == 0) return bracesToken(token::RBRACES);
      break;
    case '@': {
      if (prevChar() == '\\') break;
      // The HTML token before may have looked the name up already.
      token::Directive dir = directiveAhead;
      if (dir.Type == token::ILLEGAL) {
        dir = token::DirectiveAt(bytes(pos, input.size() - pos));
      } else {
        directiveAhead.Type = token::ILLEGAL;
      }
      if (dir.Type != token::ILLEGAL) return directiveToken(dir);
      break;
    }
    default:
      break;
  }
  return htmlToken();
}

// One token per call in code mode, after NextToken has skipped the whitespace. "{{" and a "}}"
// that closes the expression are tokens of their own here too, and "{{--" begins a comment.
inline token::Token Lexer::codeModeToken() {
  const char c = current();
  switch (codeStart(c)) {
    case CodeStart::End:
      return eofToken();
    case CodeStart::Simple:
      return onLineToken(lookupSimpleToken(c), pos + 1);
    case CodeStart::LeftBrace:
      if (peekChar() == '{') return atComment() ? afterComments() : bracesToken(token::LBRACES);
      // The brace counter keeps a "}}" that closes object literals from ending the expression.
      countCurlyBraces++;
      return onLineToken(token::LBRACE, pos + 1);
    case CodeStart::RightBrace:
      if (peekChar() == '}' && countCurlyBraces == 0) return bracesToken(token::RBRACES);
      countCurlyBraces--;
      return onLineToken(token::RBRACE, pos + 1);
    case CodeStart::LeftParen:
    case CodeStart::RightParen:
      return parenthesisToken(c);
    case CodeStart::Quote:
      return stringToken();
    case CodeStart::Operator:
      return operatorToken(c);
    case CodeStart::Identifier:
      return identifierToken();
    case CodeStart::Number:
      return numberToken();
    case CodeStart::Illegal:
      break;
  }
  return illegalToken();
}

// Letters, digits and "_", found ahead of the move; the first byte is a letter or "_".
inline token::Token Lexer::identifierToken() {
  const char* const first = input.data() + pos;
  const char* const last = input.data() + input.size();
  const char* end = first + 1;
  if (lastIsNoNameByte) {
    while (isIdentifierByte(*end)) end++;  // the last byte stops the scan at the latest
  } else {
    while (end != last && isIdentifierByte(*end)) end++;
  }
  const std::string_view ident(first, static_cast<size_t>(end - first));
  return onLineToken(token::LookupIdent(ident), pos + ident.size());
}

// A two-byte operator takes the next byte only; a longer run is cut from the left.
inline token::Token Lexer::operatorToken(char c) {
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
inline token::Token Lexer::numberToken() {
  bool isInt = true;
  size_t end = pos + 1;
  for (;; end++) {
    if (isNumber(byteAt(end))) continue;
    if (byteAt(end) != '.' || !isNumber(byteAt(end + 1))) break;
    isInt = false;
  }
  return onLineToken(isInt ? token::INT : token::FLOAT, end);
}

// "{{" enters code mode, "}}" leaves it.
inline token::Token Lexer::bracesToken(token::TokenType tok) {
  isHTML = tok != token::LBRACES;
  return onLineToken(tok, pos + 2);
}

// Parentheses count only inside a directive's argument list, and the ")" that brings the count
// back to zero ends it.
inline void Lexer::countParenthesis(char c) {
  if (c == '(') {
    if (isDirective) countDirectiveParentheses++;
  } else if (isDirective && --countDirectiveParentheses == 0) {
    isHTML = true;
    isDirective = false;
  }
}

inline token::Token Lexer::parenthesisToken(char c) {
  countParenthesis(c);
  return onLineToken(c == '(' ? token::LPAREN : token::RPAREN, pos + 1);
}

// The directive token for `dir`, whose name begins at the current "@". The name is the shortest
// one there, or the longer of "@else"/"@elseif", "@break"/"@breakIf" and "@continue"/"@continueIf"
// when its "if" follows; token::DirectiveAt gives exactly that. The token also sets the mode for
// what follows: code mode for the argument list, or HTML mode for a directive that takes none.
inline token::Token Lexer::directiveToken(const token::Directive& dir) {
  const token::Token tok = onLineToken(dir.Type, pos + dir.Text.size());  // a name is letters only
  const bool hasOptionalParens = contains(tokensWithOptionalParens, dir.Type) && current() == '(';
  const bool hasNoParens = contains(tokensWithoutParens, dir.Type);
  isDirective = hasOptionalParens || !hasNoParens;
  isHTML = !isDirective;
  return tok;
}

// EOF starts and ends where the reads stopped.
inline token::Token Lexer::eofToken() const {
  return token::Token{token::EOF_, std::string_view(), token::Position{line, col(), line, col()}};
}

}  // namespace morvella::lexer
