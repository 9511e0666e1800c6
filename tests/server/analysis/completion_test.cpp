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
    auto [response, err] = state.Completion("file:///long.mvl", protocol::Position{n, 1});
    ASSERT_FALSE(err) << "line " << n;
    if (n > lines.size()) {
      EXPECT_FALSE(response.has_value()) << "line " << n;
      continue;
    }
    ASSERT_TRUE(response.has_value()) << "line " << n;
    const bool lone = n == lines.size() || lines[n].starts_with("@");
    EXPECT_EQ(response->size(), lone ? 16u : 0u) << "line " << n;
  }
}

// Each step's answer must be that of the text as it stands, whatever was asked before, in which
// document, and before which change.
TEST(CompletionTest, AnswersFollowChangesAndDocuments) {
  enum Want { None, Empty, Directives };
  struct Step {
    enum { Open, Ask } op;
    std::string uri;
    std::string text;   // Open: the new text
    uint64_t line = 0;  // Ask
    Want want = None;
  };
  const std::string a = "file:///a.mvl", b = "file:///b.mvl";
  const std::vector<Step> steps = {
      {Step::Ask, a, "", 0, Empty},  // never opened: one empty line
      {Step::Ask, a, "", 1, None},
      {Step::Open, a, "x\n@\nxx\n@\n"},
      {Step::Ask, a, "", 3, Directives},
      {Step::Ask, a, "", 1, Directives},  // an earlier line
      {Step::Ask, a, "", 2, Empty},
      {Step::Ask, a, "", 4, Empty},  // the empty line after the last newline
      {Step::Ask, a, "", 5, None},
      {Step::Open, a, "@\n"},  // fewer lines
      {Step::Ask, a, "", 1, Empty},
      {Step::Ask, a, "", 3, None},
      {Step::Ask, a, "", 0, Directives},
      {Step::Open, b, "x\nx\nx\n@"},
      {Step::Ask, b, "", 3, Directives},  // another document
      {Step::Ask, a, "", 0, Directives},  // and back
      {Step::Open, b, "@\n@\nx"},         // b changes
      {Step::Ask, a, "", 2, None},
      {Step::Ask, b, "", 1, Directives},
      {Step::Ask, b, "", 2, Empty},
  };
  State state = NewState();
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.op == Step::Open) {
      state.OpenDocument(step.uri, step.text);
      continue;
    }
    auto [response, err] = state.Completion(step.uri, protocol::Position{step.line, 1});
    ASSERT_FALSE(err) << "step " << i;
    const Want got = !response ? None : response->empty() ? Empty : Directives;
    EXPECT_EQ(got, step.want) << "step " << i;
  }
}

}  // namespace
}  // namespace morvella::analysis
