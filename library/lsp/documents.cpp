#include "library/lsp/documents.h"

#include <vector>

namespace morvella::lsp {

std::pair<std::string_view, Error> ReadDocument(std::string_view path) {
  for (const Document& doc : Documents()) {
    if (doc.Path == path) return {doc.Text, Error()};
  }
  return {{}, Errorf(ErrDocumentNotFound, path)};
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  if (joined.empty()) return joined;

  bool rooted = joined.front() == '/';
  std::vector<std::string_view> kept;
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (name != ".." || !rooted) {
      // Above the root ".." goes nowhere; in a relative path it has to stay.
      kept.push_back(name);
    }
  }

  std::string clean = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) clean += '/';
    clean += kept[i];
  }
  return clean.empty() ? "." : clean;
}

}  // namespace morvella::lsp
