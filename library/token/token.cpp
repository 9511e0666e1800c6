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

// The directives grouped by the length of their text, so that a lookup compares a few names at
// most instead of walking the whole table.
struct SameLength {
  std::array<Directive, 4> entries{};
  size_t count = 0;
};

constexpr auto directivesByLength = [] {
  std::array<SameLength, longestDirective + 1> groups{};
  for (const Directive& d : directives) {
    SameLength& group = groups[d.Text.size()];
    group.entries.at(group.count++) = d;  // a fifth name of one length fails the build here
  }
  return groups;
}();

// Two texts of the same length, compared from the end: names of one length differ most often in
// their last byte. A byte loop, since the lexer asks for every prefix at every "@" and a call to
// memcmp would cost more than the compare.
constexpr bool sameText(std::string_view name, std::string_view dir) {
  for (size_t i = name.size(); i > 0; i--) {
    if (name[i - 1] != dir[i - 1]) return false;
  }
  return true;
}

}  // namespace

TokenType LookupIdent(std::string_view ident) {
  for (const Keyword& k : keywords) {
    if (k.text == ident) return k.type;
  }
  return IDENT;
}

TokenType LookupDirective(std::string_view dir) {
  // Every directive starts with "@"; most lookups come from HTML text and fail on that byte.
  if (dir.size() < 3 || dir.size() >= directivesByLength.size() || dir[0] != '@') return ILLEGAL;
  const SameLength& group = directivesByLength[dir.size()];
  for (size_t i = 0; i < group.count; i++) {
    if (sameText(group.entries[i].Text, dir)) return group.entries[i].Type;
  }
  return ILLEGAL;
}

int64_t LongestDirective() { return longestDirective; }

std::span<const Directive> Directives() { return directives; }

}  // namespace morvella::token
