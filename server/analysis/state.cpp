#include "server/analysis/state.h"

namespace morvella::analysis {

void State::OpenDocument(std::string uri, std::string text) {
  Documents.insert_or_assign(std::move(uri), std::move(text));
}

void State::UpdateDocument(std::string uri, std::string text) {
  Documents.insert_or_assign(std::move(uri), std::move(text));
}

std::string_view State::text(const std::string& uri) const {
  auto it = Documents.find(uri);
  return it == Documents.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace morvella::analysis
