/*
 * Finds a document by comparing its path byte for byte, one table entry after another.
 */
#include "library/lsp/documents.h"

namespace morvella::lsp {

std::pair<std::string_view, Error> ReadDocument(std::string_view path) {
  for (const Document& doc : Documents()) {
    if (doc.Path == path) return {doc.Text, Error()};
  }
  return {{}, Errorf(ErrDocumentNotFound, path)};
}

}  // namespace morvella::lsp
