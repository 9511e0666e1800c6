// The lexer scans runs of bytes ahead and moves over them at once, so its rules cannot be read off
// one byte at a time. ByteWalk, in tests/library/lexer/html_run_test.cpp, is a lexer that reads
// byte by byte and keeps every place as it goes; the tests hold this one to it token by token,
// state included, and fuzz/fuzz_lexer.cpp holds NextTokenReaching to NextToken.

#include "library/lexer/lexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "library/kernels/html_text.h"
#include "library/kernels/newlines.h"
#include "library/lexer/tables.h"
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
    : input(input), endsOnStop(!input.empty() && !isPlainCode(input.back())) {}

Lexer::Lexer(std::string_view input, const Resume& from) : Lexer(input) {
  pos = from.at;
  line = from.line;
  lineStart = from.lineStart;
  isHTML = from.mode.isHTML;
  isDirective = from.mode.isDirective;
  countDirectiveParentheses = from.mode.countDirectiveParentheses;
  countCurlyBraces = from.mode.countCurlyBraces;
  origin = std::min(from.at, input.size());
}

// Reading and moving. Every rule below reads through these and moves only through step, moveTo
// and advanceTo; the line and line start change only in passNewlines.

// The byte at index `i`, or 0 past the end.
char Lexer::byteAt(size_t i) const { return i < input.size() ? input[i] : 0; }

// `count` bytes from index `at`, where the caller knows that they lie within the input: no check.
std::string_view Lexer::bytes(size_t at, size_t count) const {
  return std::string_view(input.data() + at, count);
}

// The current byte; 0 at or past the end.
char Lexer::current() const { return byteAt(pos); }

// The byte after the current one, without moving.
char Lexer::peekChar() const { return byteAt(pos + 1); }

// The byte before the current one, without moving. Only asked at a byte of the input, so the one
// before it is one too.
char Lexer::prevChar() const { return pos >= 1 ? input[pos - 1] : 0; }

// Bytes since the current line began, also past the end.
uint64_t Lexer::col() const { return pos - lineStart; }

// Moves over the current byte, which may be a newline.
void Lexer::step() {
  if (current() == '\n') passNewlines(1, pos);
  pos++;
}

// Moves to byte `to`, where the newlines from the current byte up to `to` are none (the common
// case of a token) or have been passed already by the scan that found `to`.
void Lexer::moveTo(size_t to) { pos = to; }

// Moves to byte `to`, after the current one, counting the newlines on the way.
void Lexer::advanceTo(size_t to) {
  // Past the end there are no newlines.
  const kernels::Newlines passed = kernels::countNewlines(input, pos, std::min(to, input.size()));
  passNewlines(passed.count, passed.last);
  pos = to;
}

// Counts `count` newlines passed, the last of them at index `lastNewline`: the current line begins
// after it.
void Lexer::passNewlines(uint64_t count, size_t lastNewline) {
  if (count == 0) return;
  line += count;
  lineStart = lastNewline + 1;
}

// Index of the first byte of the line that holds byte `i`.
size_t Lexer::lineStartOf(size_t i) const {
  if (i == 0) return 0;
  const size_t newline = input.rfind('\n', i - 1);
  return newline == std::string_view::npos ? 0 : newline + 1;
}

// The first byte from index `at` on that `stays` rejects, or the end. Names and plain code are
// scanned so; when the text's last byte is neither, it stops the scan, which then needs no check
// for the end.
template <class Stays>
size_t Lexer::scanWhile(size_t at, Stays stays) const {
  if (endsOnStop) {
    while (stays(input[at])) at++;
  } else {
    while (at < input.size() && stays(input[at])) at++;
  }
  return at;
}

