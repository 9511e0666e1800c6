#include "library/token/token.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace morvella::token {
namespace {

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

// The lexer reads the shortest name at an "@", and reads on only from "@else", "@break" and
// "@continue" when "if" or "If" completes the longer name. Taking the longest name that the text
// begins with is the same as long as no other name begins another.
constexpr bool onlyLongerNamesTheLexerReads = [] {
  for (const Directive& shorter : directives) {
    for (const Directive& longer : directives) {
      if (shorter.Type == longer.Type || !longer.Text.starts_with(shorter.Text)) continue;
      const std::string_view rest = longer.Text.substr(shorter.Text.size());
      const bool read = (shorter.Type == ELSE && longer.Type == ELSE_IF && rest == "if") ||
                        (shorter.Type == BREAK && longer.Type == BREAK_IF && rest == "If") ||
                        (shorter.Type == CONTINUE && longer.Type == CONTINUE_IF && rest == "If");
      if (!read) return false;
    }
  }
  return true;
}();
static_assert(onlyLongerNamesTheLexerReads);

// A directive text as its bytes lie in two words loaded from the first 16 bytes of a text, with a
// mask of those bytes, so that one masked compare tells whether the text begins with it.
constexpr size_t packedBytes = 16;
static_assert(longestDirective <= static_cast<int64_t>(packedBytes));

struct PackedDirective {
  std::array<uint64_t, 2> words{};
  std::array<uint64_t, 2> masks{};
  Directive dir{};
};

// Where byte `i` of a text lands in its word when the text is copied into words.
constexpr uint64_t placed(uint64_t byte, size_t i) {
  const size_t shift = 8 * (i % 8);
  return std::endian::native == std::endian::little ? byte << shift : byte << (56 - shift);
}

constexpr PackedDirective pack(const Directive& d) {
  PackedDirective p;
  p.dir = d;
  for (size_t i = 0; i < d.Text.size(); i++) {
    p.words[i / 8] |= placed(static_cast<unsigned char>(d.Text[i]), i);
    p.masks[i / 8] |= placed(0xFF, i);
  }
  return p;
}

// The directives grouped by the two letters after their "@", which no two groups share in this
// hash; the longest first, so that at an "@" the first name that matches is the answer and most
// lookups compare one name at most.
struct SameStart {
  std::array<PackedDirective, 3> entries{};
  size_t count = 0;
};

constexpr size_t startSlots = 64;

constexpr size_t startSlot(char first, char second) {
  return (5 * static_cast<unsigned char>(first) + static_cast<unsigned char>(second)) % startSlots;
}

constexpr auto directivesByStart = [] {
  std::array<SameStart, startSlots> groups{};
  for (const Directive& d : directives) {
    SameStart& group = groups[startSlot(d.Text[1], d.Text[2])];
    size_t i = group.count++;
    group.entries.at(i) = pack(d);  // a fourth name in one slot fails the build here
    for (; i > 0 && group.entries[i - 1].dir.Text.size() < d.Text.size(); i--) {
      std::swap(group.entries[i - 1], group.entries[i]);
    }
  }
  return groups;
}();

constexpr size_t shortestDirective = [] {
  size_t shortest = packedBytes;
  for (const Directive& d : directives) shortest = std::min(shortest, d.Text.size());
  return shortest;
}();
static_assert(shortestDirective >= 3, "the lookup reads the two bytes after the \"@\"");

// The first 16 bytes of `text` as two words, zero where the text is shorter.
std::array<uint64_t, 2> firstBytes(std::string_view text) {
  std::array<uint64_t, 2> words{};
  if (text.size() >= packedBytes) {
    std::memcpy(words.data(), text.data(), packedBytes);
    return words;
  }
  // Byte by byte, not a call to memcpy: the common path then saves no registers for one.
  for (size_t i = 0; i < text.size(); i++) {
    words[i / 8] |= placed(static_cast<unsigned char>(text[i]), i);
  }
  return words;
}

}  // namespace

Directive DirectiveAt(std::string_view text) {
  if (text.size() < shortestDirective || text[0] != '@') return {"", ILLEGAL};
  const SameStart& group = directivesByStart[startSlot(text[1], text[2])];
  if (group.count == 0) return {"", ILLEGAL};
  const std::array<uint64_t, 2> words = firstBytes(text);
  for (size_t i = 0; i < group.count; i++) {
    const PackedDirective& p = group.entries[i];
    if ((((words[0] ^ p.words[0]) & p.masks[0]) | ((words[1] ^ p.words[1]) & p.masks[1])) == 0) {
      return p.dir;
    }
  }
  return {"", ILLEGAL};
}

// The longest name that `dir` begins with is `dir` itself exactly when `dir` is a name.
TokenType LookupDirective(std::string_view dir) {
  const Directive d = DirectiveAt(dir);
  return d.Text.size() == dir.size() ? d.Type : ILLEGAL;
}

int64_t LongestDirective() { return longestDirective; }

std::span<const Directive> Directives() { return directives; }

}  // namespace morvella::token
