#include "server/lsp/initialize.h"

namespace morvella::protocol {

// Document synchronisation by whole texts, and by changed ranges, in the protocol's numbering.
constexpr int64_t textDocumentSyncFull = 1;
constexpr int64_t textDocumentSyncIncremental = 2;

InitializeResult NewInitializeResult(const ClientCapabilities& client) {
  InitializeResult result;
  ServerCapabilities& capabilities = result.Capabilities;
  if (client.Synchronization) {
    capabilities.SyncOptions = {true, textDocumentSyncIncremental};
  } else {
    capabilities.TextDocumentSync = textDocumentSyncFull;
  }
  capabilities.HoverProvider = true;
  // "@" opens a directive; the letters keep completion coming while its name is typed.
  std::vector<std::string> triggers = {".", "@"};
  for (char c = 'a'; c <= 'z'; ++c) triggers.emplace_back(1, c);
  capabilities.CompletionProvider.TriggerCharacters = std::move(triggers);
  capabilities.DocumentSymbolProvider = client.DocumentSymbol;
  capabilities.FoldingRangeProvider = client.FoldingRange;
  capabilities.DefinitionProvider = client.Definition;
  if (client.DocumentLink) capabilities.DocumentLinkProvider.emplace();
  result.ServerInfo = {"varorudadaz", "1.0.0-beta1"};
  return result;
}

}  // namespace morvella::protocol
