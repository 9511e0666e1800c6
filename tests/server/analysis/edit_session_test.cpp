// Random edit sessions against a model that holds the text as a plain string: after each message
// (one to four changes of ranges, now and then a whole text), the stored text, hovers at random
// places and at directives, and the lines that completion reads must be what a fresh lexing of
// the model's text from its start gives. The texts grow from a few bytes past two megabytes and
// shrink back, with characters beyond the Basic Multilingual Plane, CRLF line ends, unclosed
// strings, comments and argument lists, and bytes that end a scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "library/lexer/lexer.h"
#include "library/lsp/meta.h"
#include "server/analysis/state.h"
#include "tests/server/analysis/utf16_columns.h"

namespace morvella::analysis {
namespace {

const std::string uri = "file:///edited.mvl";

// What edits insert: whole constructs, which leave the lexer in the mode they found it in.
const std::vector<std::string> pieces = {
    "@if(a > (b +\n c))",
    "@end",
    "@each(x in xs)",
    "@else",
    "@elseif(y)",
    "@slot ",
    "@slot(x)",
    "\\@if",
    "{{ x.y }}",
    "{{-- c --}}",
    "\U0001F600",
    "\u00e9",
    "\u4e2d",
    "\r\n",
    "\n",
    "\n",
    "\"s\\\"q\"",
    "<p>",
    "text ",
    "{ ",
    " }",
    "12.5 ",
    "{{ (a + b) }}",
    "@breakIf(done)",
};
// And halves, which change the mode of what follows until they are undone: openings and closings
// of expressions, comments, strings and argument lists, a byte no rule takes in code (a scan ends
// at it) and a byte 0, which reads as the end.
const std::vector<std::string> halves = {"{{ ", " }}", "{{--",   "--}}", "'open",
                                         "(",   ")",   "@slot(", "#",    std::string(1, '\0')};

using reference::offsetOf;

// The UTF-16 units before byte `at` on its line, and that line.
std::pair<uint64_t, uint64_t> placeOf(const std::string& text, size_t at) {
  const size_t lineStart = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;  // npos + 1 is 0
  const auto line = static_cast<uint64_t>(std::count(text.begin(), text.begin() + lineStart, '\n'));
  uint64_t units = 0;
  for (size_t i = lineStart; i < at;) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return {line, units};
}

struct Place {
  uint64_t line;
  uint64_t character;
};

// What a scan of every token from the start finds at each place: the document, or the error.
std::vector<std::pair<std::string, std::string>> scanFromStart(const std::string& text,
                                                               const std::vector<Place>& places) {
  struct Asked {
    uint64_t line, col;
    std::optional<token::TokenType> kind;
    bool done = false;
  };
  std::vector<Asked> asked;
  for (const Place& p : places) {
    asked.push_back({p.line, reference::byteColumn(text, p.line, p.character), std::nullopt});
  }
  size_t open = asked.size();
  lexer::Lexer lex(text);
  for (token::Token tok = lex.NextToken(); open > 0 && !lexer::EndsScan(tok);
       tok = lex.NextToken()) {
    for (Asked& a : asked) {
      if (a.done) continue;
      const bool after =
          tok.Pos.StartLine > a.line || (tok.Pos.StartLine == a.line && tok.Pos.StartCol > a.col);
      if (tok.Pos.Contains(a.line, a.col)) a.kind = tok.Type;
      if (a.kind || after) {
        a.done = true;
        open--;
      }
    }
  }
  std::vector<std::pair<std::string, std::string>> answers;
  for (const Asked& a : asked) {
    if (!a.kind) {
      answers.emplace_back();
      continue;
    }
    auto [doc, err] = lsp::GetTokenMeta(*a.kind, "en");
    answers.emplace_back(err ? "" : std::string(doc), err ? err.Message() : "");
  }
  return answers;
}

class EditSession {
 public:
  explicit EditSession(uint32_t seed) : random(seed) {}

  uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); }

  // Whole pieces of `bytes` at least, and now and then a half.
  std::string filler(size_t bytes, bool withHalves) {
    std::string out;
    while (out.size() < bytes) {
      if (withHalves && below(12) == 0) {
        out += halves[below(halves.size())];
        halved = true;
      } else {
        out += pieces[below(pieces.size())];
      }
    }
    return out;
  }

