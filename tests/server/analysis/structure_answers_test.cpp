#include "server/analysis/structure.h"

#include <gtest/gtest.h>

#include <string>

namespace morvella::analysis {
namespace {

size_t depth(const std::vector<protocol::DocumentSymbol>& symbols) {
  size_t deepest = 0;
  for (const protocol::DocumentSymbol& s : symbols)
    deepest = std::max(deepest, 1 + depth(s.Children));
  return deepest;
}

size_t count(const std::vector<protocol::DocumentSymbol>& symbols) {
  size_t n = symbols.size();
  for (const protocol::DocumentSymbol& s : symbols) n += count(s.Children);
  return n;
}

// However deep a text nests, the outline (and what writes and frees it) stays shallow, and every
// block is in it.
TEST(Outline, NestsAtMost64Deep) {
  std::string text;
  for (int i = 0; i < 100000; i++) text += "@if(a)\n";
  for (int i = 0; i < 100000; i++) text += "@end\n";
  const std::vector<protocol::DocumentSymbol> outline = Outline(text);
  EXPECT_EQ(depth(outline), 64u);
  EXPECT_EQ(count(outline), 100000u);
}

// Places go out in UTF-16 units, as editors count them: two for a character beyond the BMP.
TEST(Problems, CountColumnsInUTF16Units) {
  const std::vector<protocol::Diagnostic> problems =
      Problems("<p>\u00e9\u4e2d\U0001F600 @if(a)</p>\n");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Range.Start.Line, 0u);
  EXPECT_EQ(problems[0].Range.Start.Character, 8u);
  EXPECT_EQ(problems[0].Range.End.Character, 11u);
  EXPECT_EQ(problems[0].Source, "morvella");
  EXPECT_EQ(problems[0].Severity, protocol::DSError);
}

TEST(Folds, KeepEachClosersLineInSight) {
  const std::vector<protocol::FoldingRange> folds = Folds(
      "@if(a)\n  x\n@else\n  y\n  z\n@end\n{{-- one\n two --}}\n<div>\n  "
      "w\n</div>\n@if(b)\n@end\n");
  const std::vector<protocol::FoldingRange> want = {
      {0, 1, ""}, {2, 4, ""}, {6, 7, "comment"}, {8, 9, ""}};
  EXPECT_EQ(folds, want);
}

}  // namespace
}  // namespace morvella::analysis
