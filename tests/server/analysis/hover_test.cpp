// A hover begins its scan at the cursor's line; it must answer as a scan of every token from the
// start of the text would, at every place of a template whose tokens run over lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "library/lexer/lexer.h"
#include "library/lsp/meta.h"
#include "server/analysis/state.h"

namespace morvella::analysis {
namespace {

const std::string page = R"(<ul class="list">
  @each(item in
        items)
    <li>{{ item.name }} {{ f(item,
       "two
lines") }}</li>
  @end
  {{-- a comment
       over lines --}}
  @if(a > (b +
      c)) \@not {{ { x: 1 }.x }}
  @else
  <p>plain
  text</p>
  @breakIf(done)
@end
{{ 'x' + #
)";

// What a scan from the start of the text finds at the cursor.
std::pair<std::string, bool> scanFromStart(const std::string& text, uint64_t line, uint64_t col) {
  lexer::Lexer lex(text);
  for (token::Token tok = lex.NextToken(); !lexer::EndsScan(tok); tok = lex.NextToken()) {
    if (tok.Pos.Contains(line, col)) {
      auto [doc, err] = lsp::GetTokenMeta(tok.Type, "en");
      return {std::string(err ? "" : doc), static_cast<bool>(err)};
    }
  }
  return {"", false};
}

TEST(HoverTest, AnswersAsAScanFromTheStart) {
  State state = NewState();
  state.OpenDocument("file:///page.mvl", page);
  const auto lines = static_cast<uint64_t>(std::count(page.begin(), page.end(), '\n'));
  int directives = 0;
  for (uint64_t line = 0; line <= lines + 1; line++) {
    for (uint64_t col = 0; col < 40; col++) {
      auto [response, err] = state.Hover(1, "file:///page.mvl", protocol::Position{line, col});
      const auto [want, wantErr] = scanFromStart(page, line, col);
      ASSERT_EQ(static_cast<bool>(err), wantErr) << line << ":" << col;
      ASSERT_EQ(response.Result.Contents, want) << line << ":" << col;
      if (!want.empty()) directives++;
    }
  }
  EXPECT_GT(directives, 20);  // the directives were found, not only empty answers
}

}  // namespace
}  // namespace morvella::analysis
