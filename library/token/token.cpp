#include "library/token/token.h"

#include <algorithm>
#include <array>

namespace morvella::token {
namespace {

struct Keyword {
  std::string_view text;
  TokenType type;
};

constexpr std::array<Keyword, 4> keywords{{
    {"true", TRUE},
    {"false", FALSE},
    {"nil", NIL},
    {"in", IN},
}};

constexpr std::array<Directive, 16> directives{{
    {"@if", IF},
    {"@else", ELSE},
    {"@elseif", ELSE_IF},
    {"@end", END},
    {"@for", FOR},
    {"@use", USE},
    {"@each", EACH},
    {"@breakIf", BREAK_IF},
    {"@continueIf", CONTINUE_IF},
    {"@insert", INSERT},
    {"@reserve", RESERVE},
    {"@break", BREAK},
    {"@continue", CONTINUE},
    {"@component", COMPONENT},
    {"@slot", SLOT},
    {"@dump", DUMP},
}};

constexpr int64_t longestDirective = [] {
  size_t longest = 0;
  for (const Directive& d : directives) longest = std::max(longest, d.Text.size());
  return static_cast<int64_t>(longest);
}();

}  // namespace

TokenType LookupIdent(std::string_view ident) {
  for (const Keyword& k : keywords) {
    if (k.text == ident) return k.type;
  }
  return IDENT;
}

TokenType LookupDirective(std::string_view dir) {
  // Every directive starts with "@"; most lookups come from HTML text and fail on that byte.
  if (dir.size() < 3 || dir[0] != '@') return ILLEGAL;
  for (const Directive& d : directives) {
    if (d.Text == dir) return d.Type;
  }
  return ILLEGAL;
}

int64_t LongestDirective() { return longestDirective; }

std::span<const Directive> Directives() { return directives; }

}  // namespace morvella::token
