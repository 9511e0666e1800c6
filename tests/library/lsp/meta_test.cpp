/*
 * Checks the hover texts served for token kinds, the errors for kinds and locales that are
 * refused, and the stored set of documents behind them. One table pairs directive kinds with
 * paths; it drives both the comparison of served text with stored text and the check on which
 * files exist. The layout checker returns a message instead of failing by itself, so tests compare
 * its result with an empty string and a failure prints the reason.
 */
#include "library/lsp/meta.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/lsp/documents.h"

namespace morvella::lsp {
namespace {

using token::TokenType;

// Splits on newlines into views of the caller's text, which must outlive the result. A final
// newline ends the last line and does not start another: "a\nb\n" and "a\nb" both give two lines,
// while "a\n\n" gives "a" and an empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return lines;
}

// The first way in which `text` departs from the layout of a hover document, or "" when it
// keeps it. What an editor renders badly (an open fence, a heading for a kind line, a misspelt
// directive in an example) shows up here.
std::string formProblem(std::string_view text, std::string_view kindLine) {
  // Has to look at the raw text, because splitLines gives the same lines whether or not the final
  // newline is there.
  if (!text.ends_with("\n") || text.ends_with("\n\n")) return "must end with exactly one newline";
  std::vector<std::string_view> lines = splitLines(text);
  // Guards the fixed indexes 0 to 2 read just below.
  if (lines.size() < 4) return "too short";
  if (lines[0] != kindLine) return "kind line is not " + std::string(kindLine);
  if (lines[1].empty() || !lines[1].ends_with(".")) return "summary is not one sentence";
  if (!lines[2].empty()) return "no blank line after the summary";

  int blocks = 0;
  bool inBlock = false;
  // Starts at the blank line after the summary, so lines[i - 1] always exists and a fence directly
  // below that blank line is accepted.
  for (size_t i = 2; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::string at = " (line " + std::to_string(i + 1) + ")";
    if (!inBlock) {
      if (line.starts_with("```")) {
        // An opening fence must match in full: a bare ``` outside a block is refused here, while
        // inside a block the same line closes it.
        if (line != "```morvella") return "fence without the morvella info string" + at;
        if (!lines[i - 1].empty()) return "no blank line before a block" + at;
        inBlock = true;
        ++blocks;
      } else if (line.empty() && i + 1 < lines.size() && lines[i + 1].empty()) {
        return "two blank lines in a row" + at;
      }
      continue;
    }
    if (line == "```") {
      inBlock = false;
      // A block may be the last thing in the text, so the blank line is required only when another
      // line follows.
      if (i + 1 < lines.size() && !lines[i + 1].empty()) return "no blank line after a block" + at;
      continue;
    }
    if (line.starts_with("```")) return "stray fence inside a block" + at;
    size_t indent = line.find_first_not_of(' ');
    // An empty line or one of spaces alone has no first non-space character, so blank lines inside
    // a block are refused here too. An indent of 0, 4 or 8 passes and 6 does not.
    if (indent == std::string_view::npos || indent % 4 != 0)
      return "indent is not a multiple of 4" + at;
    std::string_view code = line.substr(indent);
    // Applies only to lines that begin with a tag; plain text and directives go on to the next
    // check.
    if (code.starts_with("<") && !(code.starts_with("<p>") && code.ends_with("</p>"))) {
      return "HTML line is not one paragraph" + at;
    }
    if (code.starts_with("@")) {
      // Skips the "@" and then takes letters only, so "@if(x)" stops at index 3 and "@if" is
      // looked up. The lookup gets the spelling as written, with its letter case.
      size_t name = 1;
      while (name < code.size() && std::isalpha(static_cast<unsigned char>(code[name]))) ++name;
      if (token::LookupDirective(code.substr(0, name)) == token::ILLEGAL) {
        return "unknown directive" + at;
      }
    }
  }
  // A block without its closing fence runs to the end of the text, so this can be known only after
  // the loop.
  if (inBlock) return "block left open";
  if (blocks == 0) return "no example";
  return "";
}

// Ties a directive kind to the path of its stored text. A new directive needs a row here, or the
// size check against token::Directives() fails.
struct DirectiveDocument {
  TokenType type;
  std::string_view path;
};

// The file names are the directive names in lower case, whatever their spelling in templates.
constexpr DirectiveDocument directiveDocuments[] = {
    {token::IF, "metadata/en/if.md"},
    {token::ELSE, "metadata/en/else.md"},
    {token::ELSE_IF, "metadata/en/elseif.md"},
    {token::END, "metadata/en/end.md"},
    {token::FOR, "metadata/en/for.md"},
    {token::USE, "metadata/en/use.md"},
    {token::EACH, "metadata/en/each.md"},
    {token::BREAK_IF, "metadata/en/breakif.md"},
    {token::CONTINUE_IF, "metadata/en/continueif.md"},
    {token::INSERT, "metadata/en/insert.md"},
    {token::RESERVE, "metadata/en/reserve.md"},
    {token::BREAK, "metadata/en/break.md"},
    {token::CONTINUE, "metadata/en/continue.md"},
    {token::COMPONENT, "metadata/en/component.md"},
    {token::SLOT, "metadata/en/slot.md"},
    {token::DUMP, "metadata/en/dump.md"},
};

TEST(GetTokenMeta, ServesEveryDirectiveItsDocument) {
  // The loop visits only the rows of the table, so without this check a directive that has no row
  // would go unnoticed.
  ASSERT_EQ(std::size(directiveDocuments), token::Directives().size());
  for (const DirectiveDocument& want : directiveDocuments) {
    SCOPED_TRACE(want.path);
    auto [text, err] = GetTokenMeta(want.type, "en");
    ASSERT_FALSE(err) << err.Message();
    auto [stored, readErr] = ReadDocument(want.path);
    ASSERT_FALSE(readErr) << readErr.Message();
    EXPECT_EQ(text, stored);
    EXPECT_EQ(formProblem(text, "(directive)"), "");
  }
}

// The messages pin a number for each kind, such as 35 for TRUE and 0 for ILLEGAL, so a change to
// those numbers shows up here as well. The text must stay empty when an error is returned.
TEST(GetTokenMeta, KindsWithoutDocument) {
  // Keywords have documents in the set, yet only directives are served.
  const struct {
    TokenType type;
    std::string_view message;
  } cases[] = {
      {token::TRUE, "no metadata found for token: 35"},
      {token::FALSE, "no metadata found for token: 36"},
      {token::NIL, "no metadata found for token: 37"},
      {token::IN, "no metadata found for token: 38"},
      {token::HTML, "no metadata found for token: 3"},
      {token::ILLEGAL, "no metadata found for token: 0"},
      {token::IDENT, "no metadata found for token: 2"},
  };
  for (const auto& c : cases) {
    auto [text, err] = GetTokenMeta(c.type, "en");
    ASSERT_TRUE(err) << c.message;
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_TRUE(err.Is(ErrNoMetadataFound));
    EXPECT_EQ(text, "");
  }
}

TEST(GetTokenMeta, InvalidLocale) {
  // The match is exact: another letter case, a region suffix, a trailing space and an empty string
  // are all refused, and the message repeats the locale unchanged.
  for (std::string_view locale : {"EN", "", "en-US", "en "}) {
    auto [text, err] = GetTokenMeta(token::IF, locale);
    ASSERT_TRUE(err) << locale;
    EXPECT_EQ(err.Message(), "invalid locale: " + std::string(locale));
    EXPECT_TRUE(err.Is(ErrInvalidLocale));
    EXPECT_EQ(text, "");
  }
  // The locale is checked before the kind.
  auto [text, err] = GetTokenMeta(token::TRUE, "EN");
  EXPECT_EQ(err.Message(), "invalid locale: EN");
  EXPECT_FALSE(err.Is(ErrNoMetadataFound));
}

TEST(GetTokenMeta, ConcurrentFirstCallsAgree) {
  // Each test runs in a process of its own, so these threads race to build the file table.
  std::vector<std::string_view> texts(8);
  std::vector<std::thread> threads;
  for (std::string_view& text : texts) {
    // Each thread writes to its own element, so no lock is needed. The vector already has its
    // final size, which keeps the captured references valid.
    threads.emplace_back([&text] { text = GetTokenMeta(token::BREAK_IF, "en").first; });
  }
  // All threads must be joined before the texts are read, and destroying a thread that is still
  // joinable would end the process.
  for (std::thread& t : threads) t.join();
  for (std::string_view text : texts) EXPECT_EQ(text, ReadDocument("metadata/en/breakif.md").first);
}

TEST(Documents, HoldsTheNineteenFiles) {
  std::set<std::string_view> paths;
  for (const Document& doc : Documents()) paths.insert(doc.Path);
  std::set<std::string_view> want{"metadata/en/true.md", "metadata/en/false.md",
                                  "metadata/en/nil.md"};
  // Three keyword paths plus the sixteen directive paths make the nineteen expected files.
  for (const DirectiveDocument& d : directiveDocuments) want.insert(d.path);
  EXPECT_EQ(paths, want);
  // The set of paths hides repeats, so the sizes are compared to catch a path stored twice.
  EXPECT_EQ(Documents().size(), want.size());
}

TEST(Documents, KeywordDocuments) {
  auto [trueText, trueErr] = ReadDocument("metadata/en/true.md");
  auto [falseText, falseErr] = ReadDocument("metadata/en/false.md");
  auto [nilText, nilErr] = ReadDocument("metadata/en/nil.md");
  ASSERT_FALSE(trueErr || falseErr || nilErr);
  // Both keywords share one text, so an edit to one file must be made in the other; this also lets
  // the layout check below run on just one of them.
  EXPECT_EQ(trueText, falseText);
  EXPECT_EQ(formProblem(trueText, "(keyword)"), "");
  EXPECT_EQ(formProblem(nilText, "(keyword)"), "");
}

TEST(Documents, ReadMissingPath) {
  // IN is a keyword kind, but it has no stored document, which makes its path a natural missing
  // one.
  auto [text, err] = ReadDocument("metadata/en/in.md");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "open metadata/en/in.md: file does not exist");
  EXPECT_TRUE(err.Is(ErrDocumentNotFound));
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace morvella::lsp
