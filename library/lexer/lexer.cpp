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

Lexer::Lexer(std::string_view input)
    : input(input), lastIsNoNameByte(!input.empty() && !isIdentifierByte(input.back())) {}

// Moves to byte `to`, after the current one, counting the newlines on the way.
void Lexer::advanceTo(size_t to) {
  const char* const data = input.data();
  const size_t end = std::min(to, input.size());  // past the end there are no newlines
  for (size_t at = pos; at < end; at++) {
    const void* found = std::memchr(data + at, '\n', end - at);
    if (found == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(found) - data);
    line++;
    lineStart = at + 1;
  }
  pos = to;
}

// A hover needs the token at one place, and the tokens before its line matter only for the state
// that they leave behind; plain code among them, most of a template's code, is passed over a byte
// at a time rather than turned into tokens. The token rules are inlined into this one loop, which
// runs for most of a hover's time.
[[gnu::flatten]] Token Lexer::NextTokenReaching(uint64_t target) {
  // Unless the text ends in plain code, its last byte stops the scans of plain bytes without a
  // range check.
  const bool endsPlain = !input.empty() && plainCode(input.back()) == PlainCode::Plain;
  for (;;) {
    if (!isHTML && line < target) skipPlainCode(target, endsPlain);
    const Token tok = NextToken();
    if (tok.Type == token::EOF_ || tok.Type == token::ILLEGAL || tok.Pos.EndLine >= target) {
      return tok;
    }
  }
}

// Moves over plain code on the lines before `target`: to the next byte that begins a token of
// another kind, to the start of line `target`, or past the ")" that ends a directive's argument
// list. Each is a place between tokens, or inside whitespace, where NextToken goes on as if it had
// returned every token before it.
inline void Lexer::skipPlainCode(uint64_t target, bool endsPlain) {
  const char* const data = input.data();
  const size_t size = input.size();
  size_t at = pos;
  while (line < target && at < size) {
    if (endsPlain) {
      while (at < size && plainCode(data[at]) == PlainCode::Plain) at++;
      if (at == size) break;
    } else {
      while (plainCode(data[at]) == PlainCode::Plain) at++;
    }
    const PlainCode kind = plainCode(data[at]);
    if (kind == PlainCode::Newline) {
      line++;
      lineStart = ++at;
    } else if (kind == PlainCode::Parenthesis) {
      countParenthesis(data[at++]);
      if (isHTML) break;
    } else {
      break;
    }
  }
  pos = at;
}

// Index of the first byte of the line that holds byte `i`.
size_t Lexer::lineStartOf(size_t i) const {
  if (i == 0) return 0;
  const size_t newline = input.rfind('\n', i - 1);
  return newline == std::string_view::npos ? 0 : newline + 1;
}

// A token whose last byte, the one before the current one, is a newline. Its line began after
// the newline before it in the token, if any.
Token Lexer::lineEndToken(TokenType tokType, std::string_view literal, const Start& s) const {
  const size_t last = pos - 1;
  const size_t newline = input.substr(s.at, last - s.at).rfind('\n');
  const size_t lastLineStart = newline == std::string_view::npos ? s.lineStart : s.at + newline + 1;
  return Token{tokType, literal,
               token::Position{s.line, s.at - s.lineStart, line - 1, last - lastLineStart}};
}

// Where the next kept literal begins; the buffer is allocated when the first one is kept.
size_t Lexer::keepFrom() {
  if (!built) built = std::make_unique_for_overwrite<char[]>(input.size());
  return builtSize;
}

// Adds bytes to the literal being kept.
void Lexer::keepMore(std::string_view bytes) {
  std::memcpy(built.get() + builtSize, bytes.data(), bytes.size());
  builtSize += bytes.size();
}

// The literal kept from `from` on, valid for as long as the lexer lives.
std::string_view Lexer::keptSince(size_t from) const {
  return std::string_view(built.get() + from, builtSize - from);
}

