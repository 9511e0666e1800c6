// Editors count a position's character in UTF-16 code units; the text is stored as UTF-8.
#include "server/analysis/lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace morvella::analysis {
namespace {

// In "é中😀 @end", character 5 passes 1 + 1 + 2 units, which take 2 + 3 + 4 bytes, then the one-byte
// space: column 10.
TEST(ByteColumn, CountsUTF16Units) {
  struct Case {
    const char* name;
    std::string_view line;
    uint64_t character;
    uint64_t want;
  };
  // "é" is one unit but two bytes, so a plain 2 + (most - 1) would wrap to 0; the last case wants
  // it held at most.
  constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
  for (const Case& c : {
           Case{"ASCII", "<p>@if", 3, 3},
           Case{"two bytes, one unit", "é@if", 1, 2},
           Case{"three bytes, one unit", "中@if", 1, 3},
           Case{"four bytes, two units", "😀@if", 2, 4},
           Case{"between the halves of a pair: the character's start", "😀@if", 1, 0},
           Case{"after several", "é中😀 @end", 5, 10},
           Case{"at the end", "é", 1, 2},
           Case{"past the end, a byte a unit", "é", 4, 5},
           Case{"past the end of the empty line", "", 7, 7},
           Case{"a carriage return is a unit", "é\r", 2, 3},
           Case{"past the end, never beyond the largest", "é", most, most},
       }) {
    EXPECT_EQ(ByteColumn(c.line, c.character), c.want) << c.name;
  }
}

TEST(LineAt, SplitsAtLineFeeds) {
  // Only the line feed is cut off; the carriage return stays, and ByteColumn counts it as a unit.
  EXPECT_EQ(LineAt("a\r\nb\n", 0), "a\r");
  EXPECT_EQ(LineAt("a\r\nb\n", 1), "b");
  EXPECT_EQ(LineAt("a\r\nb\n", 2), "");
  EXPECT_EQ(LineAt("a\r\nb\n", 3), std::nullopt);
  EXPECT_EQ(LineAt("", 0), "");
}

}  // namespace
}  // namespace morvella::analysis
