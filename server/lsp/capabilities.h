#pragma once

#include <cstddef>

#include "library/errors/error.h"
#include "server/internal/json/value.h"

namespace morvella::protocol {

// What the editor announced in "initialize" that the server's design lacks: each is offered only
// to an editor that can take it, so that one announcing nothing is served as designed.
struct ClientCapabilities {
  bool PublishDiagnostics = false;  // textDocument.publishDiagnostics
  bool DocumentSymbol = false;      // textDocument.documentSymbol, hierarchical
  bool FoldingRange = false;        // textDocument.foldingRange
  bool Synchronization = false;     // textDocument.synchronization: takes changes of ranges

  bool operator==(const ClientCapabilities&) const = default;
};

// Reads "capabilities" so that it never fails the request: a member of another JSON type than
// the protocol's announces nothing.
Error jsonRead(const json::Document& doc, size_t i, ClientCapabilities& out);

}  // namespace morvella::protocol
