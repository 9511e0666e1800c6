#pragma once

#include <string>
#include <vector>

#include "server/lsp/completion.h"

namespace morvella::rpc {

// Frames completion answers. A completion offers one list, the directives, and the same one at
// every "@": its JSON is kept from the last answer that held it, and an answer with an equal list
// writes only its envelope anew (writing the sixteen documents again for every answer was a sixth
// of a typing session's instructions). Answers without a list, or with an empty one, are written
// whole. The list is compared, not assumed, so a different list is never answered with the kept
// JSON.
class CompletionFrames {
 public:
  std::string Encode(const protocol::CompletionResponse& response);

 private:
  std::vector<protocol::CompletionItem> list;
  std::string listJSON;
};

}  // namespace morvella::rpc
