#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/internal/json/mapper.h"
#include "server/lsp/message.h"

namespace morvella::protocol {

struct ClientInfo {
  std::string Name;
  std::string Version;
};

inline auto jsonFields(std::type_identity<ClientInfo>) {
  return json::fields(json::field("name", &ClientInfo::Name),
                      json::field("version", &ClientInfo::Version));
}

// Decoded so that malformed params fail the request; nothing in them is used.
struct InitializeRequestParams {
  std::optional<protocol::ClientInfo> ClientInfo;
};

inline auto jsonFields(std::type_identity<InitializeRequestParams>) {
  return json::fields(json::field("clientInfo", &InitializeRequestParams::ClientInfo));
}

struct InitializeRequest : Request {
  InitializeRequestParams Params;
};

inline auto jsonFields(std::type_identity<InitializeRequest>) {
  return json::fields(json::include<Request>(), json::field("params", &InitializeRequest::Params));
}

struct CompletionOptions {
  std::optional<std::vector<std::string>> TriggerCharacters;
};

inline auto jsonFields(std::type_identity<CompletionOptions>) {
  return json::fields(json::field("triggerCharacters", &CompletionOptions::TriggerCharacters));
}

struct ServerCapabilities {
  int64_t TextDocumentSync = 0;
  bool HoverProvider = false;
  CompletionOptions CompletionProvider;
};

inline auto jsonFields(std::type_identity<ServerCapabilities>) {
  return json::fields(json::field("textDocumentSync", &ServerCapabilities::TextDocumentSync),
                      json::field("hoverProvider", &ServerCapabilities::HoverProvider),
                      json::field("completionProvider", &ServerCapabilities::CompletionProvider));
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

struct InitializeResponse : Response {
  InitializeResult Result;
};

inline auto jsonFields(std::type_identity<InitializeResponse>) {
  return json::fields(json::include<Response>(),
                      json::field("result", &InitializeResponse::Result));
}

// The answer to every "initialize", carrying the request's id.
InitializeResponse NewInitializeResponse(int64_t id);

}  // namespace morvella::protocol
