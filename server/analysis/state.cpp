#include "server/analysis/state.h"

namespace morvella::analysis {

void State::OpenDocument(std::string uri, DocumentText text) {
  hoverScan.Drop(uri);
  documents.insert_or_assign(std::move(uri), std::move(text));
}

// A change carries the whole text, so it is stored as an open is; the two stay apart because the
// dispatcher names one for each method.
void State::UpdateDocument(std::string uri, DocumentText text) {
  OpenDocument(std::move(uri), std::move(text));
}

std::string_view State::text(const std::string& uri) const {
  auto it = documents.find(uri);
  return it == documents.end() ? std::string_view() : it->second.view();
}

}  // namespace morvella::analysis
