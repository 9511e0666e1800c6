/*
 * Words the problems that the structure parser reports. The parser decides that a fault exists and
 * where, calls one of these functions, and stores the returned string with its range and severity.
 * Nothing here keeps state or checks its input: a directive goes into the sentence just as it is
 * passed, "@" included.
 */
#include "library/structure/messages.h"

namespace morvella::structure::messages {

namespace {

// The result owns its bytes, so the views need to last only until this returns.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

}  // namespace

std::string NeverClosed(std::string_view directive) {
  return join({"This ", directive, " block is never closed: add @end where it ends."});
}

std::string ClosesNothing() {
  return "This @end has no open block to close: remove it, or open the block it ends.";
}

std::string ContinuesNothing(std::string_view branch) {
  // Mirrors the kinds that Parser::onBranch lets each branch continue; change the two together, or
  // the advice will be wrong.
  const std::string_view blocks = branch == "@else" ? "@if, @each or @for" : "@if";
  return join({branch, " belongs inside an open ", blocks,
               " block: remove it, or open the block before it."});
}

std::string AfterElse(std::string_view branch) {
  if (branch == "@else") return "This block already has an @else: keep only one.";
  return "@elseif cannot follow @else: move it before the @else.";
}

std::string OutsideLoop(std::string_view directive) {
  return join({directive, " works only inside @each or @for: move it into a loop, or remove it."});
}

std::string BracesNeverClosed() { return "This {{ is never closed: add }} after the expression."; }

std::string CommentNeverClosed() { return "This comment is never closed: add --}} where it ends."; }

std::string ArgumentsNeverClosed(std::string_view directive) {
  return join({"The argument list of ", directive, " is never closed: add ) where it ends."});
}

std::string ArgumentsWithoutParentheses(std::string_view directive) {
  return join({directive, " takes its arguments in parentheses right after its name, as in ",
               directive, "(...)."});
}

// For "@Each" the first form names "@each" and adds the hint about case; "@foreach" gets the plain
// form. Parser::almostDirective returns before calling this when the likeness is None.
std::string AlmostDirective(std::string_view written, const Meant& meant) {
  if (meant.Like == Likeness::OtherCase) {
    return join({written, " is not a directive: write ", meant.Directive,
                 " (directive names are case-sensitive)."});
  }
  return join({written, " is not a directive here: write ", meant.Directive, "."});
}

}  // namespace morvella::structure::messages
