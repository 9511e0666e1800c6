#pragma once

#include <cstdint>

namespace morvella::token {

// A token's span in the source text: zero-based lines and byte columns of its first and last
// byte. A newline is the last byte of its line. EOF tokens start and end at the same place;
// ILLEGAL tokens end one byte before they start.
struct Position {
  uint64_t StartLine = 0;
  uint64_t StartCol = 0;
  uint64_t EndLine = 0;
  uint64_t EndCol = 0;

  // Both ends are inclusive, so a span whose end precedes its start contains nothing.
  bool Contains(uint64_t line, uint64_t col) const {
    // Most spans that a hover's scan meets end on a line before the cursor's: test that first.
    if (line > EndLine || line < StartLine) return false;
    if (line == StartLine && col < StartCol) return false;
    if (line == EndLine && col > EndCol) return false;
    return true;
  }

  friend bool operator==(const Position&, const Position&) = default;
};

}  // namespace morvella::token
