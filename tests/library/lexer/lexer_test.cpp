/*
 * Pins the exact token stream of the lexer, with literals and places, for small texts. Each test
 * hands a table of cases to one helper, which scans the input, turns both the result and the
 * expected tokens into text and compares the lists. Lines and columns count from 0, and a token's
 * end is its last byte, not the place after it. The cases also fix what happens on odd input:
 * surplus braces, unclosed strings and comments, NUL bytes and bytes that begin no token. A few
 * tests drive a Lexer directly, where repeated calls or a cut view matter.
 */
#include "library/lexer/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/library/lexer/token_stream.h"

namespace morvella::lexer {
namespace {

using namespace std::string_literals;
using namespace token;

// One row of a table: the name labels a failure, and want lists the stream up to and including the
// token that ends it, EOF_ or ILLEGAL.
struct Case {
  std::string name;
  std::string input;
  std::vector<Token> want;
};

// A token on line 0, and one anywhere. The literals are string constants, which outlive the
// tokens.
Token T(TokenType type, std::string_view literal, uint64_t startCol, uint64_t endCol) {
  // Both columns are inclusive, so a one-byte token has the same start and end, and "}}" at column
  // 7 is written 7, 8. The overloads differ by their number of arguments.
  return Token{type, literal, Position{0, startCol, 0, endCol}};
}
Token T(TokenType type, std::string_view literal, uint64_t startLine, uint64_t startCol,
        uint64_t endLine, uint64_t endCol) {
  return Token{type, literal, Position{startLine, startCol, endLine, endCol}};
}

// Tokens become lines of text through describe, so a failure prints readable tokens.
std::vector<std::string> describeAll(const std::vector<Token>& tokens) {
  std::vector<std::string> lines;
  for (const Token& t : tokens) lines.push_back(describe(t));
  return lines;
}

void expectStreams(const std::vector<Case>& cases) {
  // The check in the loop does not return on failure, so one failing case does not hide those
  // after it; the trace adds the case's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole lists are compared, so a missing or surplus token at the end fails as well as a wrong
    // one.
    EXPECT_EQ(describeTokens(c.input), describeAll(c.want));
  }
}

// A newline is the last byte of its line and the next byte starts the following one. In "ab\n" the
// text ends at 0:2 and EOF stands at 1:0, a line with no bytes on it.
TEST(Lexer, PositionsAndEnd) {
  expectStreams({
      {"empty text", "", {T(EOF_, "", 0, 0)}},
      {"newline is the last byte of its line",
       "ab\ncd",
       {T(HTML, "ab\ncd", 0, 0, 1, 1), T(EOF_, "", 1, 2, 1, 2)}},
      {"text starting with a newline",
       "\nab",
       {T(HTML, "\nab", 0, 0, 1, 1), T(EOF_, "", 1, 2, 1, 2)}},
      {"trailing newline puts EOF on the next line",
       "ab\n",
       {T(HTML, "ab\n", 0, 0, 0, 2), T(EOF_, "", 1, 0, 1, 0)}},
      {"carriage return is an ordinary byte",
       "\r\n{{a}}",
       {T(HTML, "\r\n", 0, 0, 0, 1), T(LBRACES, "{{", 1, 0, 1, 1), T(IDENT, "a", 1, 2, 1, 2),
        T(RBRACES, "}}", 1, 3, 1, 4), T(EOF_, "", 1, 5, 1, 5)}},
      {"whitespace over lines in code",
       "{{\n\ta\r\n}}",
       {T(LBRACES, "{{", 0, 1), T(IDENT, "a", 1, 1, 1, 1), T(RBRACES, "}}", 2, 0, 2, 1),
        T(EOF_, "", 2, 2, 2, 2)}},
      {"lone LBRACES", "{{", {T(LBRACES, "{{", 0, 1), T(EOF_, "", 2, 2)}},
      {"lone brace at the end is text", "a{", {T(HTML, "a{", 0, 1), T(EOF_, "", 2, 2)}},
  });
}

// EOF and ILLEGAL are final: further calls return the same token at the same place instead of
// moving on. A caller may therefore read past the end without checking.
TEST(Lexer, SameTokenAfterEndOrIllegal) {
  // Covers empty text, plain text, a NUL in the middle, a byte that begins no token and an
  // unclosed string. The s suffix is what keeps the "b" behind the NUL in the input.
  for (const std::string& input : {""s, "ab"s, "a\0b"s, "{{ # }}"s, "{{ \"abc"s}) {
    SCOPED_TRACE(testing::Message() << "input of " << input.size() << " bytes");
    Lexer l(input);
    // Holds the first token that ends the scan; the two calls below must repeat it, position
    // included.
    Token last = l.NextToken();
    while (last.Type != EOF_ && last.Type != ILLEGAL) last = l.NextToken();
    EXPECT_EQ(describe(l.NextToken()), describe(last));
    EXPECT_EQ(describe(l.NextToken()), describe(last));
  }
}

// A two-byte operator wins over a one-byte one, read from the left: "===" is "==" and then "=",
// and "+++" is "++" and then "+".
TEST(Lexer, Operators) {
  // A minus sign is not part of a number. In "x-- -5" the space ends the "--", and then SUB and
  // INT "5" follow as two tokens. Operators need no spaces around them, so "a<=b<c>=d>e" splits
  // into nine tokens.
  expectStreams({
      {"a+1",
       "{{ a+1 }}",
       {T(LBRACES, "{{", 0, 1), T(IDENT, "a", 3, 3), T(ADD, "+", 4, 4), T(INT, "1", 5, 5),
        T(RBRACES, "}}", 7, 8), T(EOF_, "", 9, 9)}},
      {"a===b",
       "{{ a===b }}",
       {T(LBRACES, "{{", 0, 1), T(IDENT, "a", 3, 3), T(EQ, "==", 4, 5), T(ASSIGN, "=", 6, 6),
        T(IDENT, "b", 7, 7), T(RBRACES, "}}", 9, 10), T(EOF_, "", 11, 11)}},
      {"+++",
       "{{ +++ }}",
       {T(LBRACES, "{{", 0, 1), T(INC, "++", 3, 4), T(ADD, "+", 5, 5), T(RBRACES, "}}", 7, 8),
        T(EOF_, "", 9, 9)}},
      {"x-- and -5",
       "{{ x-- -5 }}",
       {T(LBRACES, "{{", 0, 1), T(IDENT, "x", 3, 3), T(DEC, "--", 4, 5), T(SUB, "-", 7, 7),
        T(INT, "5", 8, 8), T(RBRACES, "}}", 10, 11), T(EOF_, "", 12, 12)}},
      {"!x != y",
       "{{ !x != y }}",
       {T(LBRACES, "{{", 0, 1), T(NOT, "!", 3, 3), T(IDENT, "x", 4, 4), T(NOT_EQ, "!=", 6, 7),
        T(IDENT, "y", 9, 9), T(RBRACES, "}}", 11, 12), T(EOF_, "", 13, 13)}},
      {"comparisons",
       "{{ a<=b<c>=d>e }}",
       {T(LBRACES, "{{", 0, 1), T(IDENT, "a", 3, 3), T(LTHAN_EQ, "<=", 4, 5), T(IDENT, "b", 6, 6),
        T(LTHAN, "<", 7, 7), T(IDENT, "c", 8, 8), T(GTHAN_EQ, ">=", 9, 10), T(IDENT, "d", 11, 11),
        T(GTHAN, ">", 12, 12), T(IDENT, "e", 13, 13), T(RBRACES, "}}", 15, 16),
        T(EOF_, "", 17, 17)}},
      {"one-byte table",
       "{{ a?b:c; d[0], e.f % g / h * i }}",
       {T(LBRACES, "{{", 0, 1),   T(IDENT, "a", 3, 3),      T(QUESTION, "?", 4, 4),
        T(IDENT, "b", 5, 5),      T(COLON, ":", 6, 6),      T(IDENT, "c", 7, 7),
        T(SEMI, ";", 8, 8),       T(IDENT, "d", 10, 10),    T(LBRACKET, "[", 11, 11),
        T(INT, "0", 12, 12),      T(RBRACKET, "]", 13, 13), T(COMMA, ",", 14, 14),
        T(IDENT, "e", 16, 16),    T(DOT, ".", 17, 17),      T(IDENT, "f", 18, 18),
        T(MOD, "%", 20, 20),      T(IDENT, "g", 22, 22),    T(DIV, "/", 24, 24),
        T(IDENT, "h", 26, 26),    T(MUL, "*", 28, 28),      T(IDENT, "i", 30, 30),
        T(RBRACES, "}}", 32, 33), T(EOF_, "", 34, 34)}},
  });
}

// A number takes digits, and a dot only when a digit comes next. ".5" is therefore DOT and INT,
// and "1..2" has two DOT tokens, because the first dot is followed by another dot. There is no
// exponent form: "1e3" is INT "1" and the name "e3".
TEST(Lexer, NumbersAndIdentifiers) {
  // A keyword must match the whole name in its exact case, so "If" is an IDENT, and so is "tru"
  // where the text stops early. A name may start with an underscore and may hold digits after its
  // first byte, as in "_x9".
  expectStreams({
      {"float",
       "{{ x == 2.5 }}",
       {T(LBRACES, "{{", 0, 1), T(IDENT, "x", 3, 3), T(EQ, "==", 5, 6), T(FLOAT, "2.5", 8, 10),
        T(RBRACES, "}}", 12, 13), T(EOF_, "", 14, 14)}},
      {"every dot before a digit joins",
       "{{ 1.2.3 }}",
       {T(LBRACES, "{{", 0, 1), T(FLOAT, "1.2.3", 3, 7), T(RBRACES, "}}", 9, 10),
        T(EOF_, "", 11, 11)}},
      {"trailing dot",
       "{{ 1. }}",
       {T(LBRACES, "{{", 0, 1), T(INT, "1", 3, 3), T(DOT, ".", 4, 4), T(RBRACES, "}}", 6, 7),
        T(EOF_, "", 8, 8)}},
      {"leading dot",
       "{{ .5 }}",
       {T(LBRACES, "{{", 0, 1), T(DOT, ".", 3, 3), T(INT, "5", 4, 4), T(RBRACES, "}}", 6, 7),
        T(EOF_, "", 8, 8)}},
      {"two dots",
       "{{ 1..2 }}",
       {T(LBRACES, "{{", 0, 1), T(INT, "1", 3, 3), T(DOT, ".", 4, 4), T(DOT, ".", 5, 5),
        T(INT, "2", 6, 6), T(RBRACES, "}}", 8, 9), T(EOF_, "", 10, 10)}},
      {"digits then letters",
       "{{ 12abc 1e3 }}",
       {T(LBRACES, "{{", 0, 1), T(INT, "12", 3, 4), T(IDENT, "abc", 5, 7), T(INT, "1", 9, 9),
        T(IDENT, "e3", 10, 11), T(RBRACES, "}}", 13, 14), T(EOF_, "", 15, 15)}},
      {"keywords are exact",
       "{{ true false nil in If _x9 }}",
       {T(LBRACES, "{{", 0, 1), T(TRUE, "true", 3, 6), T(FALSE, "false", 8, 12),
        T(NIL, "nil", 14, 16), T(IN, "in", 18, 19), T(IDENT, "If", 21, 22), T(IDENT, "_x9", 24, 26),
        T(RBRACES, "}}", 28, 29), T(EOF_, "", 30, 30)}},
      {"a name ends the text",
       "{{ x tru",
       {T(LBRACES, "{{", 0, 1), T(IDENT, "x", 3, 3), T(IDENT, "tru", 5, 7), T(EOF_, "", 8, 8)}},
  });
  // A view cut inside a name: the bytes behind its end are not part of the name.
  const std::string text = "{{ abcdef";
  // Five of the nine bytes remain, "{{ ab", while "cdef" still follows them in memory. A scan that
  // looked for a terminator instead of the view's length would return "abcdef".
  Lexer cut(std::string_view(text).substr(0, 5));
  EXPECT_EQ(cut.NextToken().Type, LBRACES);
  EXPECT_EQ(cut.NextToken().Literal, "ab");
  // The end of the view gives EOF although the string behind it goes on.
  EXPECT_EQ(cut.NextToken().Type, EOF_);
}

// The places count the bytes of the source, with both quotes and the backslashes that the literal
// drops: 'it\'s' covers columns 3 to 9, seven bytes, for a literal of four. Only an escape of the
// string's own quote is undone.
TEST(Lexer, Strings) {
  // In the case with two backslashes, the quote at column 7 has a backslash before it, so the
  // string runs on to the quote at 11. "b" then becomes a name, and the quote at 13 opens a string
  // that never closes. An unclosed string steps one place past the end, so its last column is 17
  // in a text of 17 bytes and EOF is at 18. A NUL is consumed as if it were the closing quote, and
  // the scan goes on behind it.
  expectStreams({
      {"escaped double quote",
       "{{ \"a\\\"b\" }}",
       {T(LBRACES, "{{", 0, 1), T(STR, "a\"b", 3, 8), T(RBRACES, "}}", 10, 11),
        T(EOF_, "", 12, 12)}},
      {"escaped single quote",
       "{{ 'it\\'s' }}",
       {T(LBRACES, "{{", 0, 1), T(STR, "it's", 3, 9), T(RBRACES, "}}", 11, 12),
        T(EOF_, "", 13, 13)}},
      {"other quote's escape is kept",
       "{{ 'a\\\"b' }}",
       {T(LBRACES, "{{", 0, 1), T(STR, "a\\\"b", 3, 8), T(RBRACES, "}}", 10, 11),
        T(EOF_, "", 12, 12)}},
      {"empty",
       "{{ '' }}",
       {T(LBRACES, "{{", 0, 1), T(STR, "", 3, 4), T(RBRACES, "}}", 6, 7), T(EOF_, "", 8, 8)}},
      {"over two lines",
       "{{ \"x\ny\" }}",
       {T(LBRACES, "{{", 0, 1), T(STR, "x\ny", 0, 3, 1, 1), T(RBRACES, "}}", 1, 3, 1, 4),
        T(EOF_, "", 1, 5, 1, 5)}},
      {"backslash before the closing quote keeps it open",
       "{{ \"a\\\\\" + \"b\" }}",
       {T(LBRACES, "{{", 0, 1), T(STR, "a\\\" + ", 3, 11), T(IDENT, "b", 12, 12),
        T(STR, " }}", 13, 17), T(EOF_, "", 18, 18)}},
      {"unclosed reads one past the end",
       "{{ \"abc",
       {T(LBRACES, "{{", 0, 1), T(STR, "abc", 3, 7), T(EOF_, "", 8, 8)}},
      {"lone quote at the end",
       "{{ \"",
       {T(LBRACES, "{{", 0, 1), T(STR, "", 3, 4), T(EOF_, "", 5, 5)}},
      {"NUL ends the string and is read as its quote",
       "{{ \"a\0b\" }}"s,
       {T(LBRACES, "{{", 0, 1), T(STR, "a", 3, 5), T(IDENT, "b", 6, 6), T(STR, " }}", 7, 11),
        T(EOF_, "", 12, 12)}},
      {"directive inside a string",
       "{{ '@if' }}",
       {T(LBRACES, "{{", 0, 1), T(STR, "@if", 3, 7), T(RBRACES, "}}", 9, 10), T(EOF_, "", 11, 11)}},
  });
}

// "}}" closes an expression only while the count of open "{" is zero. In "{a: 1}}}" the first
// brace takes the count from 1 to 0, and the other two then form RBRACES. A stray "}" makes the
// count -1, so a later "}}" is two RBRACE tokens and "<p>" is still read as code.
TEST(Lexer, BracesAndParentheses) {
  // The parenthesis count outlives its directive. In "@if x)}}@if((y)z" the first ")" leaves it at
  // -1, and "}}" returns to text. The second "@if" then counts 0, 1 and, at its only ")", 0 again,
  // so "z" is text although one parenthesis is still open. In "@if{{ x }}<p>{{ f(a) }}" the
  // directive never had its arguments, so the ")" of f(a) closes it and " }}</p>" becomes text.
  expectStreams({
      {"object literal before }}",
       "{{ {a: 1}}}",
       {T(LBRACES, "{{", 0, 1), T(LBRACE, "{", 3, 3), T(IDENT, "a", 4, 4), T(COLON, ":", 5, 5),
        T(INT, "1", 7, 7), T(RBRACE, "}", 8, 8), T(RBRACES, "}}", 9, 10), T(EOF_, "", 11, 11)}},
      {"nested objects",
       "{{ {a: {b: 1}} }}",
       {T(LBRACES, "{{", 0, 1), T(LBRACE, "{", 3, 3), T(IDENT, "a", 4, 4), T(COLON, ":", 5, 5),
        T(LBRACE, "{", 7, 7), T(IDENT, "b", 8, 8), T(COLON, ":", 9, 9), T(INT, "1", 11, 11),
        T(RBRACE, "}", 12, 12), T(RBRACE, "}", 13, 13), T(RBRACES, "}}", 15, 16),
        T(EOF_, "", 17, 17)}},
      {"negative brace count keeps code mode",
       "{{ } }}<p>",
       {T(LBRACES, "{{", 0, 1), T(RBRACE, "}", 3, 3), T(RBRACE, "}", 5, 5), T(RBRACE, "}", 6, 6),
        T(LTHAN, "<", 7, 7), T(IDENT, "p", 8, 8), T(GTHAN, ">", 9, 9), T(EOF_, "", 10, 10)}},
      {"nested parentheses end the arguments",
       "@if(fn(x)) y",
       {T(IF, "@if", 0, 2), T(LPAREN, "(", 3, 3), T(IDENT, "fn", 4, 5), T(LPAREN, "(", 6, 6),
        T(IDENT, "x", 7, 7), T(RPAREN, ")", 8, 8), T(RPAREN, ")", 9, 9), T(HTML, " y", 10, 11),
        T(EOF_, "", 12, 12)}},
      {"parentheses in an expression are not counted",
       "@if(x){{ (a) }}",
       {T(IF, "@if", 0, 2), T(LPAREN, "(", 3, 3), T(IDENT, "x", 4, 4), T(RPAREN, ")", 5, 5),
        T(LBRACES, "{{", 6, 7), T(LPAREN, "(", 9, 9), T(IDENT, "a", 10, 10), T(RPAREN, ")", 11, 11),
        T(RBRACES, "}}", 13, 14), T(EOF_, "", 15, 15)}},
      {"surplus ) makes the count negative",
       "@if x) y",
       {T(IF, "@if", 0, 2), T(IDENT, "x", 4, 4), T(RPAREN, ")", 5, 5), T(IDENT, "y", 7, 7),
        T(EOF_, "", 8, 8)}},
      {"a later directive does not reset the count",
       "@if x)}}@if((y)z",
       {T(IF, "@if", 0, 2), T(IDENT, "x", 4, 4), T(RPAREN, ")", 5, 5), T(RBRACES, "}}", 6, 7),
        T(IF, "@if", 8, 10), T(LPAREN, "(", 11, 11), T(LPAREN, "(", 12, 12), T(IDENT, "y", 13, 13),
        T(RPAREN, ")", 14, 14), T(HTML, "z", 15, 15), T(EOF_, "", 16, 16)}},
      {"directive still open in a later expression",
       "@if{{ x }}<p>{{ f(a) }}</p>",
       {T(IF, "@if", 0, 2), T(LBRACES, "{{", 3, 4), T(IDENT, "x", 6, 6), T(RBRACES, "}}", 8, 9),
        T(HTML, "<p>", 10, 12), T(LBRACES, "{{", 13, 14), T(IDENT, "f", 16, 16),
        T(LPAREN, "(", 17, 17), T(IDENT, "a", 18, 18), T(RPAREN, ")", 19, 19),
        T(HTML, " }}</p>", 20, 26), T(EOF_, "", 27, 27)}},
      {"component with nested objects",
       "@component(\"card\", {a: {b: 1}})",
       {T(COMPONENT, "@component", 0, 9), T(LPAREN, "(", 10, 10), T(STR, "card", 11, 16),
        T(COMMA, ",", 17, 17), T(LBRACE, "{", 19, 19), T(IDENT, "a", 20, 20), T(COLON, ":", 21, 21),
        T(LBRACE, "{", 23, 23), T(IDENT, "b", 24, 24), T(COLON, ":", 25, 25), T(INT, "1", 27, 27),
        T(RBRACE, "}", 28, 28), T(RBRACE, "}", 29, 29), T(RPAREN, ")", 30, 30),
        T(EOF_, "", 31, 31)}},
  });
}

// An ILLEGAL token has an end one column before its start, because the byte is not consumed, and
// the stream stops there with no EOF after it.
TEST(Lexer, IllegalDoesNotAdvance) {
  // Directives are recognised in text only, so "@if" inside an expression fails at its "@". A form
  // feed is not skipped as whitespace. High bytes are given as the UTF-8 form of the code point
  // with the same number: 0xFF becomes 0xC3 0xBF.
  expectStreams({
      {"unknown byte", "{{ # }}", {T(LBRACES, "{{", 0, 1), T(ILLEGAL, "#", 3, 2)}},
      {"@ in code", "{{ @if }}", {T(LBRACES, "{{", 0, 1), T(ILLEGAL, "@", 3, 2)}},
      {"form feed",
       "{{ a\fb }}",
       {T(LBRACES, "{{", 0, 1), T(IDENT, "a", 3, 3), T(ILLEGAL, "\f", 4, 3)}},
      {"high byte is written as a code point",
       "{{ \xC3 }}",
       {T(LBRACES, "{{", 0, 1), T(ILLEGAL, "\xC3\x83", 3, 2)}},
      {"0xFF",
       "@if(\xFF",
       {T(IF, "@if", 0, 2), T(LPAREN, "(", 3, 3), T(ILLEGAL, "\xC3\xBF", 4, 3)}},
  });
}

// A directive ends as soon as its name is known and needs no word boundary: "@endfor" is END and
// the text "for", and "to@end!" has END in the middle. Only "if" after "@else", and "If" after
// "@break" or "@continue", make a longer name. The case of that letter matters, so "@elseIf" is
// ELSE and "@breakif" is BREAK.
TEST(Lexer, Directives) {
  // What follows depends on the kind. After "@if" or "@use" the lexer is in code even without "(",
  // so "@iframe" gives IF and the name "rame", and "@use x" gives a name. After "@else", "@end",
  // "@break" or "@continue" it stays in text. "@slot" enters code only with "(" right behind it. A
  // name that is not in the table, or is in the wrong case, remains ordinary text, and in "@@if"
  // only the second "@" begins a directive.
  expectStreams({
      {"if with HTML body",
       "@if(x)<p>a</p>@end",
       {T(IF, "@if", 0, 2), T(LPAREN, "(", 3, 3), T(IDENT, "x", 4, 4), T(RPAREN, ")", 5, 5),
        T(HTML, "<p>a</p>", 6, 13), T(END, "@end", 14, 17), T(EOF_, "", 18, 18)}},
      {"if, elseif, else",
       "@if (a > 1)ok@elseif(b)no@else-@end",
       {T(IF, "@if", 0, 2), T(LPAREN, "(", 4, 4), T(IDENT, "a", 5, 5), T(GTHAN, ">", 7, 7),
        T(INT, "1", 9, 9), T(RPAREN, ")", 10, 10), T(HTML, "ok", 11, 12),
        T(ELSE_IF, "@elseif", 13, 19), T(LPAREN, "(", 20, 20), T(IDENT, "b", 21, 21),
        T(RPAREN, ")", 22, 22), T(HTML, "no", 23, 24), T(ELSE, "@else", 25, 29),
        T(HTML, "-", 30, 30), T(END, "@end", 31, 34), T(EOF_, "", 35, 35)}},
      {"slot alone stays in HTML", "@slot", {T(SLOT, "@slot", 0, 4), T(EOF_, "", 5, 5)}},
      {"slot with arguments",
       "@slot(x)y@end",
       {T(SLOT, "@slot", 0, 4), T(LPAREN, "(", 5, 5), T(IDENT, "x", 6, 6), T(RPAREN, ")", 7, 7),
        T(HTML, "y", 8, 8), T(END, "@end", 9, 12), T(EOF_, "", 13, 13)}},
      {"slot then space",
       "@slot (x)",
       {T(SLOT, "@slot", 0, 4), T(HTML, " (x)", 5, 8), T(EOF_, "", 9, 9)}},
      {"elseIf is else",
       "@elseIf(x)",
       {T(ELSE, "@else", 0, 4), T(HTML, "If(x)", 5, 9), T(EOF_, "", 10, 10)}},
      {"breakif is break",
       "@breakif",
       {T(BREAK, "@break", 0, 5), T(HTML, "if", 6, 7), T(EOF_, "", 8, 8)}},
      {"breakIf",
       "@breakIf(i == 2)",
       {T(BREAK_IF, "@breakIf", 0, 7), T(LPAREN, "(", 8, 8), T(IDENT, "i", 9, 9),
        T(EQ, "==", 11, 12), T(INT, "2", 14, 14), T(RPAREN, ")", 15, 15), T(EOF_, "", 16, 16)}},
      {"continueIf",
       "@continueIf(true)",
       {T(CONTINUE_IF, "@continueIf", 0, 10), T(LPAREN, "(", 11, 11), T(TRUE, "true", 12, 15),
        T(RPAREN, ")", 16, 16), T(EOF_, "", 17, 17)}},
      {"continue",
       "@continue<br>",
       {T(CONTINUE, "@continue", 0, 8), T(HTML, "<br>", 9, 12), T(EOF_, "", 13, 13)}},
      {"else at the end", "@else", {T(ELSE, "@else", 0, 4), T(EOF_, "", 5, 5)}},
      {"elsei", "@elsei", {T(ELSE, "@else", 0, 4), T(HTML, "i", 5, 5), T(EOF_, "", 6, 6)}},
      {"elseif at the end", "@elseif", {T(ELSE_IF, "@elseif", 0, 6), T(EOF_, "", 7, 7)}},
      {"continueIfx",
       "@continueIfx",
       {T(CONTINUE_IF, "@continueIf", 0, 10), T(IDENT, "x", 11, 11), T(EOF_, "", 12, 12)}},
      {"endfor", "@endfor", {T(END, "@end", 0, 3), T(HTML, "for", 4, 6), T(EOF_, "", 7, 7)}},
      {"iframe", "@iframe", {T(IF, "@if", 0, 2), T(IDENT, "rame", 3, 6), T(EOF_, "", 7, 7)}},
      {"inside a word",
       "to@end!",
       {T(HTML, "to", 0, 1), T(END, "@end", 2, 5), T(HTML, "!", 6, 6), T(EOF_, "", 7, 7)}},
      {"unknown name", "@foo", {T(HTML, "@foo", 0, 3), T(EOF_, "", 4, 4)}},
      {"wrong case", "@IF(x)", {T(HTML, "@IF(x)", 0, 5), T(EOF_, "", 6, 6)}},
      {"double at", "@@if", {T(HTML, "@", 0, 0), T(IF, "@if", 1, 3), T(EOF_, "", 4, 4)}},
      {"lone at", "@", {T(HTML, "@", 0, 0), T(EOF_, "", 1, 1)}},
      {"directive on the next line",
       "{{ x }}\n@end",
       {T(LBRACES, "{{", 0, 1), T(IDENT, "x", 3, 3), T(RBRACES, "}}", 5, 6), T(HTML, "\n", 7, 7),
        T(END, "@end", 1, 0, 1, 3), T(EOF_, "", 1, 4, 1, 4)}},
      {"each",
       "@each(item in items){{ item }}@end",
       {T(EACH, "@each", 0, 4), T(LPAREN, "(", 5, 5), T(IDENT, "item", 6, 9), T(IN, "in", 11, 12),
        T(IDENT, "items", 14, 18), T(RPAREN, ")", 19, 19), T(LBRACES, "{{", 20, 21),
        T(IDENT, "item", 23, 26), T(RBRACES, "}}", 28, 29), T(END, "@end", 30, 33),
        T(EOF_, "", 34, 34)}},
      {"code mode without parentheses",
       "@use x",
       {T(USE, "@use", 0, 3), T(IDENT, "x", 5, 5), T(EOF_, "", 6, 6)}},
      {"for",
       "@for(i = 0; i < 3; i++)x@end",
       {T(FOR, "@for", 0, 3), T(LPAREN, "(", 4, 4), T(IDENT, "i", 5, 5), T(ASSIGN, "=", 7, 7),
        T(INT, "0", 9, 9), T(SEMI, ";", 10, 10), T(IDENT, "i", 12, 12), T(LTHAN, "<", 14, 14),
        T(INT, "3", 16, 16), T(SEMI, ";", 17, 17), T(IDENT, "i", 19, 19), T(INC, "++", 20, 21),
        T(RPAREN, ")", 22, 22), T(HTML, "x", 23, 23), T(END, "@end", 24, 27), T(EOF_, "", 28, 28)}},
      {"component and slot",
       "@component(\"card\")@slot('footer')f@end@end",
       {T(COMPONENT, "@component", 0, 9), T(LPAREN, "(", 10, 10), T(STR, "card", 11, 16),
        T(RPAREN, ")", 17, 17), T(SLOT, "@slot", 18, 22), T(LPAREN, "(", 23, 23),
        T(STR, "footer", 24, 31), T(RPAREN, ")", 32, 32), T(HTML, "f", 33, 33),
        T(END, "@end", 34, 37), T(END, "@end", 38, 41), T(EOF_, "", 42, 42)}},
      {"break between directives",
       "@if(x)@break@end",
       {T(IF, "@if", 0, 2), T(LPAREN, "(", 3, 3), T(IDENT, "x", 4, 4), T(RPAREN, ")", 5, 5),
        T(BREAK, "@break", 6, 11), T(END, "@end", 12, 15), T(EOF_, "", 16, 16)}},
      {"insert, reserve, dump",
       "@insert(a)@reserve(b)@dump(c)",
       {T(INSERT, "@insert", 0, 6), T(LPAREN, "(", 7, 7), T(IDENT, "a", 8, 8), T(RPAREN, ")", 9, 9),
        T(RESERVE, "@reserve", 10, 17), T(LPAREN, "(", 18, 18), T(IDENT, "b", 19, 19),
        T(RPAREN, ")", 20, 20), T(DUMP, "@dump", 21, 25), T(LPAREN, "(", 26, 26),
        T(IDENT, "c", 27, 27), T(RPAREN, ")", 28, 28), T(EOF_, "", 29, 29)}},
  });
}

// A backslash is dropped only when a real directive or "{{" follows, so "a\@b" keeps it. Columns
// still count the dropped byte: "x\@if(a)z" covers 0 to 8 though its literal has eight bytes.
TEST(Lexer, Escapes) {
  // An escape covers one opening only. In "x\{{{ y }}" the first brace is kept as text, and the
  // second and third then open code at column 3. In the comment case, the comment's end consumes
  // the backslash at column 10, yet the "@if" at 11 still counts as escaped, since the byte before
  // it in the input decides.
  expectStreams({
      {"escaped directive", "\\@if(x)", {T(HTML, "@if(x)", 0, 6), T(EOF_, "", 7, 7)}},
      {"escaped directive mid-text", "x\\@if(a)z", {T(HTML, "x@if(a)z", 0, 8), T(EOF_, "", 9, 9)}},
      {"two backslashes drop one", "\\\\@end", {T(HTML, "\\@end", 0, 5), T(EOF_, "", 6, 6)}},
      {"backslash before a non-directive stays",
       "a\\@b",
       {T(HTML, "a\\@b", 0, 3), T(EOF_, "", 4, 4)}},
      {"escaped braces", "x\\{{ y }}z", {T(HTML, "x{{ y }}z", 0, 9), T(EOF_, "", 10, 10)}},
      {"third brace opens code",
       "x\\{{{ y }}",
       {T(HTML, "x{", 0, 2), T(LBRACES, "{{", 3, 4), T(IDENT, "y", 6, 6), T(RBRACES, "}}", 8, 9),
        T(EOF_, "", 10, 10)}},
      {"backslash taken by a comment's end",
       "{{-- a --}\\@if(x)",
       {T(HTML, "@if(x)", 11, 16), T(EOF_, "", 17, 17)}},
      {"escape over a newline run",
       "a\nb\\@end\nc",
       {T(HTML, "a\nb@end\nc", 0, 0, 2, 0), T(EOF_, "", 2, 1, 2, 1)}},
  });
}

// "}}" is a token in text mode only where a token begins. Inside running text it is not looked
// for, so "a}}b" stays whole, while "}}a" splits.
TEST(Lexer, HTMLAndComments) {
  // A comment gives no token and always leaves the lexer in text mode, so " b }}" after a comment
  // inside code is HTML. It closes at "--" with "}" as the next byte or the one after, and exactly
  // two bytes are then skipped. With "---}}" these are a dash and one brace, which leaves "}b". An
  // unclosed comment skips two places past the end: in "a{{--", five bytes long, EOF is at 7.
  expectStreams({
      {"}} in HTML mode", "}}a", {T(RBRACES, "}}", 0, 1), T(HTML, "a", 2, 2), T(EOF_, "", 3, 3)}},
      {"}} inside text", "a}}b", {T(HTML, "a}}b", 0, 3), T(EOF_, "", 4, 4)}},
      {"extra }}",
       "{{ a }}}}",
       {T(LBRACES, "{{", 0, 1), T(IDENT, "a", 3, 3), T(RBRACES, "}}", 5, 6), T(RBRACES, "}}", 7, 8),
        T(EOF_, "", 9, 9)}},
      {"empty comment", "{{--}}", {T(EOF_, "", 6, 6)}},
      {"comments in a row", "{{-- a --}}{{-- b --}}c", {T(HTML, "c", 22, 22), T(EOF_, "", 23, 23)}},
      {"comment over lines",
       "{{-- a\nb --}}c",
       {T(HTML, "c", 1, 6, 1, 6), T(EOF_, "", 1, 7, 1, 7)}},
      {"closed by x}", "{{--x}}y", {T(HTML, "}y", 6, 7), T(EOF_, "", 8, 8)}},
      {"closed by --x}", "{{-- a --x}}y", {T(HTML, "}y", 11, 12), T(EOF_, "", 13, 13)}},
      {"closed by ---}", "{{-- a ---}}b", {T(HTML, "}b", 11, 12), T(EOF_, "", 13, 13)}},
      {"unclosed comment reads twice past the end", "{{-- x}}", {T(EOF_, "", 10, 10)}},
      {"unclosed after text", "a{{--", {T(HTML, "a", 0, 0), T(EOF_, "", 7, 7)}},
      {"comment inside code leaves HTML mode",
       "{{ a {{-- c --}} b }}",
       {T(LBRACES, "{{", 0, 1), T(IDENT, "a", 3, 3), T(HTML, " b }}", 16, 20),
        T(EOF_, "", 21, 21)}},
      {"single dash is code",
       "{{-x}}",
       {T(LBRACES, "{{", 0, 1), T(SUB, "-", 2, 2), T(IDENT, "x", 3, 3), T(RBRACES, "}}", 4, 5),
        T(EOF_, "", 6, 6)}},
      {"comment hides directives and braces",
       "{{-- @if {{ }} --}}@end",
       {T(END, "@end", 19, 22), T(EOF_, "", 23, 23)}},
  });
}

// Outside strings and comments, a NUL ends the scan just as the end of the text does, and EOF
// stands on the NUL's own column. The bytes behind it are not scanned.
TEST(Lexer, NulByte) {
  // In the comment case the NUL is at column 6. The two closing reads skip it and the space at 7,
  // so the rest, "--}}b", comes out as text from column 8.
  expectStreams({
      {"ends HTML", "a\0b"s, {T(HTML, "a", 0, 0), T(EOF_, "", 1, 1)}},
      {"ends an identifier",
       "{{ ab\0c }}"s,
       {T(LBRACES, "{{", 0, 1), T(IDENT, "ab", 3, 4), T(EOF_, "", 5, 5)}},
      {"ends directive arguments",
       "@if(x\0)"s,
       {T(IF, "@if", 0, 2), T(LPAREN, "(", 3, 3), T(IDENT, "x", 4, 4), T(EOF_, "", 5, 5)}},
      // The comment loop stops at the byte 0 and its closing reads step over it.
      {"inside a comment is stepped over",
       "{{-- a\0 --}}b"s,
       {T(HTML, "--}}b", 8, 12), T(EOF_, "", 13, 13)}},
  });
}

// Follows one text through mode changes and lines together. Text directly after "}}" or ")" starts
// a new HTML token, even if it is a single newline.
TEST(Lexer, WorkedExample) {
  expectStreams(
      {{"four lines",
        "Hi {{ name }}!\n@if(ok)\n{{-- note --}}yes\n@end\n",
        {T(HTML, "Hi ", 0, 0, 0, 2), T(LBRACES, "{{", 0, 3, 0, 4), T(IDENT, "name", 0, 6, 0, 9),
         T(RBRACES, "}}", 0, 11, 0, 12), T(HTML, "!\n", 0, 13, 0, 14), T(IF, "@if", 1, 0, 1, 2),
         T(LPAREN, "(", 1, 3, 1, 3), T(IDENT, "ok", 1, 4, 1, 5), T(RPAREN, ")", 1, 6, 1, 6),
         T(HTML, "\n", 1, 7, 1, 7), T(HTML, "yes\n", 2, 14, 2, 17), T(END, "@end", 3, 0, 3, 3),
         T(HTML, "\n", 3, 4, 3, 4), T(EOF_, "", 4, 0, 4, 0)}}});
}

}  // namespace
}  // namespace morvella::lexer
