#pragma once

// Words that are almost a directive: what an author who wrote one most likely meant.

#include <string_view>

namespace morvella::structure {

// Why a word is taken for a directive it is not.
enum class Likeness : uint8_t {
  None,
  OtherCase,      // the same letters in another case: "elseIf", "Each"
  OtherLanguage,  // another template language's spelling: "endif", "foreach", "include"
};

struct Meant {
  Likeness Like = Likeness::None;
  std::string_view Directive;  // the directive meant, with its "@"
};

// What `word`, the letters after an "@", most likely means when it is not a directive.
Meant MeantDirective(std::string_view word);

}  // namespace morvella::structure
