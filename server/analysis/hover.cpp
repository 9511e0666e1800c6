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
                                                       const protocol::Position& position) {
  // The scan ends without a match at EOF, and at an ILLEGAL token, which holds no place and comes
  // back forever.
  const std::optional<token::TokenType> kind =
      hoverScan.At(uri, text(uri), position.Line, position.Character);
  if (!kind) return {hoverResponse(id, ""), Error()};
  auto [doc, err] = lsp::GetTokenMeta(*kind, "en");
  if (err) return {hoverResponse(id, ""), err};
  return {hoverResponse(id, doc), Error()};
}

}  // namespace morvella::analysis
