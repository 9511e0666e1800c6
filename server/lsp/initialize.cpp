#include "server/lsp/initialize.h"

namespace morvella::protocol {

// Full-text document synchronisation, in the protocol's numbering.
constexpr int64_t textDocumentSyncFull = 1;

InitializeResponse NewInitializeResponse(int64_t id) {
  auto response = NewResponse<InitializeResponse>(id);
  ServerCapabilities& capabilities = response.Result.Capabilities;
  capabilities.TextDocumentSync = textDocumentSyncFull;
  capabilities.HoverProvider = true;
  // "@" opens a directive; the letters keep completion coming while its name is typed.
  std::vector<std::string> triggers = {".", "@"};
  for (char c = 'a'; c <= 'z'; ++c) triggers.emplace_back(1, c);
  capabilities.CompletionProvider.TriggerCharacters = std::move(triggers);
  response.Result.ServerInfo = {"varorudadaz", "1.0.0-beta1"};
  return response;
}

}  // namespace morvella::protocol