// The mode. In HTML mode the lexer gathers text and looks for "{{", "}}" and directives; in code
// mode it cuts expressions and argument lists into tokens. Beside the mode it keeps whether a
// directive's argument list is open, with the depth of its parentheses, and the depth of single
// braces in code. These four change here only, on these events:
//
//   "{{"                 code mode: an expression begins.
//   "}}"                 HTML mode: the expression ends. It counts as "}}" only while no single
//                        brace is open; an open argument list stays open.
//   end of a comment     HTML mode, from either mode: a comment ends in text.
//   a directive          with an argument list (every directive but those in
//                        tokensWithoutParens, and "@slot" only when "(" follows at once): code
//                        mode, and the list is open. Without one: HTML mode, and no list is open.
//   "(" in a list        one parenthesis deeper; outside a list parentheses are not counted.
//   ")" in a list        one shallower; the ")" that brings the depth to zero closes the list and
//                        returns to HTML mode. A new directive does not reset the depth: after a
//                        surplus ")" it starts below zero, and the next list closes elsewhere.
//   "{" and "}" in code  one single brace deeper or shallower; the depth may go below zero, and
//                        then "}}" stays code until as many "{" have come.
//
// The tests pin each: Lexer.BracesAndParentheses and Lexer.Directives in
// tests/library/lexer/lexer_test.cpp, and ByteWalk's own bookkeeping over random texts.
void Lexer::changeMode(ModeEvent event) {
  switch (event) {
    case ModeEvent::LeftBraces:
      isHTML = false;
      return;
    case ModeEvent::RightBraces:
    case ModeEvent::CommentEnd:
      isHTML = true;
      return;
    case ModeEvent::DirectiveWithArguments:
      isHTML = false;
      isDirective = true;
      return;
    case ModeEvent::DirectiveAlone:
      isHTML = true;
      isDirective = false;
      return;
    case ModeEvent::LeftParen:
      if (isDirective) countDirectiveParentheses++;
      return;
    case ModeEvent::RightParen:
      if (isDirective && --countDirectiveParentheses == 0) {
        isHTML = true;
        isDirective = false;
      }
      return;
    case ModeEvent::LeftBrace:
      countCurlyBraces++;
      return;
    case ModeEvent::RightBrace:
      countCurlyBraces--;
      return;
  }
}

// Building tokens. A token's span runs from its Start to the byte before the current one, where
// the reads for it stopped; only EOF, which reads nothing, ends where it starts.

// The current byte as the first of a token whose span is found when it is built.
Lexer::Start Lexer::tokenStart() const { return {pos, line, lineStart}; }

// Where the byte before the current one lies: the end of a token that has just been read.
Lexer::Place Lexer::prevPlace() const {
  if (pos > lineStart) return {line, pos - 1 - lineStart};
  if (pos == 0) return {0, 0};
  // That byte is the newline that ended the line before; rare, so its line is found only here.
  return {line - 1, pos - 1 - lineStartOf(pos - 1)};
}

// A token from `s` to the byte before the current one.
Token Lexer::newToken(TokenType tokType, std::string_view literal, const Start& s) const {
  const Place end = prevPlace();
  return Token{tokType, literal, token::Position{s.line, s.at - s.lineStart, end.line, end.col}};
}

// A token of the bytes from the current one up to `to`, on one line, moving there: names,
// numbers, operators, punctuation, braces and directives, which hold no newline.
Token Lexer::tokenTo(TokenType tokType, size_t to) {
  const Start s = tokenStart();
  moveTo(to);
  return newToken(tokType, bytes(s.at, to - s.at), s);
}

// EOF starts and ends where the reads stopped.
Token Lexer::eofToken() const {
  return Token{token::EOF_, std::string_view(), token::Position{line, col(), line, col()}};
}

// The current byte as an ILLEGAL token, which ends where the byte before it does. It reads
// nothing, so the next call meets the same byte.
Token Lexer::illegalToken() const {
  const Utf8& literal = utf8OfByte[static_cast<unsigned char>(current())];
  return newToken(token::ILLEGAL, std::string_view(literal.bytes.data(), literal.size),
                  tokenStart());
}

