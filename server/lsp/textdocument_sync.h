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

// A change of a range of the text, or without one of the whole text: an editor that announced how
// it synchronises is asked for changes of ranges, any other for whole texts.
struct TextDocumentContentChangeEvent {
  std::optional<protocol::Range> Range;
  std::string_view Text;  // viewed in the message's body
};

inline auto jsonFields(std::type_identity<TextDocumentContentChangeEvent>) {
  return json::fields(json::field("range", &TextDocumentContentChangeEvent::Range),
                      json::field("text", &TextDocumentContentChangeEvent::Text));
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