  // A place on a line of the text, now and then past its end, past the last line, or at the first
  // or the last byte.
  Place place() {
    const auto lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    switch (below(12)) {
      case 0:
        return {0, 0};
      case 1: {
        auto [line, units] = placeOf(text, text.size());
        return {line, units + below(2)};
      }
      case 2:
        return {lines + below(3), below(5)};
      default:
        if (text.empty()) return {0, below(3)};
        auto [line, units] = placeOf(text, below(text.size()));
        return {line, units + (below(8) == 0 ? 40 : below(3))};
    }
  }

  // One change of a range: an insertion, a deletion or a replacement, of `bytes` at most.
  void edit(size_t bytes) {
    Place start = place();
    Place end = start;
    if (below(3) != 0) {
      end = place();
      const size_t a = offsetOf(text, start.line, start.character);
      const size_t b = offsetOf(text, end.line, end.character);
      // Mostly a short range; a reversed one now and then.
      if (std::max(a, b) - std::min(a, b) > bytes && below(64) != 0) end = start;
      if (b < a && below(8) != 0) std::swap(start, end);
    }
    const std::string inserted = below(4) == 0 ? "" : filler(below(bytes) + 1, true);
    size_t a = offsetOf(text, start.line, start.character);
    size_t b = offsetOf(text, end.line, end.character);
    if (b < a) std::swap(a, b);
    text.replace(a, b - a, inserted);
    state.EditDocument(uri, {{start.line, start.character}, {end.line, end.character}}, inserted);
  }

  // One change that brings back `before`: the bytes between what the two texts share.
  void undo(const std::string& before) {
    size_t prefix = 0;
    while (prefix < std::min(text.size(), before.size()) && text[prefix] == before[prefix])
      prefix++;
    size_t suffix = 0;
    while (suffix < std::min(text.size(), before.size()) - prefix &&
           text[text.size() - 1 - suffix] == before[before.size() - 1 - suffix]) {
      suffix++;
    }
    auto [fromLine, fromUnits] = placeOf(text, prefix);
    auto [toLine, toUnits] = placeOf(text, text.size() - suffix);
    const std::string back = before.substr(prefix, before.size() - suffix - prefix);
    // Places inside a character or a "\r\n" move, as the editor's would: the model goes by them.
    const size_t a = offsetOf(text, fromLine, fromUnits);
    text.replace(a, offsetOf(text, toLine, toUnits) - a, back);
    state.EditDocument(uri, {{fromLine, fromUnits}, {toLine, toUnits}}, back);
  }

  // The stored text, and hovers and completions at places of the text, against the model.
  void check(const std::string& where) {
    ASSERT_EQ(state.Text(uri), text) << where;
    std::vector<Place> places;
    for (int i = 0; i < 6; i++) places.push_back(place());
    // Directives, going up the page.
    std::vector<size_t> ats;
    for (int i = 0; i < 6 && !text.empty(); i++) {
      const size_t at = text.find('@', below(text.size()));
      if (at != std::string::npos) ats.push_back(at);
    }
    std::sort(ats.rbegin(), ats.rend());
    for (size_t at : ats) {
      auto [line, units] = placeOf(text, at);
      places.push_back({line, units + 1});
    }
    const auto want = scanFromStart(text, places);
    for (size_t i = 0; i < places.size(); i++) {
      auto [response, err] = state.Hover(uri, {places[i].line, places[i].character});
      const std::string at = where + ", hover " + std::to_string(places[i].line) + ":" +
                             std::to_string(places[i].character);
      ASSERT_EQ(err ? err.Message() : "", want[i].second) << at;
      ASSERT_EQ(response.Contents, want[i].first) << at;
      if (!want[i].first.empty()) directives++;
    }
    for (int i = 0; i < 3; i++) {
      const Place p = place();
      auto [items, err] = state.Completion(uri, {p.line, p.character});
      ASSERT_FALSE(err) << where;
      const auto lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
      ASSERT_EQ(items.has_value(), p.line < lines) << where;
      if (!items) continue;
      const size_t start = offsetOf(text, p.line, 0);
      const size_t end = std::min(text.find('\n', start), text.size());
      const bool lone = text.substr(start, end - start)
                            .substr(0, reference::byteColumn(text, p.line, p.character)) == "@";
      ASSERT_EQ(items->size(), lone ? 16u : 0u) << where << ", completion " << p.line;
    }
  }

  std::mt19937 random;
  std::string text;
  bool halved = false;  // the last message inserted a half
  State state = NewState();
  int directives = 0;
};

std::string repeated(const std::string& s, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; i++) out += s;
  return out;
}

