#pragma once

// A template's structure: its directive blocks with their branches, the HTML elements and
// comments that span lines, and the problems found on the way. Parse reads the lexer's tokens
// once and never fails: any text gives a structure.
//
// Every place is a zero-based line and a byte column, counted as the lexer counts them (a newline
// is the last byte of its line; a column counts bytes, not UTF-16 units), so a caller that speaks
// to an editor in UTF-16 converts them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvella::structure {

struct Point {
  uint32_t Line = 0;
  uint32_t Col = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

// From the first byte to just past the last, as an editor's ranges run.
struct Range {
  Point Start;
  Point End;

  friend bool operator==(const Range&, const Range&) = default;
};

enum class BlockKind : uint8_t {
  If,
  Each,
  For,
  Slot,
  Insert,     // a block with one argument, one line with two
  Component,  // a block or one line, by ComponentOpensBlock
  Use,        // always one line
  Reserve,    // always one line
};

// The directive that opens a block of `kind`, such as "@each".
std::string_view DirectiveOf(BlockKind kind);

inline constexpr uint32_t NoBlock = UINT32_MAX;

// An opening directive: a block, or one of the one-line directives an outline shows (@use,
// @reserve, a one-line @insert or @component).
struct Block {
  Range Opener;               // the directive with its argument list
  Range End;                  // the closing @end; meaningful only when Closed
  uint32_t Parent = NoBlock;  // the innermost block around it, an index into Structure::Blocks
  // Byte offsets of its name in the text: what a caller shows beside the directive (see Name).
  uint32_t NameBegin = 0;
  uint32_t NameEnd = 0;
  BlockKind Kind = BlockKind::If;
  bool HasBody = true;  // false for a one-line directive
  bool Closed = false;  // an @end closed it; a block never closed is also a Problem
};

enum class BranchKind : uint8_t { ElseIf, Else };

// An @elseif or @else of a block: its section runs from this directive to the next branch or
// the block's @end.
struct Branch {
  Range Directive;  // with its argument list
  uint32_t Block = NoBlock;
  BranchKind Kind = BranchKind::Else;
};

enum class Severity : uint8_t { Error, Warning };

struct Problem {
  Range Where;
  Severity Level = Severity::Error;
  std::string Message;

  friend bool operator==(const Problem&, const Problem&) = default;
};

struct Structure {
  // In the order of their openers, each after the block around it.
  std::vector<Block> Blocks;
  // In the order of the text.
  std::vector<Branch> Branches;
  // HTML elements closed by their own end tag, from "<" of the start tag to ">" of the end tag,
  // and comments ({{-- --}} and <!-- -->); only those that span more than one line, as only they
  // fold. In the order in which they end.
  std::vector<Range> Elements;
  std::vector<Range> Comments;
  // In the order of the text.
  std::vector<Problem> Problems;
};

Structure Parse(std::string_view text);

// What an outline shows for `block` of `text`: its directive and its name, as in
// `@insert "title"`, `@each item in items` or `@component "components/card"`, with blanks and
// newlines in the name shown as one space.
std::string Name(const Block& block, std::string_view text);

// The one rule for @component: a call opens a block when the directive that comes next after its
// argument list, before the HTML element that holds the call closes, is a @slot, or an @end while
// no other block is open around the call inside that element. Otherwise it is one line.
// `next` is that directive's text ("@slot", "@end", ...); `blockAround` whether a block is open
// around the call inside the element that holds it.
bool ComponentOpensBlock(std::string_view next, bool blockAround);

}  // namespace morvella::structure
