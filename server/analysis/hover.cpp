/*
 * Answers a hover with the English description of the token kind under the cursor; an unknown
 * document or a place that no token holds gives an empty result without an error.
 */
#include "library/lsp/meta.h"
#include "server/analysis/state.h"

namespace morvella::analysis {

std::pair<protocol::HoverResult, Error> State::Hover(const std::string& uri,
                                                     const protocol::Position& position) {
  Document* doc = find(uri);
  if (!doc) return {};
  const std::optional<token::TokenType> kind = doc->TokenAt(position.Line, position.Character);
  if (!kind) return {};
  auto [meta, err] = lsp::GetTokenMeta(*kind, "en");
  if (err) return {{}, err};
  return {{std::string(meta)}, Error()};
}

}  // namespace morvella::analysis