// Where the next kept literal begins; the buffer is allocated when the first one is kept.
size_t Lexer::keepFrom() {
  if (!built) built = std::make_unique_for_overwrite<char[]>(input.size() - origin);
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

// The token loop. The rules are inlined into NextToken, so that a caller's loop costs one call
// per token.

[[gnu::flatten]] Token Lexer::NextToken() {
  if (!isHTML && isCodeSpace(current())) skipWhitespace();
  // A comment comes next in either mode; it begins with "{{", so the rules for "{" look for it.
  return isHTML ? htmlModeToken() : codeModeToken();
}

// In HTML mode "{{" and "}}" are tokens of their own; otherwise a directive or a run of text.
Token Lexer::htmlModeToken() {
  switch (current()) {
    case 0:
      return eofToken();
    case '{':
      if (peekChar() == '{') return atComment() ? afterComments() : bracesToken(token::LBRACES);
      break;
    case '}':
      if (peekChar() == '}' && countCurlyBraces == 0) return bracesToken(token::RBRACES);
      break;
    case '@':
      if (prevChar() == '\\') break;
      if (const token::Directive& dir = directiveAt(pos); dir.Type != token::ILLEGAL) {
        return directiveToken(dir);
      }
      break;
    default:
      break;
  }
  return htmlToken();
}

// "{{" or "}}", which change the mode.
Token Lexer::bracesToken(TokenType tok) {
  changeMode(tok == token::LBRACES ? ModeEvent::LeftBraces : ModeEvent::RightBraces);
  return tokenTo(tok, pos + 2);
}

// Whitespace in code is mostly a space or two on one line. The current byte is whitespace.
void Lexer::skipWhitespace() {
  size_t at = pos;
  char c = input[at];  // within the input: it is whitespace
  do {
    if (c == '\n') passNewlines(1, at);
    c = byteAt(++at);
  } while (isCodeSpace(c));
  moveTo(at);
}

// Comments.

// "{{--" at the current byte begins a comment, in either mode.
bool Lexer::atComment() const {
  return current() == '{' && peekChar() == '{' && byteAt(pos + 2) == '-' && byteAt(pos + 3) == '-';
}

// A comment yields no token: skip it, and any that follow it, and go on in HTML mode. The current
// byte begins "{{--".
Token Lexer::afterComments() {
  do {
    moveTo(pos + 2);
    skipComment();
  } while (atComment());
  return htmlModeToken();
}

// Starts at the first "-" of "{{--". A pair of dashes with "}" one or two bytes after it ends
// the comment, the opening pair too, and the two bytes after the pair are consumed whatever they
// are: "--}}", but also "--x}" and "---}", and "{{--}}". A byte 0 ends it as such a pair does, with
// the byte after it consumed too; an unclosed comment reads two bytes past the end. The rows
// "closed by ..." and "unclosed ..." of Lexer.HTMLAndComments and "inside a comment is stepped
// over" of Lexer.NulByte (tests/library/lexer/lexer_test.cpp) pin these rules, and ByteWalk's
// comment() states them byte by byte. The scan runs ahead from dash to dash, and the lexer moves
// over the whole comment once.
void Lexer::skipComment() {
  size_t at = pos + 2;  // past the opening pair, checked here without a search for it
  while (byteAt(at) != '}' && byteAt(at + 1) != '}') {
    at = commentStop(at);
    while (byteAt(at) == '-' && byteAt(at + 1) != '-') at = commentStop(at + 1);
    if (byteAt(at) != '-') break;  // the end, or a byte 0
    at += 2;                       // the byte after the pair may begin the next pair
  }
  changeMode(ModeEvent::CommentEnd);
  advanceTo(at + 2);
}

// The next "-" or byte 0 from `at` on, or the end: the only bytes where a comment may end.
size_t Lexer::commentStop(size_t at) const {
  const size_t dash = std::min(input.find('-', at), input.size());
  const void* nul = std::memchr(input.data() + at, 0, dash - at);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - input.data()) : dash;
}

// HTML text.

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
    moveTo(pos + 1);  // an "@" or "{"
  } while (toNextOpening() && prevChar() == '\\');
  keepMore(bytes(verbatimFrom, pos - verbatimFrom));
  return newToken(token::HTML, keptSince(from), s);
}

