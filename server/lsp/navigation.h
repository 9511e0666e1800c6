/*
 * Maps definition params, locations and document links to JSON. Locations and links both pair a
 * range with a URI, written under "uri" for a location and "target" for a link.
 */
#pragma once

#include <string>

#include "server/internal/json/mapper.h"
#include "server/lsp/textdocument.h"

namespace morvella::protocol {

struct DefinitionParams : TextDocumentPositionParams {};

inline auto jsonFields(std::type_identity<DefinitionParams>) {
  return json::fields(json::include<TextDocumentPositionParams>());
}

struct Location {
  std::string URI;
  // Qualified because the member named Range hides the type inside the struct.
  protocol::Range Range;
};

inline auto jsonFields(std::type_identity<Location>) {
  return json::fields(json::field("uri", &Location::URI), json::field("range", &Location::Range));
}

struct DocumentLink {
  protocol::Range Range;
  std::string Target;  // a URI
};

inline auto jsonFields(std::type_identity<DocumentLink>) {
  return json::fields(json::field("range", &DocumentLink::Range),
                      json::field("target", &DocumentLink::Target));
}

}  // namespace morvella::protocol
