#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/internal/json/mapper.h"
#include "server/lsp/textdocument.h"

namespace morvella::protocol {

struct DidOpenTextDocumentParams {
  TextDocumentItem TextDocument;
};

inline auto jsonFields(std::type_identity<DidOpenTextDocumentParams>) {
  return json::fields(json::field("textDocument", &DidOpenTextDocumentParams::TextDocument));
}

// A change always carries the whole new text: the server asks for full synchronisation.
struct TextDocumentContentChangeEvent {
  std::string_view Text;  // the whole new text, viewed in the message's body
};

inline auto jsonFields(std::type_identity<TextDocumentContentChangeEvent>) {
  return json::fields(json::field("text", &TextDocumentContentChangeEvent::Text));
}

struct DidChangeTextDocumentParams {
  VersionTextDocumentIdentifier TextDocument;
  std::optional<std::vector<TextDocumentContentChangeEvent>> ContentChanges;
};

inline auto jsonFields(std::type_identity<DidChangeTextDocumentParams>) {
  return json::fields(json::field("textDocument", &DidChangeTextDocumentParams::TextDocument),
                      json::field("contentChanges", &DidChangeTextDocumentParams::ContentChanges));
}

}  // namespace morvella::protocol
