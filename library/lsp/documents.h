#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "library/errors/error.h"

namespace morvella::lsp {

// One file of the document set, such as "metadata/en/if.md", with its bytes as stored.
struct Document {
  std::string_view Path;
  std::string_view Text;
};

inline constexpr std::string_view ErrDocumentNotFound = "open %s: file does not exist";

// Every document compiled into the program; the table is generated from metadata/ at build time.
std::span<const Document> Documents();

// The bytes of the document at `path`, or an error built from ErrDocumentNotFound.
std::pair<std::string_view, Error> ReadDocument(std::string_view path);

}  // namespace morvella::lsp
