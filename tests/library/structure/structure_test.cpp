/*
 * Feeds literal templates to Parse and compares what the returned Structure holds: the tree of
 * blocks and branches, the problems, the ranges of elements and comments, and the names made for
 * blocks. Trees are compared as short strings from render, so a case states its whole nesting in
 * one literal. Lines and columns count from 0, and an end column is one past the last character.
 * The last test turns the check round: it gathers templates from the source tree, from literals
 * and from the directive documents, and expects no problem in them.
 */
#include "library/structure/structure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace morvella::structure;

// Binary mode keeps "\r\n" as it is on disk, so columns and line ends match the file. A file that
// cannot be opened yields an empty string rather than an error, so callers have to check for that
// themselves.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A block as "@kind", with "(...)" holding its children and branches in the order of the text
// when it has a body, and "!" when it was never closed.
std::string render(const Structure& s, uint32_t parent) {
  // Blocks and branches live in two separate vectors of the Structure; the start point is kept
  // beside each rendered text so that both can be merged into one order.
  struct Item {
    Point at;
    std::string text;
  };
  std::vector<Item> items;
  // The tree is stored as parent indices, so the children of one block are found by going through
  // all blocks. The index i then serves as the parent in the recursive call; tests start at the
  // top with NoBlock.
  for (uint32_t i = 0; i < s.Blocks.size(); i++) {
    const Block& b = s.Blocks[i];
    if (b.Parent != parent) continue;
    std::string text(DirectiveOf(b.Kind));
    // The parentheses show the difference between a one-line directive and a block with nothing in
    // it: "@insert" against "@insert()".
    if (b.HasBody) text += "(" + render(s, i) + ")";
    if (b.HasBody && !b.Closed) text += "!";
    items.push_back({b.Opener.Start, text});
  }
  for (const Branch& br : s.Branches) {
    // Without the second condition, a branch whose Block is NoBlock would be printed at the top
    // level next to the outermost blocks.
    if (br.Block == parent && parent != NoBlock) {
      items.push_back({br.Directive.Start, br.Kind == BranchKind::Else ? "|@else" : "|@elseif"});
    }
  }
  // Puts a block's children and its own branches back in text order. In "@if(a)@each(x in
  // y)@else@end@else@end" the outer level sorts @each at column 6 and the @else at column 28; the
  // @else at column 19 belongs to the loop and was already added by the recursive call.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.at.Line < b.at.Line || (a.at.Line == b.at.Line && a.at.Col < b.at.Col);
  });
  std::string out;
  for (const Item& item : items) out += (out.empty() ? "" : " ") + item.text;
  return out;
}

// The expected tree in the notation of render, and only the number of problems. Their messages and
// places are left to the Problems test, so a case here can have the right count for another reason
// than the one meant.
struct BlockCase {
  const char* name;
  const char* text;
  const char* blocks;
  size_t problems;
};

