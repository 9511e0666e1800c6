// The rows of kit_cases.json, which every editor kit's test runs, held to the library. The
// completion rows to the lexer: a row offers directives where the lexer reads a directive at its
// "@" once a name follows, and what it offers are the directives whose names begin with the
// letters typed. The block rows and the folds to the structure pass.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/lexer/lexer.h"
#include "library/structure/structure.h"
#include "library/token/token.h"
#include "server/analysis/state.h"
#include "server/analysis/structure.h"

namespace {

using morvella::lexer::Lexer;
namespace token = morvella::token;

nlohmann::json readCases() {
  std::ifstream in(MORVELLA_SOURCE_DIR "/tests/clients/kit_cases.json");
  return nlohmann::json::parse(in);
}

// The directives whose names begin with `typed` (an "@" and letters), in the table's order.
std::vector<std::string> directivesBeginning(const std::string& typed) {
  std::vector<std::string> names;
  for (const token::Directive& d : token::Directives()) {
    if (d.Text.starts_with(typed)) names.emplace_back(d.Text);
  }
  return names;
}

bool isDirective(token::TokenType type) {
  const auto table = token::Directives();
  return std::any_of(table.begin(), table.end(),
                     [&](const token::Directive& d) { return d.Type == type; });
}

// Whether the lexer reads a directive that begins at byte `at` of the one-line `text`.
bool lexerReadsDirectiveAt(const std::string& text, size_t at) {
  Lexer lexer(text);
  for (token::Token tok = lexer.NextToken(); tok.Type != token::EOF_ && tok.Type != token::ILLEGAL;
       tok = lexer.NextToken()) {
    if (tok.Pos.StartCol == at) return isDirective(tok.Type);
  }
  return false;
}

TEST(KitCases, CompletionRowsFollowTheLexer) {
  const nlohmann::json cases = readCases();
  ASSERT_FALSE(cases["completion"].empty());
  for (const nlohmann::json& row : cases["completion"]) {
    const std::string typed = row["typed"];
    SCOPED_TRACE(typed);
    const size_t at = typed.rfind('@');
    ASSERT_NE(at, std::string::npos);
    const std::string letters = typed.substr(at);
    ASSERT_TRUE(std::all_of(letters.begin() + 1, letters.end(),
                            [](unsigned char c) { return std::isalpha(c); }));

    // The name that follows: one that extends the letters typed, or any when none does.
    const std::vector<std::string> beginning = directivesBeginning(letters);
    const std::string name = beginning.empty() ? "@if" : beginning.front();
    const bool lexed = lexerReadsDirectiveAt(typed.substr(0, at) + name, at);
    // The kits stay quiet right after a word, where the lexer would read one: e-mail addresses.
    const bool afterWord = at > 0 && (std::isalnum(static_cast<unsigned char>(typed[at - 1])) ||
                                      std::string("_.-").find(typed[at - 1]) != std::string::npos);

    const nlohmann::json& offers = row["offers"];
    if (offers == "all") {
      EXPECT_EQ(letters, "@");
    } else if (!offers.empty()) {
      EXPECT_EQ(offers.get<std::vector<std::string>>(), beginning);
    }
    EXPECT_EQ(!offers.empty(), lexed && !afterWord)
        << "the lexer " << (lexed ? "reads" : "reads no") << " directive there";
  }
}

}  // namespace

