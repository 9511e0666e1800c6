#include "library/lexer/lexer.h"
#include "library/lsp/meta.h"
#include "server/analysis/state.h"

namespace morvella::analysis {
namespace {

protocol::HoverResponse hoverResponse(int64_t id, std::string_view contents) {
  auto r = protocol::NewResponse<protocol::HoverResponse>(id);
  r.Result.Contents = contents;
  return r;
}

}  // namespace

std::pair<protocol::HoverResponse, Error> State::Hover(int64_t id, const std::string& uri,
                                                       const protocol::Position& position) const {
  lexer::Lexer lex(text(uri));
  // Tokens that end before the cursor's line cannot hold it: the scan begins after them. It ends
  // without a match at EOF, and at an ILLEGAL token, which holds no place and comes back forever.
  for (token::Token tok = lex.NextTokenReaching(position.Line); !lexer::EndsScan(tok);
       tok = lex.NextToken()) {
    if (tok.Pos.Contains(position.Line, position.Character)) {
      auto [doc, err] = lsp::GetTokenMeta(tok.Type, "en");
      if (err) return {hoverResponse(id, ""), err};
      return {hoverResponse(id, doc), Error()};
    }
    // This token and every later one begin after the cursor.
    if (tok.Pos.StartLine > position.Line) break;
  }
  return {hoverResponse(id, ""), Error()};
}

}  // namespace morvella::analysis
