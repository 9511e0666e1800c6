#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/lsp/completion.h"

namespace morvella::protocol {

// Writes completion results. A completion offers one list, the directives, and the same one at
// every "@": its JSON is kept from the last result that held it, and an equal list is not written
// again (writing the sixteen documents again for every answer was a sixth of a typing session's
// instructions). Results without a list, or with an empty one, are written whole. The list is
// compared, not assumed, so a different list is never answered with the kept JSON.
class CompletionResult {
 public:
  const std::string& Encode(const std::optional<std::vector<CompletionItem>>& result);

 private:
  std::vector<CompletionItem> list;
  std::string listJSON;
  std::string other;  // the last result that was not a list of items
};

}  // namespace morvella::protocol
