#pragma once

namespace morvella::lexer {

// The classes know ASCII only: the lexer works on bytes and never decodes UTF-8.

// First byte of an identifier: a letter or "_".
constexpr bool isIdent(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}

constexpr bool isNumber(char ch) { return ch >= '0' && ch <= '9'; }

// Whitespace between the tokens of code; in HTML text it is text.
constexpr bool isCodeSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

}  // namespace morvella::lexer
