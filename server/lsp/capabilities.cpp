#include "server/lsp/capabilities.h"

#include <string_view>

#include "server/internal/json/mapper.h"

namespace morvella::protocol {
namespace {

// The value of member `name` of the object at `i`, matched as a record's field key is; 0 when
// `i` is no object or has no such member (node 0 is the body itself, never a member's value).
size_t member(const json::Document& doc, size_t i, std::string_view name) {
  const std::vector<json::Node>& nodes = doc.nodes;
  if (i == 0 || nodes[i].kind != json::Kind::Object) return 0;
  size_t folded = 0;
  for (size_t k = i + 1; k < nodes[i].next; k = nodes[k + 1].next) {
    const std::string_view key = doc.View(nodes[k]);
    if (key == name) return k + 1;
    if (!folded && json::EqualFoldKey(key, name)) folded = k + 1;
  }
  return folded;
}

bool isObject(const json::Document& doc, size_t i) {
  return i != 0 && doc.nodes[i].kind == json::Kind::Object;
}

}  // namespace

Error jsonRead(const json::Document& doc, size_t i, ClientCapabilities& out) {
  out = {};
  const size_t textDocument = member(doc, i, "textDocument");
  if (!isObject(doc, textDocument)) return {};
  out.PublishDiagnostics = isObject(doc, member(doc, textDocument, "publishDiagnostics"));
  const size_t symbol = member(doc, textDocument, "documentSymbol");
  const size_t hierarchical =
      isObject(doc, symbol) ? member(doc, symbol, "hierarchicalDocumentSymbolSupport") : 0;
  // An editor that tells what it takes of documents but says nothing of go-to, links or the
  // outline (Helix) takes them as the protocol first gave them: those capabilities only tell of
  // dynamic registration, and of the outline's nesting, which such an editor reads either way.
  const bool tells = doc.nodes[textDocument].next > textDocument + 1;
  out.DocumentSymbol = (tells && symbol == 0) ||
                       (hierarchical != 0 && doc.nodes[hierarchical].kind == json::Kind::True);
  out.FoldingRange = isObject(doc, member(doc, textDocument, "foldingRange"));
  out.Synchronization = isObject(doc, member(doc, textDocument, "synchronization"));
  const size_t definition = member(doc, textDocument, "definition");
  out.Definition = (tells && definition == 0) || isObject(doc, definition);
  const size_t link = member(doc, textDocument, "documentLink");
  out.DocumentLink = (tells && link == 0) || isObject(doc, link);
  const size_t completion = member(doc, textDocument, "completion");
  out.Completion = isObject(doc, completion);
  const size_t item = out.Completion ? member(doc, completion, "completionItem") : 0;
  const size_t snippets = isObject(doc, item) ? member(doc, item, "snippetSupport") : 0;
  out.Snippets = snippets != 0 && doc.nodes[snippets].kind == json::Kind::True;
  out.Hover = isObject(doc, member(doc, textDocument, "hover"));
  return {};
}

Error jsonRead(const json::Document& doc, size_t i, LooseString& out) {
  out.Text = doc.nodes[i].kind == json::Kind::String ? doc.Text(doc.nodes[i]) : "";
  return {};
}

Error jsonRead(const json::Document& doc, size_t i, WorkspaceFolders& out) {
  out.URIs.clear();
  const std::vector<json::Node>& nodes = doc.nodes;
  if (nodes[i].kind != json::Kind::Array) return {};
  for (size_t k = i + 1; k < nodes[i].next; k = nodes[k].next) {
    const size_t uri = member(doc, k, "uri");
    if (uri != 0 && nodes[uri].kind == json::Kind::String) out.URIs.push_back(doc.Text(nodes[uri]));
  }
  return {};
}

}  // namespace morvella::protocol
