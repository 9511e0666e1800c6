/*
 * Compares the directive completions with the token table and the hover texts, so a directive
 * present in one and missing from another fails here. The tests look at the returned error before
 * they use the list, since a rejected locale leaves the list empty.
 */
#include "library/lsp/completions/directives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "library/token/token.h"

namespace morvella::lsp::completions {
namespace {

TEST(GetDirectives, OneEntryPerDirective) {
  auto [list, err] = GetDirectives("en");
  ASSERT_FALSE(err) << err.Message();

  std::set<std::string> labels;
  for (const Completion& c : list) {
    labels.emplace(c.Label);
    EXPECT_TRUE(c.Documentation.starts_with("(directive)\n")) << c.Label;
  }
  std::set<std::string> want;
  for (const token::Directive& d : token::Directives()) want.insert(std::string(d.Text));
  // The set folds duplicate labels into one, so only the size of the list itself shows a directive
  // listed twice.
  EXPECT_EQ(list.size(), 16u);
  EXPECT_EQ(labels, want);
}

TEST(GetDirectives, InsertTextKeepsLetterCase) {
  auto [list, err] = GetDirectives("en");
  ASSERT_FALSE(err) << err.Message();
  const struct {
    std::string_view label, insert;
    token::TokenType type;
  } cases[] = {
      {"@continueIf", "continueIf", token::CONTINUE_IF},
      {"@elseif", "elseif", token::ELSE_IF},
      {"@if", "if", token::IF},
  };
  for (const auto& c : cases) {
    auto entry = std::find_if(list.begin(), list.end(),
                              [&](const Completion& e) { return e.Label == c.label; });
    // Stops the test here because the next lines dereference the iterator, which must not be
    // end().
    ASSERT_NE(entry, list.end()) << c.label;
    EXPECT_EQ(entry->Insert, c.insert);
    EXPECT_EQ(entry->Documentation, GetTokenMeta(c.type, "en").first);
  }
}

TEST(GetDirectives, InvalidLocaleGivesNoEntries) {
  auto [list, err] = GetDirectives("EN");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "invalid locale: EN");
  EXPECT_TRUE(err.Is(ErrInvalidLocale));
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace morvella::lsp::completions
