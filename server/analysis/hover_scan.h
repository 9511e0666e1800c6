#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/kernels/ascii.h"
#include "library/lexer/lexer.h"
#include "library/token/position.h"
#include "library/token/token.h"

namespace morvella::analysis {

// The tokens of one document, as the scan from the start of its text yields them, kept as far as
// hovers have needed them: between two changes the text and so its tokens stay the same, and a
// hover whose token is kept finds it by search instead of lexing the text again.
//
// Only the last document hovered keeps its tokens: hovers come from one editor at the cursor or
// the mouse, mostly in the document being edited, and the bound keeps memory to one document's
// tokens (each 20 bytes and at least a byte of text) however many documents are open.
class HoverScan {
 public:
  // The kind of the token whose span holds the place in `text`, the stored text of `uri`, or
  // nullopt where a scan of every token from the start of the text finds none before it ends.
  // `character` counts UTF-16 code units, as editors send it.
  std::optional<token::TokenType> At(const std::string& uri, std::string_view text, uint64_t line,
                                     uint64_t character);
  // Forgets the tokens if they are those of `uri`, whose text is about to change: the lexer views
  // that text and must not see it change or outlive it.
  void Drop(const std::string& uri);

 private:
  // What a hover needs of a token: literals would view the text and the lexer's storage. Half
  // the size of a token's own kind and span, so that a scan fills half the fresh pages: a text
  // comes in a frame of at most 16 MiB, so its lines and columns fit in 32 bits.
  struct Kept {
    uint32_t startLine;
    uint32_t startCol;
    uint32_t endLine;
    uint32_t endCol;
    uint8_t kind;

    static Kept of(const token::Token& tok) {
      const token::Position& p = tok.Pos;
      return {static_cast<uint32_t>(p.StartLine), static_cast<uint32_t>(p.StartCol),
              static_cast<uint32_t>(p.EndLine), static_cast<uint32_t>(p.EndCol),
              static_cast<uint8_t>(tok.Type)};
    }
    token::TokenType type() const { return static_cast<token::TokenType>(kind); }
    token::Position pos() const { return {startLine, startCol, endLine, endCol}; }
  };
  static_assert(token::DUMP <= UINT8_MAX, "every kind fits in Kept::kind");

  void start(std::string_view text, uint64_t line);
  // The kind of the token that holds the place at byte column `col` of `line`.
  std::optional<token::TokenType> find(uint64_t line, uint64_t col);
  // Whether the bytes of `text` the lexer has passed hold one beyond ASCII.
  bool passedBeyondASCII(std::string_view text);
  void keepFrom(std::string_view text, uint64_t line);
  // Takes a token of the kept lexer into `kept`.
  Kept keep(const token::Token& tok);

  std::string uri;
  // Goes on from where the scan stopped, after the last kept token; null when nothing is kept.
  std::unique_ptr<lexer::Lexer> lexer;
  // Every token of the scan, in its order, from the first that ends on line `fromLine` or later
  // (or the scan's end, if that comes first) to the last one the lexer returned. A hover on an
  // earlier line needs tokens that the scan passed over without building them.
  std::vector<Kept> kept;
  uint64_t fromLine = 0;
  // The last kept token ends the scan (EOF, or an ILLEGAL token, which comes back forever).
  bool ended = false;
  // Whether the text's first `checked` bytes hold one beyond ASCII: columns must then be found on
  // their line.
  bool beyondASCII = false;
  size_t checked = 0;
};

}  // namespace morvella::analysis
