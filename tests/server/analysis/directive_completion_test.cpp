#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "server/analysis/state.h"

namespace morvella::analysis {
namespace {

// The item offered for `line`'s text typed so far, the cursor at its end, in a template that
// holds it between two other lines.
std::vector<protocol::EditCompletionItem> offered(const std::string& line, bool snippets) {
  State state;
  state.OpenDocument("file:///t.mvl", "<div>\n" + line + "\n</div>\n");
  uint64_t units = 0;
  // Continuation bytes add nothing, the lead byte of a four-byte character adds 2 and any other
  // byte 1, so U+1F600 counts as 2.
  for (unsigned char c : line) units += (c & 0xC0) == 0x80 ? 0 : (c & 0xF0) == 0xF0 ? 2 : 1;
  auto items = state.DirectiveCompletion("file:///t.mvl", {1, units}, snippets);
  return items ? *items : std::vector<protocol::EditCompletionItem>{};
}

TEST(DirectiveCompletion, ReplacesTheAtAndTheLettersTyped) {
  struct Case {
    std::string line;
    bool snippets;
    uint64_t from, to;
    std::string newText;
  };
  const Case cases[] = {
      {"    @ea", false, 4, 7, "@each"},
      {"    @ea", true, 4, 7, "@each(${1:item} in ${2:items})\n        $0\n    @end"},
      {"<li>@comp", true, 4, 9, "@component(\"${1:components/name}\", ${2:{\\}})"},
      {"\t\t@sl", true, 2, 5, "@slot\n\t\t\t$0\n\t\t@end"},
      // The @end stands under the "@", past text and a character beyond the BMP (two units, one
      // character).
      {"<b>\U0001F600</b> @fo", true, 10, 13,
       "@for(${1:i = 0}; ${2:i < len(items)}; ${3:i++})\n             $0\n         @end"},
      {"@elsei", true, 0, 6, "@elseif(${1:condition})"},
      {"@con", false, 0, 4, "@continue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<protocol::EditCompletionItem> items = offered(c.line, c.snippets);
    // The label is the new text up to its first "(" or line break, "@slot" for example; a plain
    // "@each" has neither and stays whole.
    const std::string label = c.newText.substr(0, c.newText.find_first_of("(\n"));
    auto found = std::ranges::find(items, label, &protocol::EditCompletionItem::Label);
    ASSERT_NE(found, items.end());
    const protocol::EditCompletionItem& item = *found;
    ASSERT_TRUE(item.TextEdit);
    EXPECT_EQ(item.TextEdit->Range.Start.Line, 1u);
    EXPECT_EQ(item.TextEdit->Range.Start.Character, c.from);
    EXPECT_EQ(item.TextEdit->Range.End.Character, c.to);
    EXPECT_EQ(item.TextEdit->NewText, c.newText);
    EXPECT_EQ(item.Kind, protocol::CIKSnippet);
    EXPECT_EQ(item.InsertTextFormat,
              c.snippets ? protocol::ITFSnippet : protocol::InsertTextFormat{});
    const bool lines = c.newText.find('\n') != std::string::npos;
    // Text of several lines already carries the line's indentation, so the editor must not add its
    // own.
    EXPECT_EQ(item.InsertTextMode, lines ? protocol::ITMAsIs : protocol::InsertTextMode{});
    ASSERT_TRUE(item.Documentation);
    EXPECT_EQ(item.Documentation->Kind, "markdown");
  }
}

TEST(DirectiveCompletion, NoListForALineThatDoesNotExist) {
  State state;
  state.OpenDocument("file:///t.mvl", std::string("@"));
  // A line past the end gives no list at all, while a cursor before the "@" gives a list that is
  // empty.
  EXPECT_FALSE(state.DirectiveCompletion("file:///t.mvl", {1, 0}, true));
  EXPECT_EQ(state.DirectiveCompletion("file:///t.mvl", {0, 1}, true)->size(), 16u);
  EXPECT_TRUE(state.DirectiveCompletion("file:///t.mvl", {0, 0}, true)->empty());
}

}  // namespace
}  // namespace morvella::analysis
