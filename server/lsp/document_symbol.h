#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/internal/json/mapper.h"
#include "server/lsp/textdocument.h"

namespace morvella::protocol {

// The protocol's symbol kinds the outline uses.
enum SymbolKind : int64_t {
  SKFile = 1,
  SKModule = 2,
  SKNamespace = 3,
  SKField = 8,
  SKBoolean = 17,
  SKArray = 18,
  SKKey = 20,
};

// One entry of a hierarchical outline, with the entries inside it.
struct DocumentSymbol {
  std::string Name;
  SymbolKind Kind{};
  protocol::Range Range;           // the whole block
  protocol::Range SelectionRange;  // its directive
  std::vector<DocumentSymbol> Children;
};

inline auto jsonFields(std::type_identity<DocumentSymbol>) {
  return json::fields(json::field("name", &DocumentSymbol::Name),
                      json::field("kind", &DocumentSymbol::Kind),
                      json::field("range", &DocumentSymbol::Range),
                      json::field("selectionRange", &DocumentSymbol::SelectionRange),
                      json::fieldOmitEmpty("children", &DocumentSymbol::Children));
}

}  // namespace morvella::protocol
