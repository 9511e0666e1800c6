#include "library/lexer/lexer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "library/lexer/scan.h"
#include "library/lexer/utils.h"

namespace morvella::lexer {

using token::Token;
using token::TokenType;

namespace {

// Every byte taken as a code point and written in UTF-8, for the literals of ILLEGAL tokens: a
// byte of 0x80 or more gives two bytes, which are not in the source.
struct Utf8 {
  std::array<char, 2> bytes;
  size_t size;
};

constexpr std::array<Utf8, 256> utf8OfByte = [] {
  std::array<Utf8, 256> table{};
  for (unsigned b = 0; b < 256; b++) {
    if (b < 0x80) {
      table[b] = {{static_cast<char>(b), 0}, 1};
    } else {
      table[b] = {{static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))}, 2};
    }
  }
  return table;
}();

}  // namespace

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
    // The byte before is the newline that ended the line before; rare, so its column is found
    // only here.
    prevLine = line - 1;
    prevCol = to - 1 - lineStartOf(to - 1);
  } else {
    prevLine = line;
    prevCol = col - 1;
  }
}

// Moves to byte `to`, after the current one, counting the newlines on the way.
void Lexer::advanceTo(size_t to) {
  // A column counts the bytes since the line began, also past the end.
  Lines lines{line, pos - col};
  const char* const data = input.data();
  const size_t end = std::min(to, input.size());  // past the end there are no newlines
  for (size_t at = pos; at < end; at++) {
    const void* found = std::memchr(data + at, '\n', end - at);
    if (found == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(found) - data);
    lines.line++;
    lines.lineStart = at + 1;
  }
  moveTo(to, lines);
}

// Index of the first byte of the line that holds byte `i`.
size_t Lexer::lineStartOf(size_t i) const {
  if (i == 0) return 0;
  const size_t newline = input.rfind('\n', i - 1);
  return newline == std::string_view::npos ? 0 : newline + 1;
}

// Keeps a literal that differs from the source bytes for as long as the lexer lives.
std::string_view Lexer::keep(std::string&& literal) {
  builtLiterals.push_front(std::move(literal));
  return builtLiterals.front();
}

// The current byte as an ILLEGAL token. It reads nothing, so the next call meets the same byte.
Token Lexer::illegalToken() {
  tokenBegins();
  const Utf8& literal = utf8OfByte[static_cast<unsigned char>(ch)];
  return newToken(token::ILLEGAL, std::string_view(literal.bytes.data(), literal.size));
}

// The directive whose name begins at the current byte, or ILLEGAL.
token::Directive Lexer::directiveHere() const {
  if (ch != '@') return {"", token::ILLEGAL};
  return token::DirectiveAt(input.substr(pos));
}

Token Lexer::NextToken() {
  if (!isHTML && isCodeSpace(ch)) skipWhitespace();
  // A comment yields no token: skip it, and any that follow it, and go on in HTML mode.
  while (atComment()) {
    moveOnLine(pos + 2);
    skipComment();
  }
  return isHTML ? htmlModeToken() : codeModeToken();
}

// In HTML mode "{{" and "}}" are tokens of their own; otherwise a directive or a run of text.
Token Lexer::htmlModeToken() {
  switch (ch) {
    case 0:
      tokenBegins();
      return newToken(token::EOF_, std::string_view());
    case '{':
      if (peekChar() == '{') return bracesToken(token::LBRACES, "{{");
      break;
    case '}':
      if (peekChar() == '}' && countCurlyBraces == 0) return bracesToken(token::RBRACES, "}}");
      break;
    case '@':
      if (prevChar() == '\\') break;
      if (const token::Directive dir = directiveHere(); dir.Type != token::ILLEGAL) {
        return directiveToken(dir);
      }
      break;
    default:
      break;
  }
  return htmlToken();
}

// "{{" enters code mode, "}}" leaves it.
Token Lexer::bracesToken(TokenType tok, std::string_view literal) {
  isHTML = tok != token::LBRACES;
  tokenBegins();
  moveOnLine(pos + 2);
  return newToken(tok, literal);
}

// Whitespace in code is mostly a space or two on one line: the run is found ahead, and the lines
// are counted only when it holds a newline. The current byte is whitespace.
void Lexer::skipWhitespace() {
  bool newline = ch == '\n';
  size_t end = pos + 1;
  for (; isCodeSpace(byteAt(end)); end++) newline = newline || byteAt(end) == '\n';
  if (newline) {
    advanceTo(end);
  } else {
    moveOnLine(end);
  }
}

bool Lexer::atComment() const {
  return ch == '{' && peekChar() == '{' && byteAt(pos + 2) == '-' && byteAt(pos + 3) == '-';
}

// Starts at the first "-" of "{{--". A pair of dashes with "}" one or two bytes after it ends
// the comment, and the two bytes after the pair are consumed whatever they are. The scan runs
// ahead from dash to dash, and the lexer moves over the whole comment once.
void Lexer::skipComment() {
  size_t at = pos;
  for (;;) {
    at = commentStop(at);
    if (byteAt(at) != '-') break;  // the end, or a byte 0
    if (byteAt(at + 1) != '-') {
      at++;
      continue;
    }
    at += 2;
    if (byteAt(at) == '}' || byteAt(at + 1) == '}') break;
    // The byte after the pair may begin the next pair.
  }
  isHTML = true;
  advanceTo(at + 2);
}

// The next "-" or byte 0 from `at` on, or the end: the only bytes where a comment may end.
size_t Lexer::commentStop(size_t at) const {
  const size_t dash = std::min(input.find('-', at), input.size());
  const void* nul = std::memchr(input.data() + at, 0, dash - at);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - input.data()) : dash;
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
    if (ch != '@' && ch != '{') {
      skipPlainText();
      continue;
    }
    const bool opens = ch == '{' ? peekChar() == '{' : directiveHere().Type != token::ILLEGAL;
    if (opens && prevChar() != '\\') break;
    // The backslash is the byte before; it is not in this token when a comment consumed it.
    if (opens && pos > start) {
      text.append(input.substr(verbatimFrom, pos - 1 - verbatimFrom));
      verbatimFrom = pos;
      dropped = true;
    }
    readChar();
  }
  if (!dropped) return newToken(token::HTML, input.substr(start, pos - start));
  text.append(input.substr(verbatimFrom, pos - verbatimFrom));
  return newToken(token::HTML, keep(std::move(text)));
}

// Moves over plain text, newlines included, to the next "@", "{", byte 0 or the end. The
// current byte is none of those.
void Lexer::skipPlainText() {
  const HTMLStop stop = findHTMLStop(input, pos);
  if (stop.newlines == 0) {
    moveOnLine(stop.at);
  } else {
    moveTo(stop.at, Lines{line + stop.newlines, stop.lastNewline + 1});
  }
}

}  // namespace morvella::lexer
