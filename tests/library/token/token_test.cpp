/*
 * Pins down the tables of token kinds, keywords and directives, and the range test of Position.
 * LookupDirective wants a whole name, while DirectiveAt finds the longest name a text begins with;
 * both are run over the list from Directives(), so the three have to agree. Numbers and names are
 * written out as literals, so a kind inserted in the middle of the enum shows up here.
 */
#include "library/token/token.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace morvella::token {
namespace {

TEST(Token, KindNumbersAreStable) {
  // The numbers reach the log and key the metadata store.
  EXPECT_EQ(ILLEGAL, 0);
  EXPECT_EQ(HTML, 3);
  EXPECT_EQ(LBRACES, 22);
  EXPECT_EQ(TRUE, 35);
  EXPECT_EQ(IN, 38);
  // IF to DUMP is 39 to 54, which leaves room for exactly the 16 directive kinds that
  // DirectiveTable counts.
  EXPECT_EQ(IF, 39);
  EXPECT_EQ(DUMP, 54);
}

TEST(Token, KindNamesFollowTheKinds) {
  // The first and last kind of each group of the enum.
  struct Case {
    TokenType kind;
    std::string_view name;
  };
  for (const Case& c : {Case{ILLEGAL, "ILLEGAL"}, Case{EOF_, "EOF"}, Case{STR, "STR"},
                        Case{ADD, "ADD"}, Case{GTHAN_EQ, "GTHAN_EQ"}, Case{LBRACES, "LBRACES"},
                        Case{SEMI, "SEMI"}, Case{TRUE, "TRUE"}, Case{IN, "IN"}, Case{IF, "IF"},
                        Case{CONTINUE_IF, "CONTINUE_IF"}, Case{DUMP, "DUMP"}}) {
    // The names are found by the kind's number, so one name too many or too few shifts those after
    // it. Checking both ends of a group catches that.
    EXPECT_EQ(KindNames[static_cast<size_t>(c.kind)], c.name);
  }
}

TEST(Token, LookupIdent) {
  struct Case {
    std::string_view text;
    TokenType want;
  };
  // Keywords match whole and by case: "nill" and "Nil" are plain identifiers, and so is the empty
  // text.
  for (const Case& c : {Case{"true", TRUE}, Case{"false", FALSE}, Case{"nil", NIL}, Case{"in", IN},
                        Case{"Nil", IDENT}, Case{"nill", IDENT}, Case{"", IDENT},
                        Case{"falsE", IDENT}, Case{"on", IDENT}, Case{"trUe", IDENT}}) {
    EXPECT_EQ(LookupIdent(c.text), c.want) << c.text;
  }
}

TEST(Token, LookupDirective) {
  struct Case {
    std::string_view text;
    TokenType want;
  };
  // The "@" is part of the name, and no shorter name is tried: "@breakif" is ILLEGAL here, while
  // DirectiveAt reads it as BREAK.
  for (const Case& c :
       {Case{"@breakIf", BREAK_IF}, Case{"@continueIf", CONTINUE_IF}, Case{"@elseif", ELSE_IF},
        Case{"@if", IF}, Case{"@dump", DUMP}, Case{"@breakif", ILLEGAL}, Case{"@elseIf", ILLEGAL},
        Case{"elseif", ILLEGAL}, Case{"@", ILLEGAL}, Case{"", ILLEGAL}, Case{"@IF", ILLEGAL}}) {
    EXPECT_EQ(LookupDirective(c.text), c.want) << c.text;
  }
}

TEST(Token, DirectiveAt) {
  struct Case {
    std::string_view text;
    TokenType want;
  };
  // Keeps "@compon" of the 10-byte "@component", with the missing letters still in memory right
  // behind the view.
  const std::string_view cutShort("@component(x)", 7);
  // Keeps exactly "@continue"; reading on into the "If" behind the view would wrongly give
  // CONTINUE_IF.
  const std::string_view cutAtName("@continueIf", 9);
  for (const Case& c : {
           Case{"@elseif(x)", ELSE_IF},
           Case{"@elsei", ELSE},
           Case{"@elseIf", ELSE},
           Case{"@iframe", IF},
           Case{"@breakIf", BREAK_IF},
           Case{"@breakif", BREAK},
           Case{"@continueIfx and text past sixteen bytes", CONTINUE_IF},
           Case{"@continueI", CONTINUE},
           Case{"@componen", ILLEGAL},
           Case{"@en", ILLEGAL},
           Case{"@end", END},
           Case{"@IF", ILLEGAL},
           Case{"x@if", ILLEGAL},
           Case{"@\xC3\xA9", ILLEGAL},
           Case{"@", ILLEGAL},
           Case{"", ILLEGAL},
           // The bytes behind the end of the view are not part of the text.
           Case{cutShort, ILLEGAL},
           Case{cutAtName, CONTINUE},
       }) {
    const Directive d = DirectiveAt(c.text);
    EXPECT_EQ(d.Type, c.want) << c.text;
    // Text has to be empty when nothing matched, and otherwise the very bytes the input starts
    // with.
    EXPECT_TRUE(d.Type == ILLEGAL ? d.Text.empty() : c.text.starts_with(d.Text)) << c.text;
  }
  // Every name alone, and in front of more than sixteen bytes of text.
  for (const Directive& d : Directives()) {
    EXPECT_EQ(DirectiveAt(d.Text).Type, d.Type) << d.Text;
    EXPECT_EQ(DirectiveAt(std::string(d.Text) + "(a, b) and more text").Type, d.Type) << d.Text;
  }
}

TEST(Token, DirectiveTable) {
  EXPECT_EQ(LongestDirective(), 11);  // "@continueIf"
  // It is the look-ahead a directive takes: none needs more bytes from its "@", and one needs
  // them all.
  bool oneNeedsAll = false;
  for (const Directive& d : Directives()) {
    const std::string text = std::string(d.Text) + "(x)";
    // Gives the kind seen when only the first n bytes are there; substr stops at the end of a
    // shorter text such as "@if(x)".
    const auto first = [&](int64_t n) {
      return DirectiveAt(std::string_view(text).substr(0, static_cast<size_t>(n))).Type;
    };
    EXPECT_EQ(first(LongestDirective()), d.Type) << d.Text;
    // With 10 bytes "@continueIf" is cut to "@continueI" and reads as CONTINUE, so the longest
    // length cannot be lowered by one.
    oneNeedsAll |= first(LongestDirective() - 1) != d.Type;
  }
  EXPECT_TRUE(oneNeedsAll);
  // The set drops duplicates and sorts, so its size counts distinct kinds and its ends are the
  // lowest and highest. Together with the numbers 39 and 54 this rules out a gap between them.
  std::set<TokenType> kinds;
  for (const Directive& d : Directives()) {
    EXPECT_EQ(LookupDirective(d.Text), d.Type);
    kinds.insert(d.Type);
  }
  EXPECT_EQ(kinds.size(), 16u);
  EXPECT_EQ(*kinds.begin(), IF);
  EXPECT_EQ(*kinds.rbegin(), DUMP);
}

TEST(Position, Contains) {
  struct Case {
    Position span;
    uint64_t line, col;
    bool want;
  };
  // Both ends are inclusive: oneLine holds columns 4 to 7. Across lines the start column binds
  // only the first line and the end column only the last, so twoLines holds 0:500 but not 1:1.
  // Spans that end before they start hold nothing, not even their own start.
  const Position oneLine{2, 4, 2, 7}, twoLines{0, 7, 1, 0}, illegal{0, 3, 0, 2},
      illegalAcross{1, 0, 0, 2}, eof{4, 0, 4, 0};
  for (const Case& c : {
           Case{oneLine, 2, 4, true},
           Case{oneLine, 2, 7, true},
           Case{oneLine, 2, 3, false},
           Case{oneLine, 2, 8, false},
           Case{oneLine, 1, 5, false},
           Case{oneLine, 3, 5, false},
           Case{twoLines, 0, 7, true},
           Case{twoLines, 0, 500, true},
           Case{twoLines, 1, 0, true},
           Case{twoLines, 0, 6, false},
           Case{twoLines, 1, 1, false},
           Case{illegal, 0, 2, false},
           Case{illegal, 0, 3, false},
           Case{illegalAcross, 0, 2, false},
           Case{illegalAcross, 1, 0, false},
           Case{eof, 4, 0, true},
           Case{eof, 4, 1, false},
       }) {
    EXPECT_EQ(c.span.Contains(c.line, c.col), c.want)
        << c.span.StartLine << ":" << c.span.StartCol << "-" << c.span.EndLine << ":"
        << c.span.EndCol << " at " << c.line << ":" << c.col;
  }
}

}  // namespace
}  // namespace morvella::token
