#pragma once

#include <algorithm>
#include <array>

#include "library/token/token.h"

namespace morvella::lexer {

struct SimpleToken {
  char ch;
  token::TokenType type;
};

// The one-byte tokens of embedded code that are found by table, before any other rule.
inline constexpr std::array<SimpleToken, 10> simpleTokens{{
    {'*', token::MUL},
    {'?', token::QUESTION},
    {'/', token::DIV},
    {'%', token::MOD},
    {',', token::COMMA},
    {'[', token::LBRACKET},
    {']', token::RBRACKET},
    {'.', token::DOT},
    {';', token::SEMI},
    {':', token::COLON},
}};

// Directives that take no argument list: the lexer stays in HTML mode after them.
inline constexpr std::array<token::TokenType, 5> tokensWithoutParens{
    token::ELSE, token::END, token::BREAK, token::CONTINUE, token::SLOT};

// Directives whose argument list counts only when "(" follows the name at once.
inline constexpr std::array<token::TokenType, 1> tokensWithOptionalParens{token::SLOT};

// simpleTokens indexed by byte, so that the lookup made for every code token is one load.
inline constexpr std::array<token::TokenType, 256> simpleTokenByByte = [] {
  std::array<token::TokenType, 256> kinds{};
  kinds.fill(token::ILLEGAL);
  for (const SimpleToken& t : simpleTokens) kinds[static_cast<unsigned char>(t.ch)] = t.type;
  return kinds;
}();

// The kind of a one-byte token, or ILLEGAL when the byte is not in simpleTokens.
constexpr token::TokenType lookupSimpleToken(char ch) {
  return simpleTokenByByte[static_cast<unsigned char>(ch)];
}

template <size_t N>
constexpr bool contains(const std::array<token::TokenType, N>& set, token::TokenType tok) {
  return std::find(set.begin(), set.end(), tok) != set.end();
}

}  // namespace morvella::lexer
