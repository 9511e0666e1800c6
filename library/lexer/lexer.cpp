#include "library/lexer/lexer.h"

#include <algorithm>

#include "library/lexer/scan.h"

namespace morvella::lexer {

using token::Token;
using token::TokenType;

Lexer::Lexer(std::string_view input) : input(input) { readChar(); }

// Moves to byte `to`, after the current one, leaving every field as that many readChar calls
// would. `lines` places `to` in lines, as a scan from the current byte counted them.
void Lexer::moveTo(size_t to, const Lines& lines) {
  pos = to;
  readPos = to + 1;
  ch = byteAt(to);
  shouldResetCol = ch == '\n';
  line = lines.line;
  col = to - lines.lineStart;
  if (lines.lineStart == to) {
    // The byte before is the newline that ended the line before.
    prevLine = line - 1;
    prevCol = to - 1 - lines.prevLineStart;
  } else {
    prevLine = line;
    prevCol = col - 1;
  }
}

// Moves to byte `to`, after the current one, counting the newlines on the way.
void Lexer::advanceTo(size_t to) {
  Lines lines = here();
  const size_t end = std::min(to, input.size());  // past the end there are no newlines
  for (size_t i = pos; i < end; i++) {
    if (input[i] == '\n') lines.newline(i);
  }
  moveTo(to, lines);
}

// A token from the recorded start to the last byte read; EOF ends where it starts. The literal
// is copied once, straight into the token.
Token Lexer::newToken(TokenType tokType, std::string_view literal) const {
  return Token{tokType, std::string(literal), span(tokType)};
}

// The same, for a literal that had to be built; it is moved into the token.
Token Lexer::newToken(TokenType tokType, std::string&& literal) const {
  return Token{tokType, std::move(literal), span(tokType)};
}

token::Position Lexer::span(TokenType tokType) const {
  if (tokType == token::EOF_) return token::Position{startLine, startCol, line, col};
  return token::Position{startLine, startCol, prevLine, prevCol};
}

// The current byte as an ILLEGAL token. It reads nothing, so the next call meets the same byte.
Token Lexer::illegalToken() {
  tokenBegins();
  // The byte is taken as a code point and written in UTF-8.
  const auto b = static_cast<unsigned char>(ch);
  std::string literal;
  if (b < 0x80) {
    literal.push_back(ch);
  } else {
    literal.push_back(static_cast<char>(0xC0 | (b >> 6)));
    literal.push_back(static_cast<char>(0x80 | (b & 0x3F)));
  }
  return newToken(token::ILLEGAL, std::move(literal));
}

Token Lexer::NextToken() {
  for (;;) {
    if (!isHTML) skipWhitespace();
    if (ch == 0) {
      tokenBegins();
      return newToken(token::EOF_, std::string_view());
    }
    if (ch == '{' && peekChar() == '{') {
      if (byteAt(pos + 2) != '-' || byteAt(pos + 3) != '-')
        return bracesToken(token::LBRACES, "{{");
      // A comment yields no token, so none is built: skip it and start again after it.
      moveOnLine(pos + 2);
      skipComment();
      continue;
    }
    if (ch == '}' && peekChar() == '}' && countCurlyBraces == 0) {
      return bracesToken(token::RBRACES, "}}");
    }
    if (!isHTML) return embeddedCodeToken();
    if (ch == '@') {
      const size_t shortest = pos == directiveAt ? directiveAtLength : directiveLength();
      if (shortest != 0 && prevChar() != '\\') return directiveToken(shortest);
    }
    return htmlToken();
  }
}

// "{{" enters code mode, "}}" leaves it.
Token Lexer::bracesToken(TokenType tok, std::string_view literal) {
  isHTML = tok != token::LBRACES;
  tokenBegins();
  moveOnLine(pos + 2);
  return newToken(tok, literal);
}

void Lexer::skipWhitespace() {
  while (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') readChar();
}

// Starts at the first "-" of "{{--". A pair of dashes with "}" one or two bytes after it ends
// the comment, and the two bytes after the pair are consumed whatever they are. The scan runs
// ahead on its own index, and the lexer moves over the whole comment once.
void Lexer::skipComment() {
  size_t at = pos;
  while (byteAt(at) != 0) {
    if (byteAt(at) == '-' && byteAt(at + 1) == '-') {
      at += 2;
      if (byteAt(at) == '}' || byteAt(at + 1) == '}') break;
      // The byte after the pair may begin the next pair.
      continue;
    }
    at++;
  }
  isHTML = true;
  advanceTo(at + 2);
}

std::pair<bool, bool> Lexer::areBracesToken() const {
  const bool braces = ch == '{' && peekChar() == '{';
  const bool escaped = braces && prevChar() == '\\';
  return {braces && !escaped, escaped};
}

// HTML text up to the end, an unescaped "{{" or an unescaped directive. An escaping backslash is
// dropped from the text but stays inside the token's span. Called in HTML mode only.
Token Lexer::htmlToken() {
  tokenBegins();
  const size_t start = pos;
  // The text is the input from `start` as it stands until an escape drops a backslash; from then
  // on `text` holds what comes before `verbatimFrom`, and the input from there follows.
  std::string text;
  size_t verbatimFrom = start;
  bool dropped = false;
  while (ch != 0) {
    if (ch == '@' || ch == '{') {
      const size_t shortest = directiveLength();
      const bool isDirectory = shortest != 0 && prevChar() != '\\';
      const bool escapedDirectory = shortest != 0 && !isDirectory;
      const auto [areBraces, escapedBraces] = areBracesToken();
      if (isDirectory) {
        directiveAt = pos;
        directiveAtLength = shortest;
        break;
      }
      if (areBraces) break;
      // The backslash is the byte before; it is not in this token when a comment consumed it.
      if ((escapedDirectory || escapedBraces) && pos > start) {
        text.append(input.substr(verbatimFrom, pos - 1 - verbatimFrom));
        verbatimFrom = pos;
        dropped = true;
      }
      readChar();
      continue;
    }
    skipPlainText();
  }
  if (!dropped) return newToken(token::HTML, input.substr(start, pos - start));
  text.append(input.substr(verbatimFrom, pos - verbatimFrom));
  return newToken(token::HTML, std::move(text));
}

// Moves over plain text, newlines included, to the next "@", "{", byte 0 or the end. The
// current byte is none of those.
void Lexer::skipPlainText() {
  Lines lines = here();
  size_t at = findHTMLStop(input, pos);
  while (at < input.size() && input[at] == '\n') {
    lines.newline(at);
    at = findHTMLStop(input, at + 1);
  }
  moveTo(at, lines);
}

}  // namespace morvella::lexer
