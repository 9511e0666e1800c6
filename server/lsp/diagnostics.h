/*
 * Describes the problems reported for a document and, through a jsonFields overload for each
 * struct, the JSON keys its members are written under.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/internal/json/mapper.h"
#include "server/lsp/textdocument.h"

namespace morvella::protocol {

enum DiagnosticSeverity : int64_t {
  DSError = 1,
  DSWarning = 2,
};

struct Diagnostic {
  protocol::Range Range;
  // Starts as 0, which is neither enumerator, so whoever fills a Diagnostic has to set it.
  DiagnosticSeverity Severity{};
  std::string Source;
  std::string Message;
};

inline auto jsonFields(std::type_identity<Diagnostic>) {
  return json::fields(
      json::field("range", &Diagnostic::Range), json::field("severity", &Diagnostic::Severity),
      json::field("source", &Diagnostic::Source), json::field("message", &Diagnostic::Message));
}

// The notification "textDocument/publishDiagnostics": every problem of a document, replacing
// those sent before.
struct PublishDiagnosticsParams {
  std::string URI;
  std::vector<Diagnostic> Diagnostics;
};

inline auto jsonFields(std::type_identity<PublishDiagnosticsParams>) {
  // An empty list still has to be sent, since it clears the problems shown before; hence field
  // here and not fieldOmitEmpty.
  return json::fields(json::field("uri", &PublishDiagnosticsParams::URI),
                      json::field("diagnostics", &PublishDiagnosticsParams::Diagnostics));
}

}  // namespace morvella::protocol
