/*
 * Looks up the word after an "@" first among the real directives, then in a table of other
 * spellings. The answer carries both the reason and the directive to suggest, from which the
 * parser builds its warning.
 */
#include "library/structure/spelling.h"

#include <array>

#include "library/token/token.h"

namespace morvella::structure {
namespace {

struct Spelling {
  std::string_view word;  // in lower case
  std::string_view directive;
};

// Other template languages' names for what a directive here does, in lower case.
constexpr auto otherSpellings = std::to_array<Spelling>({
    {"endif", "@end"},
    {"endforeach", "@end"},
    {"endfor", "@end"},
    {"endeach", "@end"},
    {"endwhile", "@end"},
    {"endunless", "@end"},
    {"endsection", "@end"},
    {"endcomponent", "@end"},
    {"endslot", "@end"},
    {"foreach", "@each"},
    {"elif", "@elseif"},
    {"elsif", "@elseif"},
    {"section", "@insert"},
    {"yield", "@reserve"},
    {"extends", "@use"},
    {"include", "@component"},
});

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The size check must come first, as the loop indexes `b` by the length of `a`.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

Meant MeantDirective(std::string_view word) {
  for (const token::Directive& d : token::Directives()) {
    const std::string_view name = d.Text.substr(1);
    // An exact name gives Likeness::None, so a correctly written directive draws no warning.
    if (name == word) return {};
    if (sameIgnoringCase(name, word)) return {Likeness::OtherCase, d.Text};
  }
  // Case is ignored here too: "EndIf" matches "endif" and gives "@end" as OtherLanguage, not
  // OtherCase.
  for (const Spelling& s : otherSpellings) {
    if (sameIgnoringCase(s.word, word)) return {Likeness::OtherLanguage, s.directive};
  }
  return {};
}

}  // namespace morvella::structure
