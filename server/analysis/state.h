#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "library/errors/error.h"
#include "server/analysis/document_text.h"
#include "server/analysis/hover_scan.h"
#include "server/lsp/completion.h"
#include "server/lsp/hover.h"
#include "server/lsp/textdocument.h"

namespace morvella::analysis {

// The document store: the full text of every document the editor opened or changed, by URI.
// Entries are replaced whole and never removed. Beside them, the tokens of the last document
// hovered, as far as hovers have needed them.
class State {
 public:
  // Both store `text` under `uri` and give back the text it replaces (empty for a new document),
  // whose frame may take the next message.
  DocumentText OpenDocument(std::string uri, DocumentText text);
  DocumentText UpdateDocument(std::string uri, DocumentText text);

  // The directive document under the cursor; empty contents where no token lies under it; an
  // error for any other token, which the dispatcher logs and answers with a null result.
  std::pair<protocol::HoverResult, Error> Hover(const std::string& uri,
                                                const protocol::Position& position);
  // The directive list after a lone "@" at the start of a line; an empty list elsewhere, and
  // no list for a line that does not exist.
  std::pair<std::optional<std::vector<protocol::CompletionItem>>, Error> Completion(
      const std::string& uri, const protocol::Position& position) const;

  // For an editor that announced completion: the directives whose names begin with the letters
  // typed after an "@" where a directive can begin, each replacing the "@" and those letters, as
  // snippets where `snippets`; an empty list elsewhere, and no list for a line that does not exist.
  std::optional<std::vector<protocol::EditCompletionItem>> DirectiveCompletion(
      const std::string& uri, const protocol::Position& position, bool snippets);

  // The stored text, or the empty text for a URI that was never opened.
  std::string_view Text(const std::string& uri) const { return text(uri); }

 private:
  // The stored text, or the empty text for a URI that was never opened.
  std::string_view text(const std::string& uri) const;

  // Private, so that every change of a text goes through OpenDocument, which drops the tokens
  // kept of the old text before it goes.
  std::unordered_map<std::string, DocumentText> documents;
  HoverScan hoverScan;
};

inline State NewState() { return State{}; }

}  // namespace morvella::analysis