// An edit right after a place where a state may have been saved, which changes the token before
// that place or the mode after it, in a text that was hovered to its end: at each place in turn.
TEST(EditSession, EditsNextToSavedStates) {
  struct Case {
    const char* name;
    std::string text;   // one line
    std::string after;  // the edit inserts `inserted` after an occurrence of this
    std::string inserted;
  };
  const std::vector<Case> cases = {
      {"a number grows past its dot", "{{ " + repeated("12. ", 600) + "}}", "12.", "5"},
      {"@else becomes @elseif", repeated("@else ", 400), "@else", "if(x)"},
      {"an argument list one deeper", "@if(" + repeated("(a) ", 600) + ")@end @end", "@if(", "("},
      {"an expression opened", repeated("<p>@end</p>", 220), "<p>@end</p>", "{{ "},
  };
  for (const Case& c : cases) {
    for (size_t at = c.text.find(c.after); at != std::string::npos;
         at = c.text.find(c.after, at + 1)) {
      State state = NewState();
      state.OpenDocument(uri, c.text);
      state.Hover(uri, {0, c.text.size() - 1});
      std::string text = c.text;
      const size_t edited = at + c.after.size();
      text.insert(edited, c.inserted);
      state.EditDocument(uri, {{0, edited}, {0, edited}}, c.inserted);
      std::vector<Place> places = {{0, text.size() - 1}, {0, text.size() - 5}};
      for (size_t p = std::max<size_t>(edited, 8) - 8; p < edited + 8; p++)
        places.push_back({0, p});
      const auto want = scanFromStart(text, places);
      for (size_t i = 0; i < places.size(); i++) {
        auto [response, err] = state.Hover(uri, {places[i].line, places[i].character});
        const std::string where = std::string(c.name) + ", edit at " + std::to_string(edited) +
                                  ", hover at " + std::to_string(places[i].character);
        ASSERT_EQ(err ? err.Message() : "", want[i].second) << where;
        ASSERT_EQ(response.Contents, want[i].first) << where;
      }
    }
  }
}

// Sessions in phases: small edits of a small text; in the first, pastes that take it past two
// megabytes, small edits there and cuts back to a few kilobytes; small edits again.
TEST(EditSession, AnswersAsAFreshLexingOfTheModelsText) {
  for (uint32_t seed : {1u, 2u}) {
    EditSession s(seed);
    s.text = "@if(x)\n";
    s.state.OpenDocument(uri, s.text);
    std::string last;  // the text before the last message
    for (int message = 0; message < 240; message++) {
      const std::string where = "seed " + std::to_string(seed) + ", message " +
                                std::to_string(message) + ", " + std::to_string(s.text.size()) +
                                " bytes";
      const std::string before = s.text;
      const bool halved = std::exchange(s.halved, false);
      if (seed == 1 && message >= 120 && message < 129) {
        const size_t at = offsetOf(s.text, s.place().line, 0);
        const std::string paste = s.filler(256 * 1024, false);
        auto [line, units] = placeOf(s.text, at);
        s.text.insert(at, paste);
        s.state.EditDocument(uri, {{line, units}, {line, units}}, paste);
      } else if (halved && s.below(4) != 0) {
        s.undo(last);
      } else if (message >= 160 && message < 170 && s.text.size() > 8192) {
        const size_t from = s.below(s.text.size() / 2);
        const size_t to = std::min(s.text.size(), from + size_t{300 * 1024});
        auto [fromLine, fromUnits] = placeOf(s.text, from);
        auto [toLine, toUnits] = placeOf(s.text, to);
        // A place inside a character stands for its start.
        const size_t a = offsetOf(s.text, fromLine, fromUnits);
        s.text.erase(a, offsetOf(s.text, toLine, toUnits) - a);
        s.state.EditDocument(uri, {{fromLine, fromUnits}, {toLine, toUnits}}, "");
      } else if (s.below(20) == 0) {
        // A whole text, as an editor that asked for no ranges sends it.
        const size_t at = s.below(s.text.size() + 1);
        s.text.insert(at, s.filler(1, true));
        s.state.UpdateDocument(uri, s.text);
      } else {
        const uint64_t changes = s.below(4) + 1;
        for (uint64_t c = 0; c < changes; c++) s.edit(s.text.size() < 1024 ? 8 : 64);
      }
      ASSERT_NO_FATAL_FAILURE(s.check(where));
      last = before;
    }
    EXPECT_GT(s.directives, 100) << "seed " << seed;  // directives were found, not only nothing
  }
}

}  // namespace
}  // namespace morvella::analysis
