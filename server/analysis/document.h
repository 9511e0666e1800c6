#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "library/lexer/lexer.h"
#include "library/token/token.h"
#include "server/analysis/document_text.h"
#include "server/lsp/textdocument.h"

namespace morvella::analysis {

// A document as the store keeps it: its text, where its lines start, and the lexer's state at
// places through the text, each brought up to date by an edit rather than found again. A hover
// lexes from the last saved state before its place, so it reads a short stretch however long the
// text; an edit drops the states near it, and the states after it move with the text until a scan
// finds the lexer in the same state at one of them again, from where every later one holds.
class Document {
 public:
  Document() : Document(DocumentText()) {}
  explicit Document(DocumentText text);

  // Replaces the text whole; gives back the buffer that is no longer needed (the old text, or the
  // new one when only what differs was copied), whose frame may take the next message.
  DocumentText Replace(DocumentText text);
  // Gives up the text, and keeps the empty one.
  DocumentText Take();
  // Replaces `range`, in UTF-16 code units, with `bytes`. A place past the end of its line is the
  // line's end (before a "\r\n"), and one past the last line the text's end; a range whose end
  // comes before its start is taken the other way round.
  void Edit(const protocol::Range& range, std::string_view bytes);

  // The whole text.
  std::string_view Text() { return text.view(); }
  // Line `n`, split at "\n" (which belongs to no line; a "\r" before it stays), or nullopt past
  // the last line.
  std::optional<std::string_view> Line(uint64_t n);
  // The kind of the token whose span holds the place, `character` in UTF-16 code units; nullopt
  // where a scan of every token from the start of the text finds none before it ends (at EOF, or
  // at an ILLEGAL token, which holds no place and comes back forever).
  std::optional<token::TokenType> TokenAt(uint64_t line, uint64_t character);

 private:
  // The lexer between two tokens at byte `at`.
  struct Saved {
    size_t at;
    lexer::Lexer::Mode mode;
    // The first state after an edit: until a scan meets the lexer in this state here, neither it
    // nor any after it is known to hold.
    bool unchecked = false;
    // The next token ends the scan: nothing after it is read.
    bool ends = false;
  };

  // Bytes [from, to) become `bytes`.
  void replace(size_t from, size_t to, std::string_view bytes);
  // Finds the lines and the first state of the text anew.
  void reset();
  // The byte at UTF-16 place `p`, clamped to its line and to the text.
  size_t offsetOf(const protocol::Position& p);
  // Where line `i` starts.
  size_t lineStart(size_t i) const { return lineStarts[i] + (i >= shiftFrom ? shift : 0); }
  // The number of lines that start at byte `at` or before it.
  size_t linesUpTo(size_t at) const;
  // Makes the shift not yet added start at line `to`.
  void moveShift(size_t to);
  uint64_t lineOf(size_t at) const;
  lexer::Lexer::Resume resumeAt(const Saved& s) const;
  // The index of a state that holds, at byte `place` or before, from which a scan reaches `place`
  // in a short stretch.
  size_t savedBefore(size_t place);
  // Scans on from the state at `k`, which holds, saving states on the way, until the scan meets a
  // later saved state again, ends, or passes `place`.
  void rescan(size_t k, size_t place);

  DocumentText text;
  // 0, and one past each "\n", but for `shift`, which the lines from `shiftFrom` on have still to
  // add: typing moves every later line, and the shift is added only to those between one edit and
  // the next.
  std::vector<size_t> lineStarts;
  size_t shiftFrom = 0;
  size_t shift = 0;
  std::vector<Saved> saved;  // by place; the first at the start of the text, always
};

}  // namespace morvella::analysis
