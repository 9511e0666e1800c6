// Finding the cursor's line in a long text: lines of every length, so that line starts fall at
// every offset of the blocks the search counts newlines in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/analysis/state.h"

namespace morvella::analysis {
namespace {

TEST(CompletionTest, FindsEveryLineOfALongText) {
  // Most lines begin with "@" and go on with "x": a search that starts inside a line sees "x" where
  // "@" should be. Lengths cycle through 1 to 37, which does not divide 16.
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; i++) {
    const std::string rest(static_cast<size_t>(i % 37), 'x');
    lines.push_back(i % 7 == 3 ? "" : i % 5 == 0 ? "x" + rest : "@" + rest);
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  text += "@";  // a last line with no newline after it

  State state = NewState();
  state.OpenDocument("file:///long.mvl", text);
  for (uint64_t n = 0; n <= lines.size() + 2; n++) {
    auto [response, err] = state.Completion(1, "file:///long.mvl", protocol::Position{n, 1});
    ASSERT_FALSE(err) << "line " << n;
    if (n > lines.size()) {
      EXPECT_FALSE(response.Result.has_value()) << "line " << n;
      continue;
    }
    ASSERT_TRUE(response.Result.has_value()) << "line " << n;
    const bool lone = n == lines.size() || lines[n].starts_with("@");
    EXPECT_EQ(response.Result->size(), lone ? 16u : 0u) << "line " << n;
  }
}

}  // namespace
}  // namespace morvella::analysis
