#include "library/lexer/lexer.h"
#include "library/lsp/meta.h"
#include "server/analysis/state.h"

namespace morvella::analysis {
namespace {

static_assert(token::ILLEGAL == 0 && token::EOF_ == 1, "the hover scan tests both with one <=");

protocol::HoverResponse hoverResponse(int64_t id, std::string_view contents) {
  protocol::HoverResponse r;
  r.RPC = "2.0";
  r.ID = id;
  r.Result.Contents = contents;
  return r;
}

}  // namespace

std::pair<protocol::HoverResponse, Error> State::Hover(int64_t id, const std::string& uri,
                                                       const protocol::Position& position) const {
  lexer::Lexer lex(text(uri));
  // A byte the lexer cannot take in code mode gives an ILLEGAL token that does not advance, and
  // every further call returns it again: the scan ends there without a match. Only an ILLEGAL
  // token can come back, so only those are remembered.
  token::Position illegalPos{};  // no ILLEGAL token's: those end before they start
  for (;;) {
    const token::Token tok = lex.NextToken();
    // ILLEGAL and EOF_ are the two lowest kinds: one compare keeps both off the common path.
    if (tok.Type <= token::EOF_) {
      if (tok.Type == token::EOF_ || tok.Pos == illegalPos) break;
      illegalPos = tok.Pos;
    }
    if (tok.Pos.Contains(position.Line, position.Character)) {
      auto [doc, err] = lsp::GetTokenMeta(tok.Type, "en");
      if (err) return {hoverResponse(id, ""), err};
      return {hoverResponse(id, doc), Error()};
    }
  }
  return {hoverResponse(id, ""), Error()};
}

}  // namespace morvella::analysis
