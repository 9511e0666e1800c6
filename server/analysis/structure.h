#pragma once

#include <string_view>
#include <vector>

#include "server/lsp/diagnostics.h"
#include "server/lsp/document_symbol.h"
#include "server/lsp/folding_range.h"

namespace morvella::analysis {

// What a template's structure shows an editor, each from one structure pass over `text`, with
// places in UTF-16 code units.

// Its problems, with the source "morvella".
std::vector<protocol::Diagnostic> Problems(std::string_view text);

// Its outline: the layout it uses, the places it reserves and fills, its components with their
// slots, and its blocks, nested as they nest.
std::vector<protocol::DocumentSymbol> Outline(std::string_view text);

// What folds: each block and branch, element and comment that spans lines.
std::vector<protocol::FoldingRange> Folds(std::string_view text);

}  // namespace morvella::analysis