TEST(Structure, Blocks) {
  // The "!" tells which block a closer went to. In "@if(a)@each(x in y)@elseif(b)@end" the @elseif
  // skips the loop and joins the @if, and the @end closes the @if, so only the loop is marked and
  // counted as a problem. A misspelled closer closes nothing: "@if(a)x @endif" gives "@if()!" and
  // two problems, one for the open block and one for the word.
  const BlockCase cases[] = {
      {"nesting", "@if(a)@each(x in y)@for(i = 0; i < 1; i++)@end@end@end", "@if(@each(@for()))",
       0},
      {"if branches", "@if(a)x@elseif(b)y@else z@end", "@if(|@elseif |@else)", 0},
      {"a loop's else", "@each(x in y)a@else b@end @for(;;)c@else d@end",
       "@each(|@else) @for(|@else)", 0},
      {"else of the innermost if, each or for", "@if(a)@each(x in y)@else@end@else@end",
       "@if(@each(|@else) |@else)", 0},
      {"elseif passes a loop, which is never closed", "@if(a)@each(x in y)@elseif(b)@end",
       "@if(@each()! |@elseif)", 1},
      {"one-line and block insert", "@insert(\"title\", \"Home\")@insert(\"content\")x@end",
       "@insert @insert()", 0},
      {"commas inside an argument do not count",
       "@insert(\"a\", {b: 1, c: [2, 3]})@insert(f(a, b))x@end", "@insert @insert()", 0},
      {"use and reserve are one line", "@use(\"layouts/main\")@reserve(\"content\")",
       "@use @reserve", 0},
      {"slot with and without a name", "@slot\nx\n@end\n@slot(\"footer\")\ny\n@end",
       "@slot() @slot()", 0},
      {"component with slots", "@component(\"card\", {})\n  @slot(\"footer\")\n    p\n  @end\n@end",
       "@component(@slot())", 0},
      {"component in a loop is one line", "@each(x in y)\n  @component(\"card\", x)\n@end",
       "@each(@component)", 0},
      {"component before a block is one line", "@component(\"a\")\n@if(b)x@end\n@end",
       "@component @if()", 1},
      {"component with no slot closed at once", "@component(\"a\")\n@end", "@component()", 0},
      {"component in an element closed by it",
       "<ul>@each(x in y)<li>@component(\"a\")</li>@end</ul>", "@each(@component)", 0},
      {"component whose @end is inside its element",
       "@each(x in y)<li>@component(\"a\")@end</li>@end", "@each(@component())", 0},
      {"component before @dump is one line", "@component(\"a\")@dump(x)", "@component", 0},
      {"component holds an element opened after it",
       "@component(\"a\")<div>@slot\nx\n@end</div>@end", "@component(@slot())", 0},
      {"an element ends the blocks opened in it", "<ul><li>@if(a)x</li><li>@if(b)y@end</li></ul>",
       "@if()! @if()", 1},
      {"elements opened in branches close quietly",
       "<div>\n@each(x in y)\n@if(a)<div class=\"x\">@else<div "
       "class=\"y\">@end\nz\n</div>\n@end\n</div>",
       "@each(@if(|@else))", 0},
      {"a wrapper opened and closed in branches",
       "<p>@if(a)<a href=\"x\">@else<span>@end t @if(a)</a>@else</span>@end</p>",
       "@if(|@else) @if(|@else)", 0},
      {"an end inside an element closes the block around it", "@if(a)<div>@end</div>", "@if()", 0},
      {"directives inside a tag", "<input @if(a) checked @end><a class=\"@if(b)on@end\">x</a>",
       "@if() @if()", 0},
      {"raw text holds no tags", "<div>@if(a)<script>x = '</div>';</script>@end</div>", "@if()", 0},
      {"a comment holds no tags", "<div>@if(a)<!-- </div> -->@end</div>", "@if()", 0},
      {"stray closers leave the rest alone", "@end @else <p>@if(a)x@end</p>", "@if()", 2},
      {"read on after a byte the lexer does not take", "{{ # }}@if(a)x@end", "@if()", 0},
      {"an @endif is text", "@if(a)x @endif", "@if()!", 2},
      {"a misspelled opener is text", "@each(x in y)@foreach(a in b)x@end", "@each()", 1},
      {"a misspelled branch is text", "@if(a)x@else y @elseIf(b)z@end", "@if(|@else)", 1},
  };
  // Both checks are EXPECT, so a wrong tree still lets the problem count and the remaining cases
  // run.
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Structure s = Parse(c.text);
    EXPECT_EQ(render(s, NoBlock), c.blocks);
    EXPECT_EQ(s.Problems.size(), c.problems);
  }
}

// One line number serves both ends, so only problems whose range stays on a single line can be
// written this way. The range covers the directive's name without its arguments: for "@if(a)" at
// the start it is 0 to 3.
struct Expected {
  Severity level;
  const char* message;  // a part of it
  uint32_t line;
  uint32_t col;
  uint32_t endCol;
};

// The order of the problems matters, since they are compared by index with what Parse returns.
struct ProblemCase {
  const char* name;
  const char* text;
  std::vector<Expected> problems;
};

using enum Severity;

