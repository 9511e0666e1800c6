#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "library/token/position.h"

namespace morvella::token {

// The numbers are part of the interface: the metadata store is keyed by them and its errors
// print them. ORDER TOKEN: KindNames below follows this order.
enum TokenType : int64_t {
  ILLEGAL,  // a byte that no rule accepts; not consumed
  EOF_,     // end of the text
  IDENT,    // name
  HTML,     // run of HTML text
  INT,      // 42
  FLOAT,    // 4.2
  STR,      // "text" or 'text'

  ADD,       // +
  SUB,       // -
  MUL,       // *
  DIV,       // /
  MOD,       // %
  INC,       // ++
  DEC,       // --
  NOT,       // !
  ASSIGN,    // =
  EQ,        // ==
  NOT_EQ,    // !=
  LTHAN,     // <
  GTHAN,     // >
  LTHAN_EQ,  // <=
  GTHAN_EQ,  // >=

  LBRACES,   // {{
  RBRACES,   // }}
  LBRACE,    // {
  RBRACE,    // }
  LPAREN,    // (
  RPAREN,    // )
  LBRACKET,  // [
  RBRACKET,  // ]
  QUESTION,  // ?
  COLON,     // :
  COMMA,     // ,
  DOT,       // .
  SEMI,      // ;

  TRUE,   // true
  FALSE,  // false
  NIL,    // nil
  IN,     // in

  IF,           // @if
  ELSE,         // @else
  ELSE_IF,      // @elseif
  END,          // @end
  FOR,          // @for
  USE,          // @use
  EACH,         // @each
  BREAK_IF,     // @breakIf
  CONTINUE_IF,  // @continueIf
  INSERT,       // @insert
  RESERVE,      // @reserve
  BREAK,        // @break
  CONTINUE,     // @continue
  COMPONENT,    // @component
  SLOT,         // @slot
  DUMP,         // @dump
};

// Each kind's name as the enum spells it (EOF_ as "EOF"), by number: for messages and tests.
inline constexpr auto KindNames = std::to_array<std::string_view>({
    "ILLEGAL", "EOF",     "IDENT",  "HTML",     "INT",       "FLOAT",    "STR",      "ADD",
    "SUB",     "MUL",     "DIV",    "MOD",      "INC",       "DEC",      "NOT",      "ASSIGN",
    "EQ",      "NOT_EQ",  "LTHAN",  "GTHAN",    "LTHAN_EQ",  "GTHAN_EQ", "LBRACES",  "RBRACES",
    "LBRACE",  "RBRACE",  "LPAREN", "RPAREN",   "LBRACKET",  "RBRACKET", "QUESTION", "COLON",
    "COMMA",   "DOT",     "SEMI",   "TRUE",     "FALSE",     "NIL",      "IN",       "IF",
    "ELSE",    "ELSE_IF", "END",    "FOR",      "USE",       "EACH",     "BREAK_IF", "CONTINUE_IF",
    "INSERT",  "RESERVE", "BREAK",  "CONTINUE", "COMPONENT", "SLOT",     "DUMP",
});
static_assert(KindNames.size() == DUMP + 1, "ORDER TOKEN: one name per kind");

// A token's literal views the lexer's input, the lexer's own storage (for text that differs from
// the source bytes) or static text: it stays valid while both the lexer and its input live.
struct Token {
  TokenType Type = ILLEGAL;
  std::string_view Literal;
  Position Pos;

  friend bool operator==(const Token&, const Token&) = default;
};

// One entry of the directive table: the directive as written, with its "@", and its kind.
struct Directive {
  std::string_view Text;
  TokenType Type;
};

// Whether `ident` holds `keyword`, whose size it has. Byte by byte: for names this short that costs
// less than the call to memcmp that an == on views may become.
constexpr bool IsKeyword(std::string_view ident, std::string_view keyword) {
  for (size_t i = 0; i < keyword.size(); i++) {
    if (ident[i] != keyword[i]) return false;
  }
  return true;
}

// The kind of a keyword, or IDENT for any other identifier. Inline, as the lexer calls it for
// every name: no two keywords share a length, so one compare of a few bytes decides.
inline TokenType LookupIdent(std::string_view ident) {
  switch (ident.size()) {
    case 2:
      return IsKeyword(ident, "in") ? IN : IDENT;
    case 3:
      return IsKeyword(ident, "nil") ? NIL : IDENT;
    case 4:
      return IsKeyword(ident, "true") ? TRUE : IDENT;
    case 5:
      return IsKeyword(ident, "false") ? FALSE : IDENT;
    default:
      return IDENT;
  }
}

// The kind of a directive text such as "@breakIf", or ILLEGAL. Exact and case-sensitive.
TokenType LookupDirective(std::string_view dir);
// The directive whose text `text` begins with, or {"", ILLEGAL}. Where two do, the longer wins:
// "@elseif(" gives "@elseif", "@elsei" gives "@else", and "@iframe" gives "@if".
Directive DirectiveAt(std::string_view text);
// Length in bytes of the longest directive text: the look-ahead that telling a directive apart
// takes, as DirectiveAt decides on at most this many bytes from the "@". The lexer has no use for
// it, as it hands DirectiveAt the whole rest of its text; it is here for a caller that holds
// text in pieces and must know how much to keep ahead of an "@".
int64_t LongestDirective();
// Every directive; callers must not rely on the order of the entries.
std::span<const Directive> Directives();

}  // namespace morvella::token