// Keeps a literal that differs from the source bytes for as long as the lexer lives.
std::string_view Lexer::keep(std::string_view literal) {
  const size_t from = keepFrom();
  keepMore(literal);
  return keptSince(from);
}

// The current byte as an ILLEGAL token, which ends where the byte before it does. It reads
// nothing, so the next call meets the same byte.
Token Lexer::illegalToken() const {
  const Utf8& literal = utf8OfByte[static_cast<unsigned char>(current())];
  const Place end = prevPlace();
  return Token{token::ILLEGAL, std::string_view(literal.bytes.data(), literal.size),
               token::Position{line, col(), end.line, end.col}};
}

// A comment yields no token: skip it, and any that follow it, and go on in HTML mode. The current
// byte begins "{{--".
Token Lexer::afterComments() {
  do {
    moveOnLine(pos + 2);
    skipComment();
  } while (atComment());
  return htmlModeToken();
}

// Starts at the first "-" of "{{--". A pair of dashes with "}" one or two bytes after it ends
// the comment, the opening pair too, and the two bytes after the pair are consumed whatever they
// are. The scan runs ahead from dash to dash, and the lexer moves over the whole comment once.
void Lexer::skipComment() {
  size_t at = pos + 2;  // past the opening pair, checked here without a search for it
  while (byteAt(at) != '}' && byteAt(at + 1) != '}') {
    at = commentStop(at);
    while (byteAt(at) == '-' && byteAt(at + 1) != '-') at = commentStop(at + 1);
    if (byteAt(at) != '-') break;  // the end, or a byte 0
    at += 2;                       // the byte after the pair may begin the next pair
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

// Moves over HTML text to its end or to the next "{{" or directive, escaped or not, and tells
// whether it stopped at one.
inline bool Lexer::toNextOpening() {
  for (;;) {
    skipPlainText();
    const char c = current();
    if (c == 0) return false;
    if (opensAt(c)) return true;
    pos++;  // an "@" or "{"
  }
}

// Whether the current byte `c`, an "@" or "{", begins "{{" or a directive. A directive is kept
// for the token that begins there.
inline bool Lexer::opensAt(char c) {
  if (c == '{') return peekChar() == '{';
  directiveAhead = token::DirectiveAt(bytes(pos, input.size() - pos));
  return directiveAhead.Type != token::ILLEGAL;
}

// Moves over plain text, newlines included, to the next "@", "{", byte 0 or the end.
inline void Lexer::skipPlainText() {
  const HTMLStop stop = findHTMLStop(input, pos);
  if (stop.newlines != 0) {
    line += stop.newlines;
    lineStart = stop.lastNewline + 1;
  }
  pos = stop.at;
}

// HTML text up to the end, an unescaped "{{" or an unescaped directive. Called in HTML mode
// only, by htmlModeToken, which has seen that the first byte opens nothing.
Token Lexer::htmlToken() {
  const Start s = tokenStart();
  step();
  if (toNextOpening() && prevChar() == '\\') return escapedHTMLToken(s);
  return newToken(token::HTML, bytes(s.at, pos - s.at), s);
}

// The rest of an HTML token that began at `s`, from an escaped "{{" or directive at the current
// byte on. An escaping backslash is dropped from the text but stays inside the token's span.
Token Lexer::escapedHTMLToken(const Start& s) {
  // The kept literal holds what comes before `verbatimFrom`, and the input from there follows.
  const size_t from = keepFrom();
  size_t verbatimFrom = s.at;
  do {
    keepMore(bytes(verbatimFrom, pos - 1 - verbatimFrom));
    verbatimFrom = pos;
    directiveAhead.Type = token::ILLEGAL;
    pos++;  // an "@" or "{"
  } while (toNextOpening() && prevChar() == '\\');
  keepMore(bytes(verbatimFrom, pos - verbatimFrom));
  return newToken(token::HTML, keptSince(from), s);
}

}  // namespace morvella::lexer
