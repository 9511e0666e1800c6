#pragma once

#include <cstdint>

namespace morvella::lexer {

// The classes know ASCII only: the lexer works on bytes and never decodes UTF-8.

// First byte of an identifier: a letter or "_".
constexpr bool isIdent(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}

constexpr bool isNumber(char ch) { return ch >= '0' && ch <= '9'; }

// Whitespace between the tokens of code; in HTML text it is text.
// One compare and one bit test, in place of a compare per byte value.
constexpr bool isCodeSpace(char ch) {
  constexpr uint64_t spaces =
      uint64_t{1} << ' ' | uint64_t{1} << '\t' | uint64_t{1} << '\n' | uint64_t{1} << '\r';
  const auto b = static_cast<unsigned char>(ch);
  return b <= ' ' && ((spaces >> b) & 1) != 0;
}

}  // namespace morvella::lexer
