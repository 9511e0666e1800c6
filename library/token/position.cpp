/*
 * Tests a place against a span: columns matter only on the span's first and last lines.
 */
#include "library/token/position.h"

namespace morvella::token {

bool Position::Contains(uint64_t line, uint64_t col) const {
  if (line < StartLine || line > EndLine) return false;
  if (line == StartLine && col < StartCol) return false;
  if (line == EndLine && col > EndCol) return false;
  return true;
}

}  // namespace morvella::token
