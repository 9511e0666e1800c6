#include "server/analysis/state.h"

namespace morvella::analysis {

DocumentText State::OpenDocument(std::string uri, DocumentText text) {
  hoverScan.Drop(uri);
  DocumentText& stored = documents[std::move(uri)];
  std::swap(stored, text);
  return text;
}

// A change carries the whole text, so it is stored as an open is; the two stay apart because the
// dispatcher names one for each method.
DocumentText State::UpdateDocument(std::string uri, DocumentText text) {
  return OpenDocument(std::move(uri), std::move(text));
}

std::string_view State::text(const std::string& uri) const {
  auto it = documents.find(uri);
  return it == documents.end() ? std::string_view() : it->second.view();
}

}  // namespace morvella::analysis
