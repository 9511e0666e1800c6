// A hover keeps the tokens of the last document hovered and begins a new scan at the cursor's
// line; whatever came before, it must answer as a scan of every token from the start of the
// current text would, at every place of a template whose tokens run over lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "library/lexer/lexer.h"
#include "library/lsp/meta.h"
#include "server/analysis/state.h"
#include "tests/server/analysis/utf16_columns.h"

namespace morvella::analysis {
namespace {

// Ends in an ILLEGAL token ("#" in code) on line 17.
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

// The same lines from the start, with the directives on other places, characters beyond ASCII
// before them (two, three and four bytes of UTF-8; one and two UTF-16 units) and no ILLEGAL token.
const std::string edited = R"(<ul class="list">
@each(item in items)
  <b>é中😀</b> @each(x) {{ 'ü' }}😀@end
    <li>{{ item.name }}</li>
  @end @if(a > (b +
      c)) {{ "x" }}
  @else @breakIf(done) @end
)";

const std::string empty;
const std::string otherURI = "file:///other.mvl";

// What a scan from the start of the text finds at the cursor: the document, or the error's text.
std::pair<std::string, std::string> scanFromStart(const std::string& text, uint64_t line,
                                                  uint64_t character) {
  const uint64_t col = reference::byteColumn(text, line, character);
  lexer::Lexer lex(text);
  for (token::Token tok = lex.NextToken(); !lexer::EndsScan(tok); tok = lex.NextToken()) {
    if (tok.Pos.Contains(line, col)) {
      auto [doc, err] = lsp::GetTokenMeta(tok.Type, "en");
      if (err) return {"", err.Message()};
      return {std::string(doc), ""};
    }
  }
  return {"", ""};
}

// A session's requests: a hover, or an open or change with its text.
struct Step {
  std::string uri;
  uint64_t line = 0;
  uint64_t col = 0;
  const std::string* text = nullptr;  // set for an open or a change
};

class Session {
 public:
  // Runs the step; for a hover, checks its answer against the scan from the start.
  void run(const Step& step, const std::string& where) {
    if (step.text != nullptr) {
      state.OpenDocument(step.uri, *step.text);
      texts[step.uri] = step.text;
      return;
    }
    auto [response, err] = state.Hover(step.uri, protocol::Position{step.line, step.col});
    const std::string* text = texts[step.uri];
    const auto [want, wantErr] = scanFromStart(text ? *text : "", step.line, step.col);
    ASSERT_EQ(err ? err.Message() : "", wantErr) << where;
    ASSERT_EQ(response.Contents, want) << where;
    if (!want.empty()) directives++;
  }

  State state = NewState();
  std::map<std::string, const std::string*> texts;  // what each URI holds now
  int directives = 0;
};

Step open(const std::string& uri, const std::string& text) { return {uri, 0, 0, &text}; }
Step hover(const std::string& uri, uint64_t line, uint64_t col) { return {uri, line, col}; }

const std::string uri = "file:///page.mvl";

TEST(HoverTest, SequencesAnswerAsAScanFromTheStart) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"hover, change, hover at the same place",
       {open(uri, page), hover(uri, 9, 3), open(uri, edited), hover(uri, 9, 3), hover(uri, 3, 3),
        open(uri, page), hover(uri, 3, 3), hover(uri, 9, 3)}},
      {"further on, then earlier lines, then between them",
       {open(uri, page), hover(uri, 6, 3), hover(uri, 14, 4), hover(uri, 1, 3), hover(uri, 0, 0),
        hover(uri, 11, 3), hover(uri, 5, 2)}},
      {"a token over lines reached from its middle and its last line, then its first",
       {open(uri, page), hover(uri, 4, 8), hover(uri, 5, 2), hover(uri, 3, 28), hover(uri, 8, 3),
        hover(uri, 7, 5)}},
      {"another document, and back",
       {open(uri, page), open(otherURI, edited), hover(uri, 9, 3), hover(otherURI, 1, 1),
        hover(uri, 11, 2), open(otherURI, page), hover(uri, 14, 3), hover(otherURI, 9, 3),
        hover(otherURI, 1, 3)}},
      {"a change of the document kept, while another is hovered",
       {open(uri, page), hover(uri, 14, 3), hover(otherURI, 0, 0), open(uri, edited),
        hover(uri, 14, 3), hover(uri, 5, 2)}},
      {"past the ILLEGAL token, then before it",
       {open(uri, page), hover(uri, 17, 0), hover(uri, 16, 9), hover(uri, 40, 0), hover(uri, 16, 3),
        hover(uri, 15, 0), hover(uri, 16, 0)}},
      {"a scan that first ended at the ILLEGAL token, asked for an earlier line",
       {open(uri, page), hover(uri, 30, 0), hover(uri, 9, 3), hover(uri, 20, 0)}},
      {"a text that shrinks under the kept tokens",
       {open(uri, page), hover(uri, 14, 3), open(uri, edited), hover(uri, 14, 3), hover(uri, 6, 0),
        hover(uri, 5, 8)}},
      {"never opened, then opened",
       {hover(uri, 0, 0), hover(uri, 2, 3), open(uri, page), hover(uri, 1, 3), hover(uri, 0, 0)}},
      {"the empty text", {open(uri, empty), hover(uri, 0, 0), hover(uri, 1, 0)}},
  };
  for (const Case& c : cases) {
    Session s;
    for (size_t i = 0; i < c.steps.size(); i++) {
      ASSERT_NO_FATAL_FAILURE(
          s.run(c.steps[i], std::string(c.name) + ", step " + std::to_string(i)));
    }
  }
}

// Every place of the text in one order, on one State, with the text changed every `changeEvery`
// hovers (0: never) to the other of the two texts and back.
void hoverEveryPlace(std::vector<Step> places, size_t changeEvery) {
  Session s;
  s.run(open(uri, page), "open");
  for (size_t i = 0; i < places.size(); i++) {
    if (changeEvery != 0 && i % changeEvery == changeEvery - 1) {
      s.run(open(uri, s.texts[uri] == &page ? edited : page), "change");
    }
    const Step& p = places[i];
    ASSERT_NO_FATAL_FAILURE(
        s.run(p, "hover " + std::to_string(p.line) + ":" + std::to_string(p.col)));
  }
  EXPECT_GT(s.directives, 20);  // the directives were found, not only empty answers
}

std::vector<Step> everyPlace() {
  const auto lines = static_cast<uint64_t>(std::count(page.begin(), page.end(), '\n'));
  std::vector<Step> places;
  for (uint64_t line = 0; line <= lines + 1; line++) {
    for (uint64_t col = 0; col < 40; col++) places.push_back(hover(uri, line, col));
  }
  return places;
}

TEST(HoverTest, EveryPlaceInOrder) { hoverEveryPlace(everyPlace(), 0); }

TEST(HoverTest, EveryPlaceBackwards) {
  std::vector<Step> places = everyPlace();
  std::reverse(places.begin(), places.end());
  hoverEveryPlace(places, 0);
}

TEST(HoverTest, EveryPlaceShuffledWithChanges) {
  std::vector<Step> places = everyPlace();
  std::mt19937 random(19);
  for (size_t changeEvery : {0, 7, 50}) {
    std::shuffle(places.begin(), places.end(), random);
    hoverEveryPlace(places, changeEvery);
  }
}

}  // namespace
}  // namespace morvella::analysis
