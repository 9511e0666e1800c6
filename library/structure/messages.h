#pragma once

// The words of every problem the structure reports: each says what is wrong and what to do.

#include <string>
#include <string_view>

#include "library/structure/spelling.h"

namespace morvella::structure::messages {

// `directive` is always written with its "@", as in "@each".
std::string NeverClosed(std::string_view directive);
std::string ClosesNothing();
std::string ContinuesNothing(std::string_view branch);
std::string AfterElse(std::string_view branch);
std::string OutsideLoop(std::string_view directive);
std::string BracesNeverClosed();
std::string CommentNeverClosed();
std::string ArgumentsNeverClosed(std::string_view directive);
std::string ArgumentsWithoutParentheses(std::string_view directive);
std::string AlmostDirective(std::string_view written, const Meant& meant);

}  // namespace morvella::structure::messages
