#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/analysis/workspace.h"
#include "server/lsp/completion.h"
#include "server/lsp/textdocument.h"

namespace morvella::analysis {

// Inside the quotes of `@use(` and `@component(`: the folders and templates that the name typed
// so far can go on to, folders first; inside those of `@insert(`: the places that the layouts
// reserve and the template does not fill yet. Each item replaces what is typed between the
// opening quote and the cursor. nullopt when the cursor is inside no such quotes.
std::optional<std::vector<protocol::EditCompletionItem>> NameCompletion(
    const Workspace& ws, const std::string& uri, std::string_view text,
    protocol::Position position);

}  // namespace morvella::analysis
