#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "library/errors/error.h"
#include "server/analysis/document.h"
#include "server/analysis/document_text.h"
#include "server/lsp/completion.h"
#include "server/lsp/hover.h"
#include "server/lsp/textdocument.h"

namespace morvella::analysis {

// The document store: every document the editor opened or changed, by URI, with what was found
// of its text so far (see Document). Entries are never removed.
class State {
 public:
  // Stores `text` under `uri` and gives back the text it replaces (empty for a new document),
  // whose frame may take the next message.
  DocumentText OpenDocument(std::string uri, DocumentText text);
  // A change that carries the whole text: the same as an open, but only the bytes that differ are
  // copied, and what the store found of the others stays. Gives back the buffer no longer needed.
  DocumentText UpdateDocument(std::string uri, DocumentText text);
  // A change of `range` of the text of `uri` (created empty if never opened) to `bytes`.
  void EditDocument(const std::string& uri, const protocol::Range& range, std::string_view bytes);

  // The directive document under the cursor; empty contents where no token lies under it; an
  // error for any other token, which the dispatcher logs and answers with a null result.
  std::pair<protocol::HoverResult, Error> Hover(const std::string& uri,
                                                const protocol::Position& position);
  // The directive list after a lone "@" at the start of a line; an empty list elsewhere, and
  // no list for a line that does not exist.
  std::pair<std::optional<std::vector<protocol::CompletionItem>>, Error> Completion(
      const std::string& uri, const protocol::Position& position);

  // For an editor that announced completion: the directives whose names begin with the letters
  // typed after an "@" where a directive can begin, each replacing the "@" and those letters, as
  // snippets where `snippets`; an empty list elsewhere, and no list for a line that does not exist.
  std::optional<std::vector<protocol::EditCompletionItem>> DirectiveCompletion(
      const std::string& uri, const protocol::Position& position, bool snippets);

  // The stored text, or the empty text for a URI that was never opened.
  std::string_view Text(const std::string& uri);

 private:
  // The document of `uri`, or null for one never opened.
  Document* find(const std::string& uri);

  std::unordered_map<std::string, Document> documents;
};

inline State NewState() { return State{}; }

}  // namespace morvella::analysis
