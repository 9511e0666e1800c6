#include "library/lexer/lexer.h"

#include <array>

namespace morvella::lexer {

using token::Token;
using token::TokenType;

Lexer::Lexer(std::string_view input) : input(input) { readChar(); }

// Moves on by one byte. Reads past the end give 0 and still move the column on.
void Lexer::readChar() {
  prevLine = line;
  ch = readPos < input.size() ? input[readPos] : 0;
  pos = readPos;
  readPos++;
  if (pos > 0) {
    prevCol = col;
    col++;
  }
  if (shouldResetCol) {
    shouldResetCol = false;
    col = 0;
    line++;
  }
  shouldResetCol = ch == '\n';
}

// The byte after the current one, without moving.
char Lexer::peekChar() const { return readPos < input.size() ? input[readPos] : 0; }

// The byte before the current one, without moving.
char Lexer::prevChar() const { return pos >= 1 && pos - 1 < input.size() ? input[pos - 1] : 0; }

// Marks the current byte as the first of the token being built.
void Lexer::tokenBegins() {
  startCol = col;
  startLine = line;
}

// A token from the recorded start to the last byte read; EOF ends where it starts.
Token Lexer::newToken(TokenType tokType, std::string literal) const {
  token::Position p{startLine, startCol, prevLine, prevCol};
  if (tokType == token::EOF_) {
    p.EndLine = line;
    p.EndCol = col;
  }
  return Token{tokType, std::move(literal), p};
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
      return newToken(token::EOF_, "");
    }
    if (ch == '{' && peekChar() == '{') {
      Token tok = bracesToken(token::LBRACES, "{{");
      if (ch == '-' && peekChar() == '-') {
        // A comment yields no token: start again after it.
        skipComment();
        continue;
      }
      return tok;
    }
    if (ch == '}' && peekChar() == '}' && countCurlyBraces == 0) {
      return bracesToken(token::RBRACES, "}}");
    }
    if (!isHTML) return embeddedCodeToken();
    if (isDirectiveToken().first) return directiveToken();
    std::string html = readHTML();
    return newToken(token::HTML, std::move(html));
  }
}

// "{{" enters code mode, "}}" leaves it.
Token Lexer::bracesToken(TokenType tok, std::string_view literal) {
  isHTML = tok != token::LBRACES;
  tokenBegins();
  readChar();
  readChar();
  return newToken(tok, std::string(literal));
}

void Lexer::skipWhitespace() {
  while (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') readChar();
}

// Starts at the first "-" of "{{--". A pair of dashes with "}" one or two bytes after it ends
// the comment, and the two bytes after the pair are consumed whatever they are.
void Lexer::skipComment() {
  while (ch != 0) {
    if (ch == '-' && peekChar() == '-') {
      readChar();
      readChar();
      if (ch == '}' || peekChar() == '}') break;
      // The byte after the pair may begin the next pair.
      continue;
    }
    readChar();
  }
  isHTML = true;
  readChar();
  readChar();
}

std::pair<bool, bool> Lexer::areBracesToken() const {
  const bool braces = ch == '{' && peekChar() == '{';
  const bool escaped = braces && prevChar() == '\\';
  return {braces && !escaped, escaped};
}

namespace {

// Bytes where readHTML leaves its fast run: "@" and "{" may end the run or be escaped, 0 ends
// it, and a newline moves the line on.
constexpr std::array<bool, 256> htmlRunStops = [] {
  std::array<bool, 256> stops{};
  for (char c : {'@', '{', '\0', '\n'}) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}();

}  // namespace

// Gathers HTML text up to the end, an unescaped "{{" or an unescaped directive. An escaping
// backslash is dropped from the text but stays inside the token's span.
std::string Lexer::readHTML() {
  tokenBegins();
  std::string out;
  while (isHTML && ch != 0) {
    if (ch == '@' || ch == '{') {
      const auto [isDirectory, escapedDirectory] = isDirectiveToken();
      const auto [areBraces, escapedBraces] = areBracesToken();
      if (areBraces || isDirectory) break;
      // The backslash was gathered just before; it can be missing when a comment consumed it.
      if ((escapedDirectory || escapedBraces) && !out.empty()) out.pop_back();
      out.push_back(ch);
      readChar();
      continue;
    }
    // Every other byte is plain text: take the run up to the next byte that may matter at once.
    size_t stop = pos + 1;
    while (stop < input.size() && !htmlRunStops[static_cast<unsigned char>(input[stop])]) stop++;
    out.append(input.substr(pos, stop - pos));
    readRunTo(stop);
  }
  return out;
}

// Moves to byte `stop` exactly as readChar would, one byte at a time. The bytes after the current
// one and before `stop` hold no newline.
void Lexer::readRunTo(size_t stop) {
  readChar();
  if (pos == stop) return;
  // No newline in between, so each further read only moves the column on.
  const uint64_t n = stop - pos;
  prevLine = line;
  prevCol = col + n - 1;
  col += n;
  pos = stop;
  readPos = stop + 1;
  ch = stop < input.size() ? input[stop] : 0;
  shouldResetCol = ch == '\n';
}

}  // namespace morvella::lexer