// Moves over HTML text to its end or to the next "{{" or directive, escaped or not, and tells
// whether it stopped at one.
bool Lexer::toNextOpening() {
  for (;;) {
    skipPlainText();
    const char c = current();
    if (c == 0) return false;
    if (opensAt(c)) return true;
    moveTo(pos + 1);  // an "@" or "{"
  }
}

// Whether the current byte `c`, an "@" or "{", begins "{{" or a directive.
bool Lexer::opensAt(char c) {
  if (c == '{') return peekChar() == '{';
  return directiveAt(pos).Type != token::ILLEGAL;
}

// Moves over plain text, newlines included, to the next "@", "{", byte 0 or the end.
void Lexer::skipPlainText() {
  const kernels::HTMLStop stop = kernels::findHTMLStop(input, pos);
  passNewlines(stop.newlines.count, stop.newlines.last);
  moveTo(stop.at);
}

// The directive whose name begins at the "@" at index `at`, or one of type ILLEGAL. An HTML token
// that stops at a directive has looked it up, and the directive's own token asks next: the last
// answer is kept for it.
const token::Directive& Lexer::directiveAt(size_t at) {
  if (directiveAhead.at != at) {
    directiveAhead.at = at;
    directiveAhead.dir = token::DirectiveAt(bytes(at, input.size() - at));
  }
  return directiveAhead.dir;
}

// The directive token for `dir`, whose name begins at the current "@". The name is the shortest
// one there, or the longer of "@else"/"@elseif", "@break"/"@breakIf" and "@continue"/"@continueIf"
// when its "if" follows; token::DirectiveAt gives exactly that. The token also sets the mode for
// what follows: code mode for the argument list, or HTML mode for a directive that takes none.
Token Lexer::directiveToken(const token::Directive& dir) {
  const Token tok = tokenTo(dir.Type, pos + dir.Text.size());  // a name is letters only
  const bool hasOptionalParens = contains(tokensWithOptionalParens, dir.Type) && current() == '(';
  const bool hasNoParens = contains(tokensWithoutParens, dir.Type);
  changeMode(hasOptionalParens || !hasNoParens ? ModeEvent::DirectiveWithArguments
                                               : ModeEvent::DirectiveAlone);
  return tok;
}

// Embedded code.

// One token per call in code mode, after NextToken has skipped the whitespace. "{{" and a "}}"
// that closes the expression are tokens of their own here too, and "{{--" begins a comment.
Token Lexer::codeModeToken() {
  const char c = current();
  switch (codeStart(c)) {
    case CodeStart::End:
      return eofToken();
    case CodeStart::Simple:
      return tokenTo(lookupSimpleToken(c), pos + 1);
    case CodeStart::LeftBrace:
      if (peekChar() == '{') return atComment() ? afterComments() : bracesToken(token::LBRACES);
      changeMode(ModeEvent::LeftBrace);
      return tokenTo(token::LBRACE, pos + 1);
    case CodeStart::RightBrace:
      if (peekChar() == '}' && countCurlyBraces == 0) return bracesToken(token::RBRACES);
      changeMode(ModeEvent::RightBrace);
      return tokenTo(token::RBRACE, pos + 1);
    case CodeStart::LeftParen:
    case CodeStart::RightParen:
      return parenthesisToken(c);
    case CodeStart::Quote:
      return stringToken();
    case CodeStart::Operator:
      return operatorToken(c);
    case CodeStart::Identifier:
      return identifierToken();
    case CodeStart::Number:
      return numberToken();
    case CodeStart::Illegal:
      break;
  }
  return illegalToken();
}

// A parenthesis `c` may close a directive's argument list.
void Lexer::countParenthesis(char c) {
  changeMode(c == '(' ? ModeEvent::LeftParen : ModeEvent::RightParen);
}

Token Lexer::parenthesisToken(char c) {
  countParenthesis(c);
  return tokenTo(c == '(' ? token::LPAREN : token::RPAREN, pos + 1);
}

