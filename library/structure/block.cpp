/*
 * Spells block kinds as directives, labels a block on one line from its source text, and tells
 * whether a component has a body.
 */
#include <string>

#include "library/structure/structure.h"

namespace morvella::structure {

std::string_view DirectiveOf(BlockKind kind) {
  switch (kind) {
    case BlockKind::If:
      return "@if";
    case BlockKind::Each:
      return "@each";
    case BlockKind::For:
      return "@for";
    case BlockKind::Slot:
      return "@slot";
    case BlockKind::Insert:
      return "@insert";
    case BlockKind::Component:
      return "@component";
    case BlockKind::Use:
      return "@use";
    case BlockKind::Reserve:
      return "@reserve";
  }
  return "";
}

std::string Name(const Block& block, std::string_view text) {
  std::string name(DirectiveOf(block.Kind));
  // Starting true parts the directive from its first word; blanks are written only before a word,
  // so an If block over "a  &&\n b " gives "@if a && b".
  bool blank = true;  // a blank goes before the next word
  for (size_t i = block.NameBegin; i < block.NameEnd && i < text.size(); i++) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = true;
      continue;
    }
    if (blank) name += ' ';
    blank = false;
    name += c;
  }
  return name;
}

// With a block around, a following "@end" may close that block instead, so only "@slot" is proof
// of a body.
bool ComponentOpensBlock(std::string_view next, bool blockAround) {
  return next == "@slot" || (next == "@end" && !blockAround);
}

}  // namespace morvella::structure
