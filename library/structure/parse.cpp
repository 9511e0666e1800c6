// The structure pass: one walk over the lexer's tokens with one stack of open elements and
// blocks. Nothing stops it: a closer that matches nothing is reported and passed over, and what is
// still open at the end is closed there. The rules it keeps, and the tables that pin each, are in
// tests/library/structure/structure_test.cpp.

#include <algorithm>
#include <cstring>
#include <optional>

#include "library/kernels/newlines.h"
#include "library/lexer/lexer.h"
#include "library/lexer/tables.h"
#include "library/lexer/utils.h"
#include "library/structure/html.h"
#include "library/structure/messages.h"
#include "library/structure/spelling.h"
#include "library/structure/structure.h"
#include "library/structure/tokens.h"
#include "library/token/token.h"

namespace morvella::structure {
namespace {

using token::TokenType;

// An end tag looks at most this many open elements and blocks deep for its start tag: HTML left
// unclosed (a long run of <p> without </p>) must not make every end tag walk all of them.
constexpr size_t searchDepth = 256;

constexpr uint32_t NoBranch = UINT32_MAX;
constexpr size_t None = SIZE_MAX;

constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The bytes of a word that an "@" inside it continues: so "bob@example.com" holds no directive.
constexpr bool isWordByte(char c) {
  return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

constexpr bool isDirectiveKind(TokenType t) { return t >= token::IF && t <= token::DUMP; }

// An open element or block.
struct Frame {
  bool isElement = false;
  bool seenElse = false;     // a block's @else has come
  uint32_t block = NoBlock;  // a block's index
  std::string_view name;     // an element's tag name
  Point start;               // an element's "<"
};

// An element left open inside a block's branch, which the branch's end closed. HTML such as
// `@if(a)<a href="x">@else<span>@end ... @if(a)</a>@else</span>@end` opens and closes an
// element in branches, so a later end tag of that name is taken for it, quietly. It belongs to
// the frame at index depth - 1 (the whole text at depth 0) and goes when that frame closes, or
// moves to the frame around when that frame is a block.
struct Orphan {
  std::string_view name;
  size_t depth;
};

// The argument list of the directive being read, as the lexer reads it.
struct List {
  bool active = false;
  bool opened = false;      // its "(" has come
  bool misspelled = false;  // the directive was glued to letters and warned about
  TokenType type = token::ILLEGAL;
  std::string_view written;  // the directive as written
  Range directive;
  uint32_t block = NoBlock;
  uint32_t branch = NoBranch;
  size_t nameBegin = 0;  // just past "("
  size_t firstComma = None;
  int nest = 0;  // brackets and braces open inside it
};

class Parser {
 public:
  explicit Parser(std::string_view text) : text(text), tokens(text), html(text) {}

  Structure Run();

 private:
  // Places.
  size_t skipped(size_t before, Point beforePoint, Point start, bool atEnd);
  Point endOfText(size_t from, Point at) const;

  // Tokens.
  void onToken(TokenType type, const Range& r, size_t begin, size_t end);
  void onHTML(size_t begin, size_t end, Point start);
  void onDirective(TokenType type, const Range& r, size_t begin, size_t end);
  // What a directive opened: a block or a branch.
  struct Opened {
    uint32_t block = NoBlock;
    uint32_t branch = NoBranch;
  };
  Opened apply(TokenType type, const Range& r, std::string_view written);
  void closeList(const Range& paren, size_t begin);
  std::string_view gluedWord(size_t begin, size_t end, Point p);
  void checkWord(size_t at, Point p);
  std::string_view almostDirective(size_t at, Point p);
  void finish();

  // Blocks.
  uint32_t addBlock(BlockKind kind, const Range& r, bool hasBody);
  void pushBlock(uint32_t block);
  uint32_t innermostBlock() const;
  uint32_t onBranch(TokenType type, const Range& r, std::string_view written);
  void onEnd(const Range& r);
  bool inLoop() const;
  void resolveComponent(std::string_view next);

  // Elements and the stack.
  void onEndTag(const HTMLEvent& ev);
  void popFrame(bool closedByEndTag);
  void popTo(size_t size);
  void report(const Range& where, Severity level, std::string message);
  Range directiveRange(uint32_t block) const;

  std::string_view text;
  Tokens tokens;
  HTMLScanner html;
  Structure out;
  std::vector<Frame> frames;
  std::vector<Orphan> orphans;
  // Blocks reported as never closed whose @end may still come after the element that closed
  // them, innermost last.
  std::vector<uint32_t> unclosed;

  // The lexer's own bookkeeping of argument lists, kept from the tokens in the same way.
  bool isDirective = false;
  int64_t parens = 0;
  List list;
  bool expectParen = false;  // a directive with an argument list was the last token
  uint32_t listLeftOpen = NoBlock;

  std::optional<Range> openBraces;
  // A @component call whose form the next directive decides, and the stack's size at its call.
  uint32_t pending = NoBlock;
  size_t pendingDepth = 0;
};

Structure Parser::Run() {
  size_t before = 0;
  Point beforePoint;
  for (;;) {
    const token::Token tok = tokens.Next();
    const Point start{static_cast<uint32_t>(tok.Pos.StartLine),
                      static_cast<uint32_t>(tok.Pos.StartCol)};
    const bool atEnd = tok.Type == token::EOF_;
    // Whitespace in code and comments yield no token: the lexer passed over them.
    const size_t begin = start == beforePoint ? before : skipped(before, beforePoint, start, atEnd);
    if (atEnd) break;
    if (tok.Type == token::ILLEGAL) {
      // The lexer stops at a byte it does not take; the text after it is read on in HTML mode.
      html.Interrupt();
      tokens.RestartAfter(begin, start);
      isDirective = false;
      parens = 0;
      list = List{};
      expectParen = false;
      openBraces.reset();
      before = begin + 1;
      beforePoint = Point{start.Line, start.Col + 1};
      continue;
    }
    const size_t end = std::min(tokens.Offset(), text.size());
    const bool endsLine = end > 0 && text[end - 1] == '\n';
    const Point endPoint = endsLine ? Point{static_cast<uint32_t>(tok.Pos.EndLine + 1), 0}
                                    : Point{static_cast<uint32_t>(tok.Pos.EndLine),
                                            static_cast<uint32_t>(tok.Pos.EndCol + 1)};
    onToken(tok.Type, Range{start, endPoint}, begin, end);
    before = end;
    beforePoint = endPoint;
  }
  finish();
  std::stable_sort(out.Problems.begin(), out.Problems.end(),
                   [](const Problem& a, const Problem& b) {
                     const Point& p = a.Where.Start;
                     const Point& q = b.Where.Start;
                     return p.Line < q.Line || (p.Line == q.Line && p.Col < q.Col);
                   });
  return std::move(out);
}

// Places.

// What the lexer passed over from `before` up to a token that starts at `start`: whitespace in
// code, then comments, one after another. Records them and gives the token's first byte.
size_t Parser::skipped(size_t before, Point beforePoint, Point start, bool atEnd) {
  size_t at = before;
  Point p = beforePoint;
  for (; at < text.size() && lexer::isCodeSpace(text[at]); at++) {
    p = text[at] == '\n' ? Point{p.Line + 1, 0} : Point{p.Line, p.Col + 1};
  }
  if (text.substr(at, 4) != "{{--") return at;

  // A comment ends an expression, and the lexer goes on in HTML mode.
  openBraces.reset();
  Point end = start;
  // An unclosed comment makes the lexer read past the end of the text.
  if (atEnd && tokens.Offset() > text.size()) {
    report(Range{p, Point{p.Line, p.Col + 4}}, Severity::Error, messages::CommentNeverClosed());
    end = endOfText(at, p);
  }
  if (end.Line != p.Line) out.Comments.push_back(Range{p, end});
  if (atEnd) return text.size();
  // The token's first byte: on the comment's last line, at the token's column.
  size_t lineStart = at - p.Col;
  for (uint32_t line = p.Line; line < start.Line; line++) {
    lineStart = static_cast<size_t>(static_cast<const char*>(std::memchr(
                                        text.data() + lineStart, '\n', text.size() - lineStart)) -
                                    text.data()) +
                1;
  }
  return lineStart + start.Col;
}

// The place just past the last byte of the text, counted from byte `from` at `at`.
Point Parser::endOfText(size_t from, Point at) const {
  const kernels::Newlines passed = kernels::countNewlines(text, from, text.size());
  if (passed.count == 0) return Point{at.Line, static_cast<uint32_t>(at.Col + text.size() - from)};
  return Point{static_cast<uint32_t>(at.Line + passed.count),
               static_cast<uint32_t>(text.size() - passed.last - 1)};
}

// Tokens.

void Parser::onToken(TokenType type, const Range& r, size_t begin, size_t end) {
  if (type != token::HTML) html.Interrupt();
  if (expectParen) {
    expectParen = false;
    if (type != token::LPAREN && !list.misspelled) {
      report(list.directive, Severity::Error, messages::ArgumentsWithoutParentheses(list.written));
    }
  }
  switch (type) {
    case token::HTML:
      onHTML(begin, end, r.Start);
      return;
    case token::LBRACES:
      if (openBraces) report(*openBraces, Severity::Error, messages::BracesNeverClosed());
      openBraces = r;
      return;
    case token::RBRACES:
      openBraces.reset();
      return;
    case token::LPAREN:
      if (!isDirective) return;
      if (++parens == 1 && list.active && !list.opened) {
        list.opened = true;
        list.nameBegin = end;
      }
      return;
    case token::RPAREN:
      if (isDirective && --parens == 0) {
        isDirective = false;
        closeList(r, begin);
      }
      return;
    case token::COMMA:
      if (isDirective && parens == 1 && list.nest == 0 && list.firstComma == None) {
        list.firstComma = begin;
      }
      return;
    case token::LBRACKET:
    case token::LBRACE:
      list.nest++;
      return;
    case token::RBRACKET:
    case token::RBRACE:
      list.nest--;
      return;
    default:
      if (isDirectiveKind(type)) onDirective(type, r, begin, end);
      return;
  }
}

void Parser::onHTML(size_t begin, size_t end, Point start) {
  html.Feed(begin, end, start);
  HTMLEvent ev;
  while (html.Next(ev)) {
    switch (ev.kind) {
      case HTMLEvent::StartTag:
        frames.push_back(Frame{true, false, NoBlock, ev.name, ev.where.Start});
        break;
      case HTMLEvent::LoneTag:
        break;
      case HTMLEvent::EndTag:
        onEndTag(ev);
        break;
      case HTMLEvent::Comment:
        if (ev.where.End.Line != ev.where.Start.Line) out.Comments.push_back(ev.where);
        break;
      case HTMLEvent::At:
        checkWord(ev.begin, ev.where.Start);
        break;
    }
  }
}

void Parser::onDirective(TokenType type, const Range& r, size_t begin, size_t end) {
  const bool withArguments = !lexer::contains(lexer::tokensWithoutParens, type) ||
                             (type == token::SLOT && end < text.size() && text[end] == '(');
  // A directive glued to letters that make a word almost a directive ("@endif", "@elseIf") is
  // that word, which is text: it opens, continues and closes nothing. Only the lexer's reading of
  // an argument list after it is kept.
  const std::string_view glued = gluedWord(begin, end, r.Start);
  const bool misspelled = !glued.empty();
  const std::string_view written = misspelled ? glued : text.substr(begin, end - begin);
  Opened opened;
  if (!misspelled) {
    if (pending != NoBlock) resolveComponent(written);
    opened = apply(type, r, written);
  }
  if (!withArguments) {
    isDirective = false;
    return;
  }
  isDirective = true;
  // As in the lexer, a new directive's list starts from the depth that the last one left.
  if (parens != 0) return;
  const Range where{r.Start,
                    Point{r.Start.Line, static_cast<uint32_t>(r.Start.Col + written.size())}};
  list =
      List{true, false, misspelled, type, written, where, opened.block, opened.branch, 0, None, 0};
  expectParen = true;
}

// What the directive `type` at `r` does to the blocks.
Parser::Opened Parser::apply(TokenType type, const Range& r, std::string_view written) {
  Opened opened;
  switch (type) {
    case token::IF:
      pushBlock(opened.block = addBlock(BlockKind::If, r, true));
      break;
    case token::EACH:
      pushBlock(opened.block = addBlock(BlockKind::Each, r, true));
      break;
    case token::FOR:
      pushBlock(opened.block = addBlock(BlockKind::For, r, true));
      break;
    case token::SLOT:
      pushBlock(opened.block = addBlock(BlockKind::Slot, r, true));
      break;
    // Their form is known once their argument list closes.
    case token::INSERT:
      opened.block = addBlock(BlockKind::Insert, r, false);
      break;
    case token::COMPONENT:
      opened.block = addBlock(BlockKind::Component, r, false);
      break;
    case token::USE:
      opened.block = addBlock(BlockKind::Use, r, false);
      break;
    case token::RESERVE:
      opened.block = addBlock(BlockKind::Reserve, r, false);
      break;
    case token::ELSE:
    case token::ELSE_IF:
      opened.branch = onBranch(type, r, written);
      break;
    case token::END:
      onEnd(r);
      break;
    case token::BREAK:
    case token::BREAK_IF:
    case token::CONTINUE:
    case token::CONTINUE_IF:
      if (!inLoop()) report(r, Severity::Error, messages::OutsideLoop(written));
      break;
    default:  // @dump
      break;
  }
  return opened;
}

// The ")" that ends the argument list, at `paren`, whose first byte is `begin`.
void Parser::closeList(const Range& paren, size_t begin) {
  if (!list.active) return;
  if (list.block != NoBlock) {
    Block& b = out.Blocks[list.block];
    b.Opener.End = paren.End;
    const bool whole =
        b.Kind == BlockKind::If || b.Kind == BlockKind::Each || b.Kind == BlockKind::For;
    b.NameBegin = static_cast<uint32_t>(list.nameBegin);
    b.NameEnd = static_cast<uint32_t>(whole || list.firstComma == None ? begin : list.firstComma);
    if (b.Kind == BlockKind::Insert && list.firstComma == None) {
      b.HasBody = true;
      pushBlock(list.block);
    } else if (b.Kind == BlockKind::Component) {
      pending = list.block;
      pendingDepth = frames.size();
    }
  }
  if (list.branch != NoBranch) out.Branches[list.branch].Directive.End = paren.End;
  list = List{};
}

// The word that a directive glued to letters makes ("@endif" reads as @end and the text "if"),
// when it is almost a directive; it is warned about. Empty for any other directive.
std::string_view Parser::gluedWord(size_t begin, size_t end, Point p) {
  if (end >= text.size() || !isLetter(text[end]) || !html.InText()) return {};
  if (begin > 0 && isWordByte(text[begin - 1])) return {};
  return almostDirective(begin, p);
}

// An "@" in HTML text that begins no directive.
void Parser::checkWord(size_t at, Point p) {
  if (at > 0 && (isWordByte(text[at - 1]) || text[at - 1] == '\\')) return;
  almostDirective(at, p);
}

// The word of letters after the "@" at `at`, at `p`, when it is almost a directive: warned about
// and given. Empty otherwise.
std::string_view Parser::almostDirective(size_t at, Point p) {
  size_t wordEnd = at + 1;
  while (wordEnd < text.size() && isLetter(text[wordEnd])) wordEnd++;
  if (wordEnd == at + 1) return {};
  const std::string_view written = text.substr(at, wordEnd - at);
  const Meant meant = MeantDirective(written.substr(1));
  if (meant.Like == Likeness::None) return {};
  report(Range{p, Point{p.Line, static_cast<uint32_t>(p.Col + written.size())}}, Severity::Warning,
         messages::AlmostDirective(written, meant));
  return written;
}

void Parser::finish() {
  if (isDirective && list.active) {
    if (list.opened) {
      report(list.directive, Severity::Error, messages::ArgumentsNeverClosed(list.written));
    }
    listLeftOpen = list.block;
  }
  if (openBraces) report(*openBraces, Severity::Error, messages::BracesNeverClosed());
  popTo(0);
}

// Blocks.

uint32_t Parser::addBlock(BlockKind kind, const Range& r, bool hasBody) {
  Block b;
  b.Opener = r;
  b.Kind = kind;
  b.HasBody = hasBody;
  b.Parent = innermostBlock();
  out.Blocks.push_back(b);
  return static_cast<uint32_t>(out.Blocks.size() - 1);
}

void Parser::pushBlock(uint32_t block) { frames.push_back(Frame{false, false, block, {}, {}}); }

uint32_t Parser::innermostBlock() const {
  for (size_t i = frames.size(); i-- > 0;) {
    if (!frames[i].isElement) return frames[i].block;
  }
  return NoBlock;
}

// @elseif continues the innermost open @if, @else the innermost @if, @each or @for. Blocks open
// inside it are never closed; elements open inside it end with the branch. Gives the branch.
uint32_t Parser::onBranch(TokenType type, const Range& r, std::string_view written) {
  const bool isElse = type == token::ELSE;
  const auto continues = [isElse](BlockKind kind) {
    return kind == BlockKind::If || (isElse && (kind == BlockKind::Each || kind == BlockKind::For));
  };
  for (size_t i = frames.size(); i-- > 0;) {
    if (frames[i].isElement || !continues(out.Blocks[frames[i].block].Kind)) continue;
    popTo(i + 1);
    Frame& f = frames.back();
    if (f.seenElse) report(r, Severity::Error, messages::AfterElse(written));
    if (isElse) f.seenElse = true;
    out.Branches.push_back(Branch{r, f.block, isElse ? BranchKind::Else : BranchKind::ElseIf});
    return static_cast<uint32_t>(out.Branches.size() - 1);
  }
  // A branch of a block that was reported as never closed is its author's to move, with it.
  if (unclosed.empty() || !continues(out.Blocks[unclosed.back()].Kind)) {
    report(r, Severity::Error, messages::ContinuesNothing(written));
  }
  return NoBranch;
}

// @end closes the innermost open block, and the elements left open inside it. With none open, it
// is taken quietly for a block reported as never closed: in `<div>@if(a)</div>@end` the @if is
// the one fault.
void Parser::onEnd(const Range& r) {
  for (size_t i = frames.size(); i-- > 0;) {
    if (frames[i].isElement) continue;
    popTo(i + 1);
    Block& b = out.Blocks[frames.back().block];
    b.Closed = true;
    b.End = r;
    popFrame(true);
    return;
  }
  if (unclosed.empty()) {
    report(r, Severity::Error, messages::ClosesNothing());
  } else {
    unclosed.pop_back();
  }
}

bool Parser::inLoop() const {
  return std::any_of(frames.begin(), frames.end(), [this](const Frame& f) {
    return !f.isElement && (out.Blocks[f.block].Kind == BlockKind::Each ||
                            out.Blocks[f.block].Kind == BlockKind::For);
  });
}

// The directive `next` follows a @component call: it decides whether the call opens a block.
void Parser::resolveComponent(std::string_view next) {
  const bool blockAround = pendingDepth > 0 && !frames[pendingDepth - 1].isElement;
  if (ComponentOpensBlock(next, blockAround)) {
    out.Blocks[pending].HasBody = true;
    // The block begins at the call, around any element opened since.
    frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(pendingDepth),
                  Frame{false, false, pending, {}, {}});
    for (Orphan& o : orphans) {
      if (o.depth > pendingDepth) o.depth++;
    }
  }
  pending = NoBlock;
}

// Elements and the stack.

// An end tag closes the innermost element of its name, and what is open inside it: elements
// quietly (HTML's own faults are the HTML server's to report), blocks as never closed. An end
// tag that matches no open element is passed over.
void Parser::onEndTag(const HTMLEvent& ev) {
  size_t k = orphans.size();
  size_t looked = 0;
  for (size_t level = frames.size();; level--) {
    for (; k > 0 && orphans[k - 1].depth >= level; k--) {
      if (orphans[k - 1].depth == level && SameTagName(orphans[k - 1].name, ev.name)) {
        orphans.erase(orphans.begin() + static_cast<std::ptrdiff_t>(k - 1));
        return;
      }
      if (++looked > searchDepth) return;
    }
    if (level == 0 || ++looked > searchDepth) return;
    const Frame& f = frames[level - 1];
    if (f.isElement && SameTagName(f.name, ev.name)) {
      popTo(level);
      const Point start = frames.back().start;
      if (ev.where.End.Line != start.Line) out.Elements.push_back(Range{start, ev.where.End});
      popFrame(true);
      return;
    }
  }
}

// Takes the top frame off the stack: closed by its own end tag or @end, or else left open.
void Parser::popFrame(bool closed) {
  const Frame f = frames.back();
  frames.pop_back();
  const size_t depth = frames.size();
  if (f.isElement) {
    while (!orphans.empty() && orphans.back().depth > depth) orphans.pop_back();
    if (!closed) orphans.push_back(Orphan{f.name, depth});
  } else {
    for (size_t i = orphans.size(); i > 0 && orphans[i - 1].depth > depth; i--) {
      orphans[i - 1].depth = depth;
    }
    if (!closed && f.block != listLeftOpen) {
      report(directiveRange(f.block), Severity::Error,
             messages::NeverClosed(DirectiveOf(out.Blocks[f.block].Kind)));
      unclosed.push_back(f.block);
    }
  }
  // The element that holds a pending @component call has closed: the call was one line.
  if (pending != NoBlock && depth < pendingDepth) pending = NoBlock;
}

void Parser::popTo(size_t size) {
  while (frames.size() > size) popFrame(false);
}

void Parser::report(const Range& where, Severity level, std::string message) {
  out.Problems.push_back(Problem{where, level, std::move(message)});
}

// The directive's own name at a block's opener, without its argument list.
Range Parser::directiveRange(uint32_t block) const {
  const Block& b = out.Blocks[block];
  const Point s = b.Opener.Start;
  return Range{s, Point{s.Line, static_cast<uint32_t>(s.Col + DirectiveOf(b.Kind).size())}};
}

}  // namespace

Structure Parse(std::string_view text) { return Parser(text).Run(); }

}  // namespace morvella::structure