// A two-byte operator takes the next byte only; a longer run is cut from the left.
Token Lexer::operatorToken(char c) {
  const char next = peekChar();
  const auto pick = [this, next](char second, TokenType two, TokenType one) {
    return next == second ? tokenTo(two, pos + 2) : tokenTo(one, pos + 1);
  };
  switch (c) {
    case '<':
      return pick('=', token::LTHAN_EQ, token::LTHAN);
    case '>':
      return pick('=', token::GTHAN_EQ, token::GTHAN);
    case '!':
      return pick('=', token::NOT_EQ, token::NOT);
    case '-':
      return pick('-', token::DEC, token::SUB);
    case '+':
      return pick('+', token::INC, token::ADD);
    default:  // "="
      return pick('=', token::EQ, token::ASSIGN);
  }
}

// Letters, digits and "_", found ahead of the move; the first byte is a letter or "_".
Token Lexer::identifierToken() {
  const size_t end = scanWhile(pos + 1, isIdentifierByte);
  return tokenTo(token::LookupIdent(bytes(pos, end - pos)), end);
}

// Digits, with every "." that a digit follows; no sign or exponent. The first byte is a digit.
Token Lexer::numberToken() {
  bool isInt = true;
  size_t end = pos + 1;
  for (;; end++) {
    if (isNumber(byteAt(end))) continue;
    if (byteAt(end) != '.' || !isNumber(byteAt(end + 1))) break;
    isInt = false;
  }
  return tokenTo(isInt ? token::INT : token::FLOAT, end);
}

// A quote closes the string unless a backslash stands right before it. Only the escape of the
// string's own quote is undone, and only then is the literal built apart from the input. An
// unclosed string runs to the end, or to a byte 0, and the read past its closing quote happens
// all the same. The scan runs ahead; the lexer moves once.
Token Lexer::stringToken() {
  const Start s = tokenStart();
  const char quote = current();
  const size_t start = pos + 1;
  if (byteAt(start) == quote) {
    moveTo(start + 1);
    return newToken(token::STR, std::string_view(), s);
  }
  size_t end = start;  // the closing quote, or the byte 0 or end that stopped the scan
  for (;;) {
    const char prev = byteAt(end);
    if (prev == 0) break;
    end++;
    if (byteAt(end) == quote && prev != '\\') break;
  }
  const std::string_view raw = input.substr(start, end - start);
  advanceTo(end + 1);

  const char escape[] = {'\\', quote};
  if (raw.find(std::string_view(escape, 2)) == std::string_view::npos) {
    return newToken(token::STR, raw, s);
  }
  std::string literal;
  literal.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == quote) continue;
    literal.push_back(raw[i]);
  }
  return newToken(token::STR, keep(literal), s);
}

// The hover's scan.

// A hover needs the token at one place, and the tokens before its line matter only for the state
// that they leave behind; plain code among them, most of a template's code, is passed over a byte
// at a time rather than turned into tokens. The token rules are inlined into this one loop, which
// runs for most of a hover's time. LexerRuns.NextTokenReachingMatchesWholeScan
// (tests/library/lexer/html_run_test.cpp) and fuzz/fuzz_lexer.cpp hold it to a scan with
// NextToken from the start, from every line, state included.
[[gnu::flatten]] Token Lexer::NextTokenReaching(uint64_t target) {
  for (;;) {
    if (!isHTML && line < target) skipPlainCode(target);
    const Token tok = NextToken();
    if (EndsScan(tok) || tok.Pos.EndLine >= target) return tok;
  }
}

// Moves over plain code on the lines before `target`: to the next byte that begins a token of
// another kind, to the start of line `target`, or past the ")" that ends a directive's argument
// list. Each is a place between tokens, or inside whitespace, where NextToken goes on as if it had
// returned every token before it.
void Lexer::skipPlainCode(uint64_t target) {
  size_t at = pos;
  while (line < target && at < input.size()) {
    at = scanWhile(at, isPlainCode);
    if (at == input.size()) break;
    const PlainCode kind = plainCode(input[at]);
    if (kind == PlainCode::Newline) {
      passNewlines(1, at++);
    } else if (kind == PlainCode::Parenthesis) {
      countParenthesis(input[at++]);
      if (isHTML) break;
    } else {
      break;
    }
  }
  moveTo(at);
}

}  // namespace morvella::lexer
