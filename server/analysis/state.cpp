/*
 * Keeps one document per URI in a map: opening, replacing and editing create a missing entry,
 * while reading leaves the map as it is.
 */
#include "server/analysis/state.h"

namespace morvella::analysis {

DocumentText State::OpenDocument(std::string uri, DocumentText text) {
  // After the swap this local holds the former document, whose text Take hands back.
  Document replaced(std::move(text));
  std::swap(documents[std::move(uri)], replaced);
  return replaced.Take();
}

DocumentText State::UpdateDocument(std::string uri, DocumentText text) {
  return documents[std::move(uri)].Replace(std::move(text));
}

void State::EditDocument(const std::string& uri, const protocol::Range& range,
                         std::string_view bytes) {
  documents[uri].Edit(range, bytes);
}

std::string_view State::Text(const std::string& uri) {
  Document* doc = find(uri);
  return doc ? doc->Text() : std::string_view();
}

Document* State::find(const std::string& uri) {
  auto it = documents.find(uri);
  return it == documents.end() ? nullptr : &it->second;
}

}  // namespace morvella::analysis
