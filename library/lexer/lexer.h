#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "library/token/token.h"

namespace morvella::lexer {

// Turns a template's text into tokens, one per NextToken call. It never fails: a byte that no
// rule accepts becomes an ILLEGAL token. The lexer views `input`, and token literals view the input
// or the lexer's own storage: a literal stays valid while both the lexer and its input live.
class Lexer {
 public:
  // The state that the tokens before a place leave behind, beside the place itself: the mode, an
  // open argument list and the depths of parentheses and single braces (see changeMode).
  struct Mode {
    bool isHTML = true;
    bool isDirective = false;
    int64_t countDirectiveParentheses = 0;
    int64_t countCurlyBraces = 0;

    bool operator==(const Mode&) const = default;
  };

  // Where a lexer stands between two tokens: byte `at` of the input, on line `line`, which begins
  // at byte `lineStart`, in `mode`.
  struct Resume {
    size_t at;
    uint64_t line;
    size_t lineStart;
    Mode mode;
  };

  explicit Lexer(std::string_view input);
  // Goes on over `input` from `from`, a place that a lexer from the start stood at between two
  // tokens, as that lexer would.
  Lexer(std::string_view input, const Resume& from);

  token::Token NextToken();
  // The first token that ends on line `target` or after it, or the token that ends the scan if
  // one comes first; the tokens before it end on earlier lines and are passed over. What NextToken
  // returns afterwards is what it would have returned after that token.
  token::Token NextTokenReaching(uint64_t target);
  // How far the lexer has read: every token returned so far lies before this index of the input,
  // which may pass the input's end.
  size_t Offset() const { return pos; }
  // The state between this token and the next, to go on from later over the same bytes.
  Mode CurrentMode() const {
    return {isHTML, isDirective, countDirectiveParentheses, countCurlyBraces};
  }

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

  // What changes the mode (see changeMode).
  enum class ModeEvent : uint8_t {
    LeftBraces,
    RightBraces,
    CommentEnd,
    DirectiveWithArguments,
    DirectiveAlone,
    LeftParen,
    RightParen,
    LeftBrace,
    RightBrace,
  };

  // The directive looked up last, at index `at` of the input.
  struct DirectiveAhead {
    size_t at;
    token::Directive dir;
  };

  // Reading and moving.
  char byteAt(size_t i) const;
  std::string_view bytes(size_t at, size_t count) const;
  char current() const;
  char peekChar() const;
  char prevChar() const;
  uint64_t col() const;
  void step();
  void moveTo(size_t to);
  void advanceTo(size_t to);
  void passNewlines(uint64_t count, size_t lastNewline);
  size_t lineStartOf(size_t i) const;
  template <class Stays>
  size_t scanWhile(size_t at, Stays stays) const;

  // The mode.
  void changeMode(ModeEvent event);

  // Building tokens.
  Start tokenStart() const;
  Place prevPlace() const;
  token::Token newToken(token::TokenType tokType, std::string_view literal, const Start& s) const;
  token::Token tokenTo(token::TokenType tokType, size_t to);
  token::Token eofToken() const;
  token::Token illegalToken() const;
  size_t keepFrom();
  void keepMore(std::string_view bytes);
  std::string_view keptSince(size_t from) const;
  std::string_view keep(std::string_view literal);

  // The token loop, comments and HTML text.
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
  const token::Directive& directiveAt(size_t at);
  token::Token directiveToken(const token::Directive& dir);

  // Embedded code.
  token::Token codeModeToken();
  token::Token parenthesisToken(char c);
  void countParenthesis(char c);
  token::Token operatorToken(char c);
  token::Token identifierToken();
  token::Token numberToken();
  token::Token stringToken();
  void skipPlainCode(uint64_t target);

  std::string_view input;
  size_t pos = 0;        // index of the current byte; reads past the end go on counting
  uint64_t line = 0;     // line of the current byte
  size_t lineStart = 0;  // index of that line's first byte: the column is pos - lineStart
  // The mode, changed only in changeMode.
  bool isHTML = true;
  bool isDirective = false;  // inside a directive's argument list
  int64_t countDirectiveParentheses = 0;
  int64_t countCurlyBraces = 0;  // may go below zero
  // The text's last byte is no plain code (most often it is a newline), so that it stops every
  // scan of names and plain code before the end: see scanWhile.
  bool endsOnStop;
  DirectiveAhead directiveAhead{std::string_view::npos, {"", token::ILLEGAL}};
  // Literals that differ from the source bytes (escapes removed), one after another. Each holds
  // bytes of its own token's span only, so together they never outgrow the input after `origin`,
  // where the lexer began: the buffer is allocated at that size on first use and never moves, so
  // tokens can view it.
  size_t origin = 0;
  std::unique_ptr<char[]> built;
  size_t builtSize = 0;
};

// Whether a scan ends at `tok`: at EOF, or at an ILLEGAL token, which consumes nothing, so that
// every later NextToken returns the same token again.
constexpr bool EndsScan(const token::Token& tok) {
  return tok.Type == token::EOF_ || tok.Type == token::ILLEGAL;
}

}  // namespace morvella::lexer