TEST(Structure, Problems) {
  const ProblemCase cases[] = {
      {"a block never closed",
       "@if(a)\n<p>x</p>\n",
       {{Error, "This @if block is never closed: add @end", 0, 0, 3}}},
      {"each block never closed, at its opener",
       "<ul>\n  @each(x in y)\n  <li>x</li>\n</ul>\n",
       {{Error, "@each block is never closed", 1, 2, 7}}},
      {"an @if left open in an <li>",
       "<ul>\n<li>@if(a) x</li>\n<li>y</li>\n</ul>\n",
       {{Error, "@if block is never closed", 1, 4, 7}}},
      {"an @end that closes nothing",
       "<p>x</p>\n@end\n",
       {{Error, "no open block to close", 1, 0, 4}}},
      {"an @else that continues nothing",
       "@else",
       {{Error, "@else belongs inside an open @if, @each or @for", 0, 0, 5}}},
      {"an @elseif outside @if",
       "@each(x in y)\n@elseif(b)\n@end",
       {{Error, "@elseif belongs inside an open @if", 1, 0, 7}}},
      {"@elseif after @else",
       "@if(a)\n@else\n@elseif(b)\n@end",
       {{Error, "move it before the @else", 2, 0, 7}}},
      {"a second @else", "@if(a)\n@else\n@else\n@end", {{Error, "already has an @else", 2, 0, 5}}},
      {"a second @else of a loop",
       "@each(x in y)@else@else@end",
       {{Error, "already has an @else", 0, 18, 23}}},
      {"loop directives outside a loop",
       "@if(a)@break@end\n@breakIf(b)\n@continue\n@continueIf(c)",
       {{Error, "@break works only inside @each or @for", 0, 6, 12},
        {Error, "@breakIf works only inside", 1, 0, 8},
        {Error, "@continue works only inside", 2, 0, 9},
        {Error, "@continueIf works only inside", 3, 0, 11}}},
      {"braces never closed",
       "<p>{{ user.name </p>\n",
       {{Error, "This {{ is never closed: add }}", 0, 3, 5}}},
      {"braces opened again before closing",
       "{{ a {{ b }}",
       {{Error, "{{ is never closed", 0, 0, 2}}},
      {"a comment never closed",
       "x\n  {{-- note\n",
       {{Error, "comment is never closed: add --}}", 1, 2, 6}}},
      {"an argument list never closed",
       "@if(a > 0\n<p>x</p>\n",
       {{Error, "The argument list of @if is never closed: add )", 0, 0, 3}}},
      {"arguments without parentheses",
       "@use \"layouts/main\"",
       {{Error, "@use takes its arguments in parentheses", 0, 0, 4}}},
      {"another language's @endif after an @if",
       "@if(a)\nx\n@endif\n",
       {{Error, "This @if block is never closed: add @end", 0, 0, 3},
        {Warning, "@endif is not a directive here: write @end.", 2, 0, 6}}},
      {"another language's closers alone",
       "@endif\n@endforeach\n@endfor @endeach @endwhile @endIf\n",
       {{Warning, "@endif is not a directive here: write @end.", 0, 0, 6},
        {Warning, "@endforeach is not a directive here: write @end.", 1, 0, 11},
        {Warning, "@endfor is not", 2, 0, 7},
        {Warning, "@endeach is not", 2, 8, 16},
        {Warning, "@endwhile is not", 2, 17, 26},
        {Warning, "@endIf is not", 2, 27, 33}}},
      {"misspelled branches and loop directives alone",
       "@elseIf(b)\n@breakif(c) @continueif(d)\n@if(a)@else @elseIF(b)@end",
       {{Warning, "write @elseif", 0, 0, 7},
        {Warning, "write @breakIf", 1, 0, 8},
        {Warning, "write @continueIf", 1, 12, 23},
        {Warning, "write @elseif", 2, 12, 19}}},
      {"a misspelled opener alone, and its list never closed",
       "@foreach(x in xs)\n@component(\"a\")\n@endif\n@forEach(y in ys\n",
       {{Warning, "@foreach is not a directive here: write @each.", 0, 0, 8},
        {Warning, "@endif is not", 2, 0, 6},
        {Warning, "@forEach is not", 3, 0, 8},
        {Error, "The argument list of @forEach is never closed", 3, 0, 8}}},
      {"an @end after the element that closed its block",
       "<div>@if(a)</div>@end\n@each(x in y)<p>@if(b)</p>@else@end@end\n<p>@if(c)</p>@end\n@end",
       {{Error, "This @if block is never closed", 0, 5, 8},
        {Error, "This @if block is never closed", 1, 16, 19},
        {Error, "This @if block is never closed", 2, 3, 6},
        {Error, "This @end has no open block to close", 3, 0, 4}}},
      {"another case: @elseIf",
       "@if(a)x @elseIf(b)y@end",
       {{Warning, "@elseIf is not a directive: write @elseif (directive names are case-sensitive).",
         0, 8, 15}}},
      {"another case: @Each and @breakif",
       "@Each(x in y)\n@each(x in y)@breakif(z)@end",
       {{Warning, "write @each", 0, 0, 5}, {Warning, "write @breakIf", 1, 13, 21}}},
      {"@foreach and @endforeach",
       "@foreach(x in xs)\n@endforeach",
       {{Warning, "@foreach is not a directive here: write @each.", 0, 0, 8},
        {Warning, "@endforeach is not a directive here: write @end.", 1, 0, 11}}},
      {"the other languages' names",
       "@elif(a) @elsif(a) @section('a') @yield('a') @extends('a') @include('a')",
       {{Warning, "write @elseif", 0, 0, 5},
        {Warning, "write @elseif", 0, 9, 15},
        {Warning, "write @insert", 0, 19, 27},
        {Warning, "write @reserve", 0, 33, 39},
        {Warning, "write @use", 0, 45, 53},
        {Warning, "write @component", 0, 59, 67}}},
      {"nothing where no directive begins",
       "<p>bob@example.com x@Each</p>\n<button @click=\"go()\" data-x=\"@Each\">b</button>\n"
       "<style>@import url(x); @include y;</style>\n<script>a = \"@Each\"; @Include</script>\n"
       "{{-- @endif @Each --}}<!-- @Each @include -->\n{{ \"@Each\" }} \\@Each\n",
       {}},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Structure s = Parse(c.text);
    // With a different count the pairs would not line up and the loop below could index past the
    // end, so the case lists every message found and moves on to the next one.
    if (s.Problems.size() != c.problems.size()) {
      std::string found;
      for (const Problem& p : s.Problems) found += "\n" + p.Message;
      ADD_FAILURE() << s.Problems.size() << " problems:" << found;
      continue;
    }
    for (size_t i = 0; i < c.problems.size(); i++) {
      const Expected& e = c.problems[i];
      const Problem& p = s.Problems[i];
      EXPECT_EQ(p.Level, e.level) << p.Message;
      // Only a part of the message is compared, so the wording around it can change without
      // touching the table.
      EXPECT_THAT(p.Message, testing::HasSubstr(e.message));
      // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
      // commas inside the braces.
      EXPECT_EQ(p.Where, (Range{{e.line, e.col}, {e.line, e.endCol}})) << p.Message;
    }
  }
}

