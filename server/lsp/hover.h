#pragma once

#include <string>

#include "server/internal/json/mapper.h"
#include "server/lsp/message.h"
#include "server/lsp/textdocument.h"

namespace morvella::protocol {

struct HoverParams : TextDocumentPositionParams {};

inline auto jsonFields(std::type_identity<HoverParams>) {
  return json::fields(json::include<TextDocumentPositionParams>());
}

struct HoverRequest : Request {
  HoverParams Params;
};

inline auto jsonFields(std::type_identity<HoverRequest>) {
  return json::fields(json::include<Request>(), json::field("params", &HoverRequest::Params));
}

struct HoverResult {
  std::string Contents;  // Markdown; written even when empty
};

inline auto jsonFields(std::type_identity<HoverResult>) {
  return json::fields(json::field("contents", &HoverResult::Contents));
}

struct HoverResponse : Response {
  HoverResult Result;
};

inline auto jsonFields(std::type_identity<HoverResponse>) {
  return json::fields(json::include<Response>(), json::field("result", &HoverResponse::Result));
}

}  // namespace morvella::protocol