namespace {

namespace structure = morvella::structure;

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// How many blocks and elements hold line `line` inside them: a block's own branches and @end
// stand at its opener's depth.
size_t depthOf(const structure::Structure& s, uint32_t line) {
  size_t depth = 0;
  for (uint32_t i = 0; i < s.Blocks.size(); i++) {
    const structure::Block& b = s.Blocks[i];
    const uint32_t last = b.Closed ? b.End.Start.Line : UINT32_MAX;
    if (!b.HasBody || line <= b.Opener.Start.Line || line >= last) continue;
    const bool branchLine = std::any_of(s.Branches.begin(), s.Branches.end(), [&](const auto& br) {
      return br.Block == i && br.Directive.Start.Line == line;
    });
    if (!branchLine) depth++;
  }
  for (const structure::Range& e : s.Elements) {
    if (line > e.Start.Line && line < e.End.Line) depth++;
  }
  return depth;
}

// Whether `text` leaves an element open: the structure keeps only elements that their own end
// tag closes, so the indentation inside an open one is the HTML's, not the structure's.
bool leavesElementOpen(const std::string& text) {
  size_t starts = 0, ends = 0;
  for (size_t i = 0; i + 1 < text.size(); i++) {
    if (text[i] != '<') continue;
    if (text[i + 1] == '/') {
      ends++;
    } else if (std::isalpha(static_cast<unsigned char>(text[i + 1]))) {
      starts++;
    }
  }
  return starts != ends;
}

// The block rows' indentation is what the structure pass makes of their blocks, the one rule the
// kits follow. Rows that end inside a completion menu, or that leave an element open (as a
// closer typed after an unclosed tag), are left out.
TEST(KitCases, BlockRowsFollowTheStructure) {
  const nlohmann::json cases = readCases();
  ASSERT_FALSE(cases["blocks"].empty());
  for (const nlohmann::json& row : cases["blocks"]) {
    if (!row.is_array()) continue;
    const std::vector<std::string> lines = row.get<std::vector<std::string>>();
    const std::string text = joinLines(lines);
    if (leavesElementOpen(text)) continue;
    SCOPED_TRACE(text);
    const structure::Structure s = structure::Parse(text);
    EXPECT_TRUE(s.Problems.empty());
    for (uint32_t i = 0; i < lines.size(); i++) {
      const size_t blanks = lines[i].find_first_not_of(' ');
      EXPECT_EQ(blanks, 4 * depthOf(s, i)) << lines[i];
    }
  }
}

// The folds of the kits' fixture are the structure's block sections: from a block's opener or
// branch to the line before the next branch or its @end, counted from 1.
TEST(KitCases, FoldsFollowTheStructure) {
  const nlohmann::json folds = readCases()["folds"];
  std::ifstream in(std::string(MORVELLA_SOURCE_DIR) + "/" + folds["file"].get<std::string>());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const structure::Structure s = structure::Parse(text);
  std::vector<std::vector<uint32_t>> sections;
  for (uint32_t i = 0; i < s.Blocks.size(); i++) {
    const structure::Block& b = s.Blocks[i];
    if (!b.HasBody || !b.Closed) continue;
    std::vector<uint32_t> starts{b.Opener.Start.Line};
    for (const structure::Branch& br : s.Branches) {
      if (br.Block == i) starts.push_back(br.Directive.Start.Line);
    }
    starts.push_back(b.End.Start.Line);
    for (size_t k = 0; k + 1 < starts.size(); k++) {
      if (starts[k + 1] > starts[k] + 1) sections.push_back({starts[k] + 1, starts[k + 1]});
    }
  }
  std::sort(sections.begin(), sections.end());
  EXPECT_EQ(sections, folds["ranges"].get<std::vector<std::vector<uint32_t>>>());
}

}  // namespace

namespace {

namespace analysis = morvella::analysis;
namespace protocol = morvella::protocol;

std::string fileText(const std::string& name) {
  std::ifstream in(std::string(MORVELLA_SOURCE_DIR) + "/" + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The problems rows are what the server pushes for each template.
TEST(KitCases, ProblemRowsFollowTheServer) {
  const nlohmann::json rows = readCases()["problems"];
  ASSERT_FALSE(rows.empty());
  for (const nlohmann::json& row : rows) {
    const std::string text = row.contains("file")
                                 ? fileText(row["file"])
                                 : joinLines(row["lines"].get<std::vector<std::string>>());
    SCOPED_TRACE(text);
    const std::vector<protocol::Diagnostic> got = analysis::Problems(text);
    ASSERT_EQ(got.size(), row["shows"].size());
    for (size_t i = 0; i < got.size(); i++) {
      const nlohmann::json& want = row["shows"][i];
      EXPECT_EQ(got[i].Range.Start.Line + 1, want["line"].get<uint64_t>());
      EXPECT_EQ(got[i].Severity == protocol::DSError ? "error" : "warning", want["severity"]);
      EXPECT_NE(got[i].Message.find(want["names"].get<std::string>()), std::string::npos)
          << got[i].Message;
    }
  }
}

nlohmann::json outlineTree(const std::vector<protocol::DocumentSymbol>& symbols) {
  nlohmann::json tree = nlohmann::json::array();
  for (const protocol::DocumentSymbol& s : symbols)
    tree.push_back({s.Name, outlineTree(s.Children)});
  return tree;
}

// The completion rows are what the server offers an editor that announced completion: the same
// rule as the kits', at the end of each row typed on a line of its own.
TEST(KitCases, CompletionRowsFollowTheServer) {
  const nlohmann::json cases = readCases();
  for (const nlohmann::json& row : cases["completion"]) {
    const std::string typed = row["typed"];
    SCOPED_TRACE(typed);
    analysis::State state;
    state.OpenDocument("file:///t.mvl", "<p>\n" + typed + "\n</p>\n");
    const auto items = state.DirectiveCompletion("file:///t.mvl", {1, typed.size()}, false);
    ASSERT_TRUE(items);
    std::vector<std::string> labels;
    for (const protocol::EditCompletionItem& item : *items) labels.push_back(item.Label);
    const nlohmann::json& offers = row["offers"];
    if (offers == "all") {
      EXPECT_EQ(labels.size(), 16u);
    } else {
      std::vector<std::string> want = offers.get<std::vector<std::string>>();
      std::ranges::sort(labels);
      std::ranges::sort(want);
      EXPECT_EQ(labels, want);
    }
  }
}

TEST(KitCases, OutlineFollowsTheServer) {
  const nlohmann::json outline = readCases()["outline"];
  EXPECT_EQ(outlineTree(analysis::Outline(fileText(outline["file"]))), outline["symbols"]);
}

}  // namespace
