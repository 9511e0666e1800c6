#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "library/errors/error.h"
#include "server/internal/json/value.h"

namespace morvella::protocol {

// What the editor announced in "initialize" that the server's design lacks: each is offered only
// to an editor that can take it, so that one announcing nothing is served as designed.
struct ClientCapabilities {
  bool PublishDiagnostics = false;  // textDocument.publishDiagnostics
  bool DocumentSymbol = false;      // textDocument.documentSymbol, hierarchical
  bool FoldingRange = false;        // textDocument.foldingRange
  bool Definition = false;          // textDocument.definition
  bool DocumentLink = false;        // textDocument.documentLink
  bool Completion = false;       // textDocument.completion: directives wherever they begin, names
  bool Snippets = false;         // textDocument.completion.completionItem.snippetSupport
  bool Hover = false;            // textDocument.hover: template names
  bool Synchronization = false;  // textDocument.synchronization: takes changes of ranges

  bool operator==(const ClientCapabilities&) const = default;
};

// Reads "capabilities" so that it never fails the request: a member of another JSON type than
// the protocol's announces nothing.
Error jsonRead(const json::Document& doc, size_t i, ClientCapabilities& out);

// A string member of "initialize" read so that it never fails the request: a member of another
// JSON type reads as "".
struct LooseString {
  std::string Text;
};
Error jsonRead(const json::Document& doc, size_t i, LooseString& out);

// "workspaceFolders": the URIs of its folders in order, read so that it never fails the request:
// a folder without a string "uri" is passed over.
struct WorkspaceFolders {
  std::vector<std::string> URIs;
};
Error jsonRead(const json::Document& doc, size_t i, WorkspaceFolders& out);

}  // namespace morvella::protocol
