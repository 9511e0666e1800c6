#include "library/lsp/meta.h"
#include "server/analysis/state.h"

namespace morvella::analysis {

std::pair<protocol::HoverResult, Error> State::Hover(const std::string& uri,
                                                     const protocol::Position& position) {
  // The scan ends without a match at EOF, and at an ILLEGAL token, which holds no place and comes
  // back forever.
  const std::optional<token::TokenType> kind =
      hoverScan.At(uri, text(uri), position.Line, position.Character);
  if (!kind) return {};
  auto [doc, err] = lsp::GetTokenMeta(*kind, "en");
  if (err) return {{}, err};
  return {{std::string(doc)}, Error()};
}

}  // namespace morvella::analysis
