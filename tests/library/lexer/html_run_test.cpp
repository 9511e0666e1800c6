#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "library/lexer/lexer.h"
#include "tests/library/lexer/token_stream.h"

namespace morvella::lexer {

// readHTML takes plain text in runs; this drives a second lexer with the plain byte-at-a-time
// walk so that both can be compared token by token, state included.
struct LexerTestAccess {
  static std::string byteWiseReadHTML(Lexer& l) {
    l.tokenBegins();
    std::string out;
    while (l.isHTML && l.ch != 0) {
      const auto [isDirectory, escapedDirectory] = l.isDirectiveToken();
      const auto [areBraces, escapedBraces] = l.areBracesToken();
      if (areBraces || isDirectory) break;
      if ((escapedDirectory || escapedBraces) && !out.empty()) out.pop_back();
      out.push_back(l.ch);
      l.readChar();
    }
    return out;
  }

  // NextToken, with the byte-wise walk in place of readHTML.
  static token::Token byteWiseNextToken(Lexer& l) {
    for (;;) {
      if (!l.isHTML) l.skipWhitespace();
      if (l.ch == 0) {
        l.tokenBegins();
        return l.newToken(token::EOF_, "");
      }
      if (l.ch == '{' && l.peekChar() == '{') {
        token::Token tok = l.bracesToken(token::LBRACES, "{{");
        if (l.ch == '-' && l.peekChar() == '-') {
          l.skipComment();
          continue;
        }
        return tok;
      }
      if (l.ch == '}' && l.peekChar() == '}' && l.countCurlyBraces == 0) {
        return l.bracesToken(token::RBRACES, "}}");
      }
      if (!l.isHTML) return l.embeddedCodeToken();
      if (l.isDirectiveToken().first) return l.directiveToken();
      std::string html = byteWiseReadHTML(l);
      return l.newToken(token::HTML, std::move(html));
    }
  }

  static auto state(const Lexer& l) {
    return std::tuple(l.pos, l.readPos, l.ch, l.col, l.prevCol, l.startCol, l.shouldResetCol,
                      l.line, l.prevLine, l.startLine, l.isHTML, l.isDirective,
                      l.countDirectiveParentheses, l.countCurlyBraces);
  }
};

namespace {

using namespace std::string_literals;

// Pieces that meet every branch of the HTML walk: escapes, braces, directives and near-misses,
// newlines and carriage returns, NUL and high bytes, comments, and long plain runs.
const std::vector<std::string> pieces = {
    "a",
    "text ",
    "lorem ipsum dolor sit amet, consectetur ",
    "<div class=\"x\">",
    "\n",
    "\r\n",
    "\n\n",
    "\t",
    "@",
    "@if",
    "@if(",
    "@end",
    "@else",
    "@elseif",
    "@elseIf",
    "@break",
    "@breakIf",
    "@slot",
    "@slot(",
    "@iframe",
    "@foo",
    "@@",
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
    "\"",
    "'",
    "{{--",
    "--}}",
    "--}",
    "-",
    "\0"s,
    "\xC3",
    "#",
    " ",
    "1.5",
    "{{ a }}",
    "@each(i in items)",
    "{{-- c --}}",
    "\\@if",
    "\\{{",
    "}}\n",
    "a\\",
};

std::string randomInput(std::mt19937& rng) {
  std::uniform_int_distribution<size_t> count(1, 40);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::string input;
  for (size_t n = count(rng); n > 0; n--) input += pieces[pick(rng)];
  return input;
}

TEST(LexerHTMLRuns, MatchByteWiseWalk) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 5000; i++) {
    const std::string input = randomInput(rng);
    Lexer fast(input);
    Lexer slow(input);
    for (int n = 0; n < 1000; n++) {
      const token::Token want = LexerTestAccess::byteWiseNextToken(slow);
      const token::Token got = fast.NextToken();
      ASSERT_EQ(describe(got), describe(want)) << "input #" << i << " token " << n;
      ASSERT_TRUE(LexerTestAccess::state(fast) == LexerTestAccess::state(slow))
          << "input #" << i << " token " << n;
      if (got.Type == token::EOF_ || got.Type == token::ILLEGAL) break;
    }
  }
}

}  // namespace
}  // namespace morvella::lexer
