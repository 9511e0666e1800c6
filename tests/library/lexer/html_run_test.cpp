/*
 * Compares the lexer with a plain model of it on random input. The model is a struct that holds
 * the input and its counters, plus static functions that read tokens from it one byte at a time.
 * Two generators build texts from one seeded engine, and a helper steps both scanners together,
 * comparing each token and then the state left behind, until a token ends the scan. A second test
 * uses the lexer against itself: a scan started at a given line must give the tokens and state of
 * a scan from the start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <forward_list>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "library/lexer/lexer.h"
#include "tests/library/lexer/token_stream.h"

namespace morvella::lexer {

// The lexer scans runs of bytes ahead, moves over them at once and finds columns only when it
// builds a token. This walk reads one byte at a time and keeps every place as it goes, with its
// own table walks, so that the two can be compared token by token, state included.
struct ByteWalk {
  // The first read loads byte 0, so ch always holds the byte at pos, which is not consumed yet.
  // The view is not copied, so the input text must outlive the walk.
  explicit ByteWalk(std::string_view input) : input(input) { readChar(); }

  // Moves on by one byte. Reads past the end give 0 and still move the column on.
  void readChar() {
    // Saved before the line can change below, so that a token ending in a newline still ends on
    // the newline's own line.
    prevLine = line;
    ch = byteAt(readPos);
    pos = readPos;
    readPos++;
    // The first read lands on byte 0, which is column 0 already, so only later reads move the
    // column.
    if (pos > 0) {
      prevCol = col;
      col++;
    }
    // The move to a new line waits for the read after the newline, which makes the newline the
    // last byte of its line. In "ab\ncd" the newline is at 0:2; reading "c" first makes col 3,
    // then resets it to 0 and line to 1.
    if (shouldResetCol) {
      shouldResetCol = false;
      col = 0;
      line++;
    }
    shouldResetCol = ch == '\n';
  }

  // Gives 0 both past the end and for a NUL in the text, so the two end a scan alike.
  char byteAt(size_t i) const { return i < input.size() ? input[i] : 0; }
  char peekChar() const { return byteAt(readPos); }
  char prevChar() const { return pos >= 1 ? byteAt(pos - 1) : 0; }

  void tokenBegins() {
    startCol = col;
    startLine = line;
  }

  // A token from the recorded start to the last byte read; EOF ends where it starts.
  token::Token newToken(token::TokenType tokType, std::string_view literal) const {
    // Nothing is read for EOF, so the previous byte would lie before its start; the current place
    // serves as both start and end.
    if (tokType == token::EOF_) {
      return token::Token{tokType, literal, token::Position{startLine, startCol, line, col}};
    }
    // ch is already the byte after the token, so the token's inclusive end is the place before it.
    return token::Token{tokType, literal, token::Position{startLine, startCol, prevLine, prevCol}};
  }

  // Nodes of a forward_list do not move when others are added, so views returned earlier stay
  // valid, even of short strings held inside the string object. They last as long as the walk
  // does.
  std::string_view keep(std::string&& literal) {
    literals.push_front(std::move(literal));
    return literals.front();
  }

  std::string_view input;
  size_t pos = 0;
  size_t readPos = 0;
  char ch = 0;
  uint64_t col = 0;
  uint64_t prevCol = 0;
  uint64_t startCol = 0;
  bool shouldResetCol = false;
  uint64_t line = 0;
  uint64_t prevLine = 0;
  uint64_t startLine = 0;
  bool isHTML = true;
  bool isDirective = false;
  // Signed, because a surplus ")" takes it below zero. It carries over from one directive to the
  // next; directive() does not reset it.
  int64_t countDirectiveParentheses = 0;
  int64_t countCurlyBraces = 0;
  std::forward_list<std::string> literals;
};

struct LexerTestAccess {
  using Token = token::Token;
  using TokenType = token::TokenType;

  // The directive table walked entry by entry.
  static TokenType lookupDirective(std::string_view text) {
    // Needs the whole text to match an entry, with the same case; ILLEGAL stands for no match.
    for (const token::Directive& d : token::Directives()) {
      if (d.Text == text) return d.Type;
    }
    return token::ILLEGAL;
  }

  // Whether the current "@" begins a directive, unescaped and escaped.
  static std::pair<bool, bool> isDirectiveToken(const ByteWalk& l) {
    if (l.ch != '@') return {false, false};
    // Tries ever longer prefixes and stops at the shortest known one, so "@iframe" counts as a
    // directive because of "@if". The longest name, "@continueIf", has 11 bytes. As ch is "@", pos
    // lies inside the input and the subtraction below cannot wrap.
    for (size_t i = 1; i <= 11; i++) {
      if (l.input.size() - l.pos < i) return {false, false};
      if (lookupDirective(l.input.substr(l.pos, i)) == token::ILLEGAL) continue;
      return {l.prevChar() != '\\', l.prevChar() == '\\'};
    }
    return {false, false};
  }

  static Token directive(ByteWalk& l) {
    l.tokenBegins();
    std::string keyword;
    TokenType tok = token::ILLEGAL;
    // Grows the keyword until it names a directive, then looks ahead for the longer forms. On
    // "@elseif" the match at "@else" is passed over because "if" follows, "@elsei" matches
    // nothing, and "@elseif" ends the loop. On "@elseIf" the capital letter fails the check, so
    // the token is "@else" and "If" is left as text.
    while ((l.ch >= 'a' && l.ch <= 'z') || (l.ch >= 'A' && l.ch <= 'Z') || l.ch == '@') {
      keyword.push_back(l.ch);
      tok = lookupDirective(keyword);
      l.readChar();
      const bool longer =
          (tok == token::ELSE && l.ch == 'i' && l.peekChar() == 'f') ||
          ((tok == token::BREAK || tok == token::CONTINUE) && l.ch == 'I' && l.peekChar() == 'f');
      if (!longer && tok != token::ILLEGAL) break;
    }
    if (tok == token::ILLEGAL) return illegal(l);
    const bool noParens = tok == token::ELSE || tok == token::END || tok == token::BREAK ||
                          tok == token::CONTINUE || tok == token::SLOT;
    // A directive that takes arguments switches to code even when no "(" follows. A slot does so
    // only when "(" comes at once, so "@slot (x)" leaves " (x)" as text.
    l.isDirective = (tok == token::SLOT && l.ch == '(') || !noParens;
    l.isHTML = !l.isDirective;
    return l.newToken(tok, l.keep(std::move(keyword)));
  }

  // The current byte as a code point in UTF-8; nothing is read.
  static Token illegal(ByteWalk& l) {
    // The start is the current byte and the end is the one before it, as nothing is read: a bad
    // byte at column 3 gives 3 to 2. The next call meets the same byte and returns the same token.
    l.tokenBegins();
    const auto b = static_cast<unsigned char>(l.ch);
    std::string literal;
    if (b < 0x80) {
      literal.push_back(l.ch);
    } else {
      // Bytes from 0x80 up take two bytes in UTF-8: 0xC3 becomes 0xC3 0x83.
      literal.push_back(static_cast<char>(0xC0 | (b >> 6)));
      literal.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
    return l.newToken(token::ILLEGAL, l.keep(std::move(literal)));
  }

  static std::string html(ByteWalk& l) {
    l.tokenBegins();
    std::string out;
    // nextToken calls this only where neither "{{" nor an unescaped directive begins, so at least
    // one byte is taken and the scan moves on.
    while (l.isHTML && l.ch != 0) {
      const auto [atDirective, atEscapedDirective] = isDirectiveToken(l);
      const bool braces = l.ch == '{' && l.peekChar() == '{';
      const bool areBraces = braces && l.prevChar() != '\\';
      const bool escapedBraces = braces && l.prevChar() == '\\';
      if (areBraces || atDirective) break;
      // The backslash was appended one step earlier and is taken back now that an escaped
      // directive or "{{" follows it. The text can be empty although the previous byte is a
      // backslash, when the end of a comment consumed it, and then there is nothing to remove.
      if ((atEscapedDirective || escapedBraces) && !out.empty()) out.pop_back();
      out.push_back(l.ch);
      l.readChar();
    }
    return out;
  }

  static void comment(ByteWalk& l) {
    while (l.ch != 0) {
      if (l.ch == '-' && l.peekChar() == '-') {
        l.readChar();
        l.readChar();
        // The comment also closes when any one byte stands between "--" and "}". The two reads
        // after the loop then take that byte and one brace: "{{--x}}y" leaves "}y" as text.
        if (l.ch == '}' || l.peekChar() == '}') break;
        continue;
      }
      l.readChar();
    }
    // Set even when the comment began inside code, so what follows it is read as text.
    l.isHTML = true;
    // These reads normally step over "}}". For an unclosed comment they move two places past the
    // end, so the 8 bytes of "{{-- x}}" put EOF at column 10.
    l.readChar();
    l.readChar();
  }

  // A token of `n` bytes from the current one.
  static Token bytes(ByteWalk& l, TokenType type, size_t n) {
    l.tokenBegins();
    std::string text;
    for (size_t i = 0; i < n; i++) {
      text.push_back(l.ch);
      l.readChar();
    }
    return l.newToken(type, l.keep(std::move(text)));
  }

  static std::string string(ByteWalk& l) {
    const char quote = l.ch;
    l.tokenBegins();
    l.readChar();
    std::string raw;
    // An empty string has to be caught here, since the loop below takes a byte before it looks for
    // the closing quote.
    if (l.ch == quote) {
      l.readChar();
      return raw;
    }
    for (;;) {
      const char prev = l.ch;
      if (prev == 0) break;
      raw.push_back(prev);
      l.readChar();
      // Only one byte back is checked, so a backslash that is itself escaped still keeps the
      // string open: "a\\" does not close at its second quote.
      if (l.ch == quote && prev != '\\') break;
    }
    // Consumes the closing quote. When a NUL or the end stopped the loop, this read steps over
    // that place instead, so the token ends one past it.
    l.readChar();
    std::string literal;
    for (size_t i = 0; i < raw.size(); i++) {
      // Drops a backslash only before the quote that opened the string; other backslashes stay in
      // the literal.
      if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == quote) continue;
      literal.push_back(raw[i]);
    }
    return literal;
  }

  static Token code(ByteWalk& l) {
    const std::string_view simple = "*?/%,[].;:";
    const TokenType simpleKinds[] = {token::MUL,   token::QUESTION, token::DIV,      token::MOD,
                                     token::COMMA, token::LBRACKET, token::RBRACKET, token::DOT,
                                     token::SEMI,  token::COLON};
    // The place found in the string picks the kind, so both lists must keep the same order: "." is
    // at 7, and simpleKinds[7] is DOT.
    if (const size_t k = simple.find(l.ch); l.ch != 0 && k != std::string_view::npos) {
      return bytes(l, simpleKinds[k], 1);
    }
    const char next = l.peekChar();
    switch (l.ch) {
      case '{':
        l.countCurlyBraces++;
        return bytes(l, token::LBRACE, 1);
      case '}':
        l.countCurlyBraces--;
        return bytes(l, token::RBRACE, 1);
      case '(':
        // Counted only while a directive's arguments are open, so parentheses in a plain
        // expression do not touch the count.
        if (l.isDirective) l.countDirectiveParentheses++;
        return bytes(l, token::LPAREN, 1);
      case ')':
        // The decrement runs only inside a directive, and exactly zero ends the arguments.
        // "@if(fn(x))" counts 1, 2, 1, 0 and returns to text; "@if x)" reaches -1 and stays in
        // code.
        if (l.isDirective && --l.countDirectiveParentheses == 0) {
          l.isHTML = true;
          l.isDirective = false;
        }
        return bytes(l, token::RPAREN, 1);
      case '"':
      case '\'': {
        // Must finish before newToken runs, as string() records the start and moves the walk to
        // the end of the token.
        std::string s = string(l);
        return l.newToken(token::STR, l.keep(std::move(s)));
      }
      case '<':
        return next == '=' ? bytes(l, token::LTHAN_EQ, 2) : bytes(l, token::LTHAN, 1);
      case '>':
        return next == '=' ? bytes(l, token::GTHAN_EQ, 2) : bytes(l, token::GTHAN, 1);
      case '!':
        return next == '=' ? bytes(l, token::NOT_EQ, 2) : bytes(l, token::NOT, 1);
      case '-':
        return next == '-' ? bytes(l, token::DEC, 2) : bytes(l, token::SUB, 1);
      case '+':
        return next == '+' ? bytes(l, token::INC, 2) : bytes(l, token::ADD, 1);
      case '=':
        return next == '=' ? bytes(l, token::EQ, 2) : bytes(l, token::ASSIGN, 1);
      default:
        break;
    }
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (letter(l.ch) || l.ch == '_') {
      l.tokenBegins();
      std::string ident;
      while (letter(l.ch) || l.ch == '_' || digit(l.ch)) {
        ident.push_back(l.ch);
        l.readChar();
      }
      const token::TokenType kind = ident == "true"    ? token::TRUE
                                    : ident == "false" ? token::FALSE
                                    : ident == "nil"   ? token::NIL
                                    : ident == "in"    ? token::IN
                                                       : token::IDENT;
      return l.newToken(kind, l.keep(std::move(ident)));
    }
    if (digit(l.ch)) {
      l.tokenBegins();
      std::string number;
      bool isInt = true;
      // A dot joins only when a digit follows it: "1.2.3" is one FLOAT, while "1." is INT and then
      // DOT.
      while (digit(l.ch) || (l.ch == '.' && digit(l.peekChar()))) {
        if (l.ch == '.') isInt = false;
        number.push_back(l.ch);
        l.readChar();
      }
      return l.newToken(isInt ? token::INT : token::FLOAT, l.keep(std::move(number)));
    }
    return illegal(l);
  }

  static Token nextToken(ByteWalk& l) {
    for (;;) {
      // Whitespace is skipped in code only; in text it belongs to the HTML token.
      if (!l.isHTML) {
        while (l.ch == ' ' || l.ch == '\t' || l.ch == '\n' || l.ch == '\r') l.readChar();
      }
      if (l.ch == 0) {
        l.tokenBegins();
        return l.newToken(token::EOF_, std::string_view());
      }
      // Tested before the mode, so "{{" also opens an expression or a comment in the middle of
      // code. For a comment, the LBRACES token just built is dropped and the loop starts again
      // behind it.
      if (l.ch == '{' && l.peekChar() == '{') {
        l.isHTML = false;
        Token tok = bytes(l, token::LBRACES, 2);
        if (l.ch == '-' && l.peekChar() == '-') {
          comment(l);
          continue;
        }
        return tok;
      }
      // The brace count decides between a closing "}}" and two single braces. In "{a: {b: 1}}" the
      // count is 2 at the first "}", so each closes one object. Text mode gets here too, so "}}"
      // at the start of a token is RBRACES there.
      if (l.ch == '}' && l.peekChar() == '}' && l.countCurlyBraces == 0) {
        l.isHTML = true;
        return bytes(l, token::RBRACES, 2);
      }
      if (!l.isHTML) return code(l);
      if (isDirectiveToken(l).first) return directive(l);
      std::string text = html(l);
      return l.newToken(token::HTML, l.keep(std::move(text)));
    }
  }

  // What a walk and the lexer show of their state between tokens.
  static auto state(const ByteWalk& l) {
    return std::tuple(l.pos, l.ch, l.line, l.col, l.prevLine, l.prevCol, l.isHTML, l.isDirective,
                      l.countDirectiveParentheses, l.countCurlyBraces);
  }

  static auto state(const Lexer& l) {
    const Lexer::Place prev = l.prevPlace();
    return std::tuple(l.pos, l.current(), l.line, l.col(), prev.line, prev.col, l.isHTML,
                      l.isDirective, l.countDirectiveParentheses, l.countCurlyBraces);
  }
};

namespace {

using namespace std::string_literals;

// Pieces that meet every branch of both modes: escapes, braces, directives, their prefixes and
// near-misses, newlines and carriage returns, NUL and high bytes, comments, strings, numbers,
// identifiers and long plain runs.
const std::vector<std::string> pieces = {
    "a",
    "text ",
    "lorem ipsum dolor sit amet, consectetur ",
    "<div class=\"x\">",
    "<p>a longer line of plain text that spans several words</p>\n",
    "\n",
    "\r\n",
    "\n\n",
    "\t",
    "@",
    "@i",
    "@if",
    "@if(",
    "@end",
    "@en",
    "@else",
    "@elsei",
    "@elseif",
    "@elseIf",
    "@break",
    "@breakI",
    "@breakIf",
    "@breakif",
    "@continue",
    "@continueI",
    "@continueIf(",
    "@co",
    "@component(",
    "@slot",
    "@slot(",
    "@each(",
    "@for(",
    "@use",
    "@dump(",
    "@insert(",
    "@reserve(",
    "@iframe",
    "@foo",
    "@@",
    "@IF",
    "{",
    "{{",
    "{{{",
    "}",
    "}}",
    "\\",
    "\\\\",
    "(",
    ")",
    "x",
    "_x9",
    "in",
    "true",
    "\"",
    "'",
    "\"str\"",
    "'it\\'s'",
    "\"a\\\\\"",
    "\"\\\"",
    "{{--",
    "--}}",
    "--}",
    "---",
    "-",
    "\0"s,
    "\xC3",
    "#",
    " ",
    "1",
    "1.5",
    "2.",
    "3.4.5",
    "+",
    "++",
    "=",
    "==",
    "<=",
    "!",
    "*",
    ",",
    ".",
    "{{ a }}",
    "{{ f(1, \"s\") }}",
    "@each(i in items)",
    "{{-- c --}}",
    "{{-- a\nb --}}",
    "\\@if",
    "\\{{",
    "}}\n",
    "a\\",
    // Stops right after a newline, whitespace runs over lines in code, and names cut short or
    // changed in one letter, near the end of the text and far from it.
    "\n@end",
    "\n{{",
    "\n\n\n",
    "{{\n  a\n}}",
    "{{ a \r\n\t b }}",
    "@continueI",
    "@componen",
    "@components",
    "@reserv",
    "@inser",
    "@eac",
    "@elsi",
    "@dum",
    "@sloT",
    "@Use",
    "@@continueIf(",
    "\\@elseif",
    "{{ \"a\\\"b\" }}",
    "{{ 'x\\\\' }}",
    // Code that runs over lines between brackets and strings.
    "{{ a1.b_2 == -3.5,\n  [c] <= d++ }}",
    "@if(x &&\n y)",
};

std::string pieceInput(std::mt19937& rng) {
  std::uniform_int_distribution<size_t> count(1, 40);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::string input;
  // The count is drawn once, before the pieces, so a text has 1 to 40 of them.
  for (size_t n = count(rng); n > 0; n--) input += pieces[pick(rng)];
  return input;
}

// Bytes drawn one at a time from those that matter, so that every byte lands at every offset of
// the sixteen-byte scan.
std::string byteInput(std::mt19937& rng) {
  // Repeated characters are drawn more often, which favours runs of "a". The s suffix keeps the
  // NUL and the byte after it in the alphabet.
  static const std::string alphabet = "aaaaaaaaaa   \n\n\r@{{}\\--\"'()0.if_\0\xC3"s;
  std::uniform_int_distribution<size_t> count(0, 80);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string input;
  for (size_t n = count(rng); n > 0; n--) input += alphabet[pick(rng)];
  return input;
}

void expectSameAsByteWalk(const std::string& input, int i) {
  Lexer fast(input);
  ByteWalk slow(input);
  // Bounded, so that a scan that stops moving on cannot hang the test.
  for (int n = 0; n < 1000; n++) {
    const token::Token want = LexerTestAccess::nextToken(slow);
    const token::Token got = fast.NextToken();
    ASSERT_EQ(describe(got), describe(want)) << "input #" << i << " token " << n;
    // Equal tokens can still leave different modes or counts behind, which would show only some
    // tokens later; comparing the state catches that at the token that caused it.
    ASSERT_TRUE(LexerTestAccess::state(fast) == LexerTestAccess::state(slow))
        << "input #" << i << " token " << n;
    if (EndsScan(got)) return;
  }
}

TEST(LexerRuns, MatchByteWiseWalk) {
  // The fixed seed repeats the engine's numbers on each run, though the distributions may map them
  // differently in another standard library. One engine feeds both loops, so changing the first
  // loop's count changes the second loop's inputs.
  std::mt19937 rng(20240611);
  for (int i = 0; i < 5000; i++) {
    // The macro is needed because a failed ASSERT in the helper returns from the helper alone;
    // this stops the test at the first input that differs.
    ASSERT_NO_FATAL_FAILURE(expectSameAsByteWalk(pieceInput(rng), i));
  }
  for (int i = 0; i < 5000; i++) {
    ASSERT_NO_FATAL_FAILURE(expectSameAsByteWalk(byteInput(rng), i));
  }
}

// A scan that begins at a line gives what a scan from the start gives from the first token that
// ends on that line or later, and the lexer goes on from the same state.
void expectSameFromLine(const std::string& input, uint64_t target, int i) {
  Lexer whole(input);
  token::Token want = whole.NextToken();
  // Compares the line a token ends on, not the one it starts on, so a text token that runs over
  // the target line is kept whole.
  while (!EndsScan(want) && want.Pos.EndLine < target) {
    want = whole.NextToken();
  }
  Lexer fromLine(input);
  token::Token got = fromLine.NextTokenReaching(target);
  for (int n = 0; n < 1000; n++) {
    ASSERT_EQ(describe(got), describe(want))
        << "input #" << i << " line " << target << " token " << n;
    ASSERT_TRUE(LexerTestAccess::state(fromLine) == LexerTestAccess::state(whole))
        << "input #" << i << " line " << target << " token " << n;
    // The token was just found equal to the other scan's, so testing one of them ends both.
    if (EndsScan(got)) return;
    got = fromLine.NextToken();
    want = whole.NextToken();
  }
}

TEST(LexerRuns, NextTokenReachingMatchesWholeScan) {
  std::mt19937 rng(20261215);
  for (int i = 0; i < 4000; i++) {
    const std::string input = i % 2 == 0 ? pieceInput(rng) : byteInput(rng);
    const auto lines = static_cast<uint64_t>(std::count(input.begin(), input.end(), '\n'));
    // The newline count is also the number of the last line. One target beyond it checks a line
    // that no token reaches, where both scans must stop at the token that ends them.
    for (uint64_t target = 0; target <= lines + 1; target++) {
      ASSERT_NO_FATAL_FAILURE(expectSameFromLine(input, target, i));
    }
  }
}

}  // namespace
}  // namespace morvella::lexer