// Unlike Expected, these are full ranges, as elements and comments that stay on one line are not
// listed at all.
struct RangeCase {
  const char* name;
  const char* text;
  std::vector<Range> elements;
  std::vector<Range> comments;
};

TEST(Structure, ElementsAndComments) {
  const RangeCase cases[] = {
      {"only multi-line elements", "<div>\n<p>x</p>\n</div>", {{{0, 0}, {2, 6}}}, {}},
      {"void and self-closed elements open none",
       "<div>\n<br><img src=x><input/>\n<svg><path d=\"m\"/></svg>\n</div>",
       {{{0, 0}, {3, 6}}},
       {}},
      {"a quoted > does not end a tag", "<div title=\"a>b\">\nx\n</DIV>", {{{0, 0}, {2, 6}}}, {}},
      {"lines inside a tag and its values",
       "<div\n  class=\"a\n'b>\" title='c\"\nd'\n>\nx</div><p\n>y</p>",
       {{{0, 0}, {5, 7}}, {{5, 7}, {6, 6}}},
       {}},
      {"a tag cut by an expression",
       "<div class=\"{{ c }}\" {{ d }}>\n</div>",
       {{{0, 0}, {1, 6}}},
       {}},
      {"an element closed quietly has no range", "<div>\n<p>\n</div>", {{{0, 0}, {2, 6}}}, {}},
      {"comments of both kinds",
       "{{-- a\nb --}}x<!--\n-->\n{{-- one line --}}",
       {},
       {{{0, 0}, {1, 6}}, {{1, 7}, {2, 3}}}},
      {"an unclosed comment runs to the end", "{{-- a\nb", {}, {{{0, 0}, {1, 1}}}},
      {"raw text of a script", "<script>\nif (a < b) {}\n</script>", {{{0, 0}, {2, 9}}}, {}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Structure s = Parse(c.text);
    // Whole vectors are compared, so an extra, missing or reordered range fails the case too.
    EXPECT_EQ(s.Elements, c.elements);
    EXPECT_EQ(s.Comments, c.comments);
  }
}

TEST(Structure, RangesAndNames) {
  const std::string text =
      "@insert(\"title\", \"Home\")\n<p>\n  @each( item in\n   items )\n    x\n  @elseif(a)\n  "
      "@end\n</p>";
  const Structure s = Parse(text);
  // The count is asserted, not just expected, because the lines below index into the vector.
  ASSERT_EQ(s.Blocks.size(), 2u);
  // The name keeps only the first argument of @insert; "Home" is left out.
  EXPECT_EQ(Name(s.Blocks[0], text), "@insert \"title\"");
  // The argument holds a line break and padding in the source; the name has it trimmed and each
  // run of white space turned into one space.
  EXPECT_EQ(Name(s.Blocks[1], text), "@each item in items");
  // The opener includes its argument list, so it ends past the ")" on the following line: "
  // items )" is 10 characters long.
  EXPECT_EQ(s.Blocks[1].Opener, (Range{{2, 2}, {3, 10}}));
  EXPECT_EQ(s.Blocks[1].End, (Range{{6, 2}, {6, 6}}));
  // The block stands inside a <p>, but elements are not parents of blocks, so it counts as
  // outermost.
  EXPECT_EQ(s.Blocks[1].Parent, NoBlock);
  ASSERT_EQ(s.Branches.size(), 0u);  // @elseif is no branch of a loop
  ASSERT_EQ(s.Problems.size(), 1u);

  const std::string ifs = "@if(a)\n@elseif(b > 1)\n@end";
  const Structure t = Parse(ifs);
  ASSERT_EQ(t.Branches.size(), 1u);
  // A branch's range takes in its arguments, "@elseif" being 7 characters and "(b > 1)" another 7.
  // The range of a problem stops after the name.
  EXPECT_EQ(t.Branches[0].Directive, (Range{{1, 0}, {1, 14}}));
  // Block is an index into Blocks, here that of the @if.
  EXPECT_EQ(t.Branches[0].Block, 0u);
  EXPECT_EQ(Name(t.Blocks[0], ifs), "@if a");
}

// What follows a @component decides whether it is a block. A @slot makes it one even with the flag
// set, an @if does not even with the flag clear, and for @end the flag settles it. The Blocks test
// shows the outcomes in whole templates: "@component(\"a\")\n@end" is a block, while inside an
// @each the @end goes to the loop.
TEST(Structure, ComponentRule) {
  EXPECT_TRUE(ComponentOpensBlock("@slot", true));
  EXPECT_TRUE(ComponentOpensBlock("@end", false));
  EXPECT_FALSE(ComponentOpensBlock("@end", true));
  EXPECT_FALSE(ComponentOpensBlock("@if", false));
}

// Valid templates in each form the directive documents show.
const char* const validTemplates[] = {
    // A layout that reserves placeholders.
    "<!DOCTYPE html>\n<html>\n<head>\n    <title>@reserve(\"title\")</title>\n"
    "    @reserve(\"styles\")\n</head>\n<body>\n    @reserve(\"content\")\n</body>\n</html>\n",
    // A page that uses it and fills them.
    "@use(\"layouts/main\")\n@insert(\"title\", \"Home\")\n@insert(\"content\")\n"
    "    <h1>{{ page.title }}</h1>\n    @each(item in items)\n        @continueIf(item.hidden)\n"
    "        <p>{{ item.name }}</p>\n        @breakIf(loop.index > 9)\n    @else\n"
    "        <p>No items</p>\n    @end\n    @for(i = 0; i < len(rows); i++)\n"
    "        @if(rows[i].skip)\n            @continue\n        @elseif(rows[i].last)\n"
    "            @break\n        @end\n        <p>{{ rows[i] }}</p>\n    @end\n    "
    "@dump(user)\n@end\n",
    // A component file whose slots mark where its callers' content goes.
    "<article class=\"card\">\n    <h3>{{ title }}</h3>\n    @slot\n        <p>Default "
    "content</p>\n"
    "    @end\n    <footer>\n        @slot(\"footer\")\n            <p>Footer content</p>\n"
    "        @end\n    </footer>\n</article>\n",
    // Calls, as a block with slots and as one line.
    "@component(\"components/card\", { title: \"Hi\" })\n    @slot\n        <p>Card body</p>\n"
    "    @end\n    @slot(\"footer\")\n        <p>Card footer</p>\n    @end\n@end\n"
    "@component(\"components/card\", { title: \"Bye\" })\n<ul>\n@each(c in cards)\n"
    "    <li>@component(\"components/card\", c)</li>\n@end\n</ul>\n",
};

// The examples of the directive documents, but for those that show a bare fragment.
std::vector<std::string> documentExamples() {
  // MORVELLA_SOURCE_DIR has to be a string literal, as it is joined with the one after it at
  // compile time.
  const std::filesystem::path dir = MORVELLA_SOURCE_DIR "/library/lsp/metadata/en";
  // Taken alone, such fragments are rightly reported: a @break outside a loop and an @end with no
  // open block are both errors.
  const std::vector<std::string> fragments = {"break.md", "breakif.md", "continue.md",
                                              "continueif.md", "end.md"};
  std::vector<std::string> examples;
  // The iterator throws if the directory does not exist, so a wrong path fails the test instead of
  // yielding no examples. The order of the entries is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (std::find(fragments.begin(), fragments.end(), name) != fragments.end()) continue;
    const std::string doc = readFile(entry.path());
    const std::string open = "```morvella\n";
    // Each round steps over the opening fence, takes the text up to the closing one and goes on
    // from there. If a fence is never closed, close is npos: substr then takes the rest of the
    // document, and the next find starts at npos and ends the loop.
    for (size_t at = doc.find(open); at != std::string::npos; at = doc.find(open, at)) {
      at += open.size();
      const size_t close = doc.find("```", at);
      // The document's name goes in front to show up in a failure; the caller cuts it off again at
      // the first ": ".
      examples.push_back(name + ": " + doc.substr(at, close - at));
      at = close;
    }
  }
  return examples;
}

