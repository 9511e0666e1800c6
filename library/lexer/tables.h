#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "library/lexer/utils.h"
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

// What a byte begins in code mode. One load and one switch pick the rule, in place of a test
// per rule for every token.
enum class CodeStart : uint8_t {
  Illegal,     // no rule takes the byte
  End,         // byte 0: the end of the text
  Simple,      // a key of simpleTokens
  LeftBrace,   // {
  RightBrace,  // }
  LeftParen,   // (
  RightParen,  // )
  Quote,       // " or '
  Operator,    // < > ! - + =, alone or before their second byte
  Identifier,  // a letter or "_"
  Number,      // a digit
};

inline constexpr std::array<CodeStart, 256> codeStartByByte = [] {
  std::array<CodeStart, 256> starts{};
  starts.fill(CodeStart::Illegal);
  const auto set = [&starts](char c, CodeStart start) {
    starts[static_cast<unsigned char>(c)] = start;
  };
  for (unsigned b = 0; b < 256; b++) {
    const auto c = static_cast<char>(b);
    if (isIdent(c)) set(c, CodeStart::Identifier);
    if (isNumber(c)) set(c, CodeStart::Number);
  }
  set('\0', CodeStart::End);
  set('{', CodeStart::LeftBrace);
  set('}', CodeStart::RightBrace);
  set('(', CodeStart::LeftParen);
  set(')', CodeStart::RightParen);
  set('"', CodeStart::Quote);
  set('\'', CodeStart::Quote);
  for (const char c : {'<', '>', '!', '-', '+', '='}) set(c, CodeStart::Operator);
  // The table comes first among the rules, so it is applied last here.
  for (const SimpleToken& t : simpleTokens) set(t.ch, CodeStart::Simple);
  return starts;
}();

constexpr CodeStart codeStart(char ch) { return codeStartByByte[static_cast<unsigned char>(ch)]; }

// The bytes of an identifier after its first: letters, "_" and digits.
inline constexpr std::array<bool, 256> identifierByte = [] {
  std::array<bool, 256> bytes{};
  for (unsigned b = 0; b < 256; b++) {
    bytes[b] = isIdent(static_cast<char>(b)) || isNumber(static_cast<char>(b));
  }
  return bytes;
}();

constexpr bool isIdentifierByte(char ch) { return identifierByte[static_cast<unsigned char>(ch)]; }

// Code that a scan may pass over without making tokens: whitespace, and names, numbers, operators
// and punctuation, whose bytes are all plain too. Every other byte begins a token of its own, so a
// run of plain bytes holds whole tokens and whitespace only. Newlines are told apart because they
// are counted, and parentheses because they count inside a directive's argument list.
enum class PlainCode : uint8_t { No, Plain, Newline, Parenthesis };

inline constexpr std::array<PlainCode, 256> plainCodeByByte = [] {
  std::array<PlainCode, 256> kinds{};
  for (unsigned b = 0; b < 256; b++) {
    const auto c = static_cast<char>(b);
    switch (codeStart(c)) {
      case CodeStart::Simple:
      case CodeStart::Operator:
      case CodeStart::Identifier:
      case CodeStart::Number:
        kinds[b] = PlainCode::Plain;
        break;
      case CodeStart::LeftParen:
      case CodeStart::RightParen:
        kinds[b] = PlainCode::Parenthesis;
        break;
      default:
        kinds[b] = isCodeSpace(c) ? PlainCode::Plain : PlainCode::No;
    }
  }
  kinds['\n'] = PlainCode::Newline;
  return kinds;
}();

constexpr PlainCode plainCode(char ch) { return plainCodeByByte[static_cast<unsigned char>(ch)]; }

constexpr bool isPlainCode(char ch) { return plainCode(ch) == PlainCode::Plain; }

// A name is plain code, so that a text whose last byte is no plain code ends every scan of names
// and plain code before the end (Lexer::scanWhile).
static_assert([] {
  for (unsigned b = 0; b < 256; b++) {
    if (isIdentifierByte(static_cast<char>(b)) && !isPlainCode(static_cast<char>(b))) return false;
  }
  return true;
}());

template <size_t N>
constexpr bool contains(const std::array<token::TokenType, N>& set, token::TokenType tok) {
  return std::find(set.begin(), set.end(), tok) != set.end();
}

}  // namespace morvella::lexer
