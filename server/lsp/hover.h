/*
 * Carries the hover exchange as JSON: the params take all their fields from the shared position
 * params, and the answer holds one string under "contents".
 */
#pragma once

#include <string>

#include "server/internal/json/mapper.h"
#include "server/lsp/textdocument.h"

namespace morvella::protocol {

struct HoverParams : TextDocumentPositionParams {};

inline auto jsonFields(std::type_identity<HoverParams>) {
  return json::fields(json::include<TextDocumentPositionParams>());
}

struct HoverResult {
  std::string Contents;  // Markdown; written even when empty
};

inline auto jsonFields(std::type_identity<HoverResult>) {
  return json::fields(json::field("contents", &HoverResult::Contents));
}

}  // namespace morvella::protocol