TEST(Structure, NoProblemOnValidTemplates) {
  std::vector<std::pair<std::string, std::string>> templates;
  const std::filesystem::path root = MORVELLA_SOURCE_DIR;
  // Only files ending in ".mvl" count, at any depth. A missing directory throws and so fails the
  // test.
  for (const char* dir : {"examples", "bench/templates", "tests/clients/fixtures"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / dir)) {
      if (entry.path().extension() == ".mvl") {
        templates.emplace_back(entry.path().string(), readFile(entry.path()));
      }
    }
  }
  // This file lies outside the three directories walked above, so it is added by hand.
  templates.emplace_back("storefront", readFile(root / "bench/session/storefront.mvl"));
  // Checked before the literals and examples are added, since those would hide a walk that found
  // nothing. The storefront entry is among the 6, so the walk has to give at least 5.
  ASSERT_GE(templates.size(), 6u);
  // A literal has no file name, so its text doubles as the name in the trace.
  for (const char* text : validTemplates) templates.emplace_back(text, text);
  for (const std::string& example : documentExamples()) {
    // The name before ": " is a document's; the example follows it.
    templates.emplace_back(example, example.substr(example.find(": ") + 2));
  }
  for (const auto& [name, text] : templates) {
    SCOPED_TRACE(name);
    // readFile gives an empty string for a file it cannot read, which would otherwise pass here
    // without testing a template.
    ASSERT_FALSE(text.empty());
    const Structure s = Parse(text);
    // Warnings fail the test as well as errors. The failures are not fatal, so one run lists the
    // problems of all templates; the printed lines and columns count from 0.
    for (const Problem& p : s.Problems)
      ADD_FAILURE() << p.Where.Start.Line << ":" << p.Where.Start.Col << " " << p.Message;
    // One-line directives have no @end to wait for, so only blocks with a body must be closed.
    for (const Block& b : s.Blocks) EXPECT_TRUE(!b.HasBody || b.Closed);
  }
}

}  // namespace
