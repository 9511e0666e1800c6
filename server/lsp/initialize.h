#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/internal/json/mapper.h"
#include "server/lsp/capabilities.h"

namespace morvella::protocol {

struct ClientInfo {
  std::string Name;
  std::string Version;
};

inline auto jsonFields(std::type_identity<ClientInfo>) {
  return json::fields(json::field("name", &ClientInfo::Name),
                      json::field("version", &ClientInfo::Version));
}

// Decoded so that malformed params fail the request; of them only the capabilities are used,
// and those never fail it.
struct InitializeRequestParams {
  std::optional<protocol::ClientInfo> ClientInfo;
  ClientCapabilities Capabilities;
  // Where the workspace lies, each read so that it never fails the request.
  WorkspaceFolders Folders;
  LooseString RootURI;
  LooseString RootPath;
};

inline auto jsonFields(std::type_identity<InitializeRequestParams>) {
  return json::fields(json::field("clientInfo", &InitializeRequestParams::ClientInfo),
                      json::field("capabilities", &InitializeRequestParams::Capabilities),
                      json::field("workspaceFolders", &InitializeRequestParams::Folders),
                      json::field("rootUri", &InitializeRequestParams::RootURI),
                      json::field("rootPath", &InitializeRequestParams::RootPath));
}

struct CompletionOptions {
  std::optional<std::vector<std::string>> TriggerCharacters;
};

inline auto jsonFields(std::type_identity<CompletionOptions>) {
  return json::fields(json::field("triggerCharacters", &CompletionOptions::TriggerCharacters));
}

// Links are found whole: none needs resolving later.
struct DocumentLinkOptions {
  bool ResolveProvider = false;
};

inline auto jsonFields(std::type_identity<DocumentLinkOptions>) {
  return json::fields(json::field("resolveProvider", &DocumentLinkOptions::ResolveProvider));
}

// How the editor is asked to send changes: `Change` 2 is by ranges.
struct TextDocumentSyncOptions {
  bool OpenClose = false;
  int64_t Change = 0;
};

inline auto jsonFields(std::type_identity<TextDocumentSyncOptions>) {
  return json::fields(json::field("openClose", &TextDocumentSyncOptions::OpenClose),
                      json::field("change", &TextDocumentSyncOptions::Change));
}

// The providers past the designed three are written only when offered, so that an editor that
// announces nothing reads the designed answer. The synchronisation is written as one of two
// forms under the same key: the designed number, or the options of an editor that announced how
// it synchronises.
struct ServerCapabilities {
  int64_t TextDocumentSync = 0;
  std::optional<TextDocumentSyncOptions> SyncOptions;
  bool HoverProvider = false;
  CompletionOptions CompletionProvider;
  bool DocumentSymbolProvider = false;
  bool FoldingRangeProvider = false;
  bool DefinitionProvider = false;
  std::optional<DocumentLinkOptions> DocumentLinkProvider;
};

inline auto jsonFields(std::type_identity<ServerCapabilities>) {
  return json::fields(
      json::fieldOmitEmpty("textDocumentSync", &ServerCapabilities::TextDocumentSync),
      json::fieldOmitEmpty("textDocumentSync", &ServerCapabilities::SyncOptions),
      json::field("hoverProvider", &ServerCapabilities::HoverProvider),
      json::field("completionProvider", &ServerCapabilities::CompletionProvider),
      json::fieldOmitEmpty("documentSymbolProvider", &ServerCapabilities::DocumentSymbolProvider),
      json::fieldOmitEmpty("foldingRangeProvider", &ServerCapabilities::FoldingRangeProvider),
      json::fieldOmitEmpty("definitionProvider", &ServerCapabilities::DefinitionProvider),
      json::fieldOmitEmpty("documentLinkProvider", &ServerCapabilities::DocumentLinkProvider));
}

struct ServerInfo {
  std::string Name;
  std::string Version;
};

inline auto jsonFields(std::type_identity<ServerInfo>) {
  return json::fields(json::field("name", &ServerInfo::Name),
                      json::field("version", &ServerInfo::Version));
}

struct InitializeResult {
  ServerCapabilities Capabilities;
  protocol::ServerInfo ServerInfo;
};

inline auto jsonFields(std::type_identity<InitializeResult>) {
  return json::fields(json::field("capabilities", &InitializeResult::Capabilities),
                      json::field("serverInfo", &InitializeResult::ServerInfo));
}

// The answer to "initialize" for an editor that announced `client`.
InitializeResult NewInitializeResult(const ClientCapabilities& client);

}  // namespace morvella::protocol
