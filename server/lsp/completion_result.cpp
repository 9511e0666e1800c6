/*
 * Answers a repeated non-empty list from kept JSON; the returned reference is to a member that a
 * later call may overwrite.
 */
#include "server/lsp/completion_result.h"

#include "server/internal/json/json.h"

namespace morvella::protocol {

const std::string& CompletionResult::Encode(
    const std::optional<std::vector<CompletionItem>>& result) {
  if (!result || result->empty()) return other = json::Encode(result);
  if (listJSON.empty() || *result != list) {
    list = *result;
    listJSON = json::Encode(list);
  }
  return listJSON;
}

}  // namespace morvella::protocol
