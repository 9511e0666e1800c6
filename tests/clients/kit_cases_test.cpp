// The completion rows of kit_cases.json, which every editor kit's test runs, held to the lexer:
// a row offers directives where the lexer reads a directive at its "@" once a name follows, and
// what it offers are the directives whose names begin with the letters typed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "library/lexer/lexer.h"
#include "library/token/token.h"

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
  return std::any_of(table.begin(), table.end(), [&](const token::Directive& d) { return d.Type == type; });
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
    ASSERT_TRUE(std::all_of(letters.begin() + 1, letters.end(), [](unsigned char c) { return std::isalpha(c); }));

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
    EXPECT_EQ(!offers.empty(), lexed && !afterWord) << "the lexer " << (lexed ? "reads" : "reads no")
                                                    << " directive there";
  }
}

}  // namespace
