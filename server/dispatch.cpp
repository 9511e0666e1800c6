#include "server/dispatch.h"

#include <algorithm>
#include <string>
#include <vector>

#include "server/analysis/name_completion.h"
#include "server/analysis/navigation.h"
#include "server/analysis/structure.h"
#include "server/analysis/uri.h"
#include "server/binder.h"
#include "server/lsp/completion.h"
#include "server/lsp/diagnostics.h"
#include "server/lsp/document_symbol.h"
#include "server/lsp/folding_range.h"
#include "server/lsp/hover.h"
#include "server/lsp/initialize.h"
#include "server/lsp/navigation.h"
#include "server/lsp/textdocument_sync.h"
#include "server/platform/environment.h"

namespace morvella::server {
namespace {

// The workspace's root as a path: its first folder, else rootUri, else rootPath; "" for none.
std::string rootOf(const protocol::InitializeRequestParams& params) {
  for (const std::string& uri : params.Folders.URIs) {
    if (std::optional<std::string> path = analysis::PathOfURI(uri)) return *path;
  }
  if (!params.RootURI.Text.empty()) {
    if (std::optional<std::string> path = analysis::PathOfURI(params.RootURI.Text)) return *path;
  }
  std::string path = params.RootPath.Text;
  if (!platform::IsAbsolute(path)) return "";
  // A Windows path may come with backslashes; elsewhere a backslash is a byte of a name.
  if (path.size() > 1 && path[1] == ':') std::ranges::replace(path, '\\', '/');
  return path;
}

Answer<protocol::InitializeResult> initialize(Session& session, rpc::Transport&,
                                              protocol::InitializeRequestParams& params) {
  session.client = params.Capabilities;
  session.workspace.SetRoot(rootOf(params));
  return protocol::NewInitializeResult(session.client);
}

// The server keeps nothing that shutting down would have to save; it ends with its input.
Answer<JSONText> shutdown(Session&, rpc::Transport&, NoParams&) { return JSONText{"null"}; }

// A document's text views the message's body: a large one keeps the frame it lies in, decoded in
// place, rather than taking room of its own; a small one is copied. At most one text of a message
// is stored so, so only that one can hold the frame the message's other texts lie in.
analysis::DocumentText stored(rpc::Transport& transport, std::string_view text) {
  if (memory::Buffer frame = transport.Keep(text); frame.bytes) return {std::move(frame), text};
  return text;
}

// The frame of a replaced text takes the next message.
void recycle(rpc::Transport& transport, analysis::DocumentText replaced) {
  if (memory::Buffer frame = replaced.TakeFrame(); frame.bytes) transport.Recycle(std::move(frame));
}

Error didOpen(Session& session, rpc::Transport& transport,
              protocol::DidOpenTextDocumentParams& params) {
  if (session.client.PublishDiagnostics) session.unchecked.insert(params.TextDocument.URI);
  session.workspace.Opened(params.TextDocument.URI);
  recycle(transport, session.state.OpenDocument(std::move(params.TextDocument.URI),
                                                stored(transport, params.TextDocument.Text)));
  return {};
}

// The changes apply in turn. One without a range carries the whole text, so only the last such
// one matters, with the changes of ranges after it; their bytes are copied into the text.
Error didChange(Session& session, rpc::Transport& transport,
                protocol::DidChangeTextDocumentParams& params) {
  if (!params.ContentChanges || params.ContentChanges->empty()) return {};
  const std::vector<protocol::TextDocumentContentChangeEvent>& changes = *params.ContentChanges;
  const std::string& uri = params.TextDocument.URI;
  if (session.client.PublishDiagnostics) session.unchecked.insert(uri);
  session.workspace.Opened(uri);
  auto whole = std::find_if(changes.rbegin(), changes.rend(),
                            [](const auto& change) { return !change.Range; });
  if (whole != changes.rend()) {
    // Changes of ranges after it lie in the same frame, so then the text is copied: the frame
    // must not become the text that they are copied into.
    analysis::DocumentText text = whole == changes.rbegin() ? stored(transport, whole->Text)
                                                            : analysis::DocumentText(whole->Text);
    recycle(transport, session.state.UpdateDocument(uri, std::move(text)));
  }
  for (auto change = whole.base(); change != changes.end(); ++change) {
    session.state.EditDocument(uri, *change->Range, change->Text);
  }
  return {};
}

// A token without a document is logged, and the editor is told there is nothing to show.
Answer<std::optional<protocol::HoverResult>> hover(Session& session, rpc::Transport&,
                                                   protocol::HoverParams& params) {
  // A template's name is shown to an editor that announced hovers; one that announced nothing is
  // answered as designed.
  if (session.client.Hover) {
    const std::string& uri = params.TextDocument.URI;
    if (auto name =
            analysis::NameHover(session.workspace, uri, session.state.Text(uri), params.Position)) {
      return {std::move(name)};
    }
  }
  auto [result, err] = session.state.Hover(params.TextDocument.URI, params.Position);
  if (err) return {std::nullopt, err};
  return {std::move(result)};
}

Answer<JSONText> completion(Session& session, rpc::Transport&, protocol::CompletionParams& params) {
  if (session.client.Completion) {
    const std::string& uri = params.TextDocument.URI;
    if (auto names = analysis::NameCompletion(session.workspace, uri, session.state.Text(uri),
                                              params.Position)) {
      session.completionJSON = json::Encode(names);
      return JSONText{session.completionJSON};
    }
    session.completionJSON = json::Encode(
        session.state.DirectiveCompletion(uri, params.Position, session.client.Snippets));
    return JSONText{session.completionJSON};
  }
  auto [items, err] = session.state.Completion(params.TextDocument.URI, params.Position);
  if (err) return Answer<JSONText>::Failed(protocol::InternalError, err);
  return JSONText{session.completions.Encode(items)};
}

Answer<std::vector<protocol::DocumentSymbol>> documentSymbol(Session& session, rpc::Transport&,
                                                             protocol::TextDocumentParams& params) {
  return analysis::Outline(session.state.Text(params.TextDocument.URI));
}

Answer<std::vector<protocol::FoldingRange>> foldingRange(Session& session, rpc::Transport&,
                                                         protocol::TextDocumentParams& params) {
  return analysis::Folds(session.state.Text(params.TextDocument.URI));
}

Answer<std::optional<std::vector<protocol::Location>>> definition(
    Session& session, rpc::Transport&, protocol::DefinitionParams& params) {
  const std::string& uri = params.TextDocument.URI;
  return analysis::Definition(session.workspace, uri, session.state.Text(uri), params.Position);
}

Answer<std::vector<protocol::DocumentLink>> documentLink(Session& session, rpc::Transport&,
                                                         protocol::TextDocumentParams& params) {
  const std::string& uri = params.TextDocument.URI;
  return analysis::Links(session.workspace, uri, session.state.Text(uri));
}

using Handler = void (*)(const Incoming&);

struct Route {
  std::string_view method;
  Handler handle;
  // For a method past the design: whether the editor announced it. To one that did not, the
  // method is not served, as designed.
  bool (*offered)(const Session&) = nullptr;
};

bool definitionOffered(const Session& session) { return session.client.Definition; }
bool documentLinkOffered(const Session& session) { return session.client.DocumentLink; }

// The methods served, compared byte for byte, letter case included.
constexpr Route routes[] = {
    {"initialize",
     Request<protocol::InitializeRequestParams, protocol::InitializeResult, initialize>},
    {"shutdown", Request<NoParams, JSONText, shutdown>},
    {"textDocument/didOpen", Notification<protocol::DidOpenTextDocumentParams, didOpen>},
    {"textDocument/didChange", Notification<protocol::DidChangeTextDocumentParams, didChange>},
    {"textDocument/hover",
     Request<protocol::HoverParams, std::optional<protocol::HoverResult>, hover>},
    {"textDocument/completion", Request<protocol::CompletionParams, JSONText, completion>},
    {"textDocument/documentSymbol",
     Request<protocol::TextDocumentParams, std::vector<protocol::DocumentSymbol>, documentSymbol>},
    {"textDocument/foldingRange",
     Request<protocol::TextDocumentParams, std::vector<protocol::FoldingRange>, foldingRange>},
    {"textDocument/definition",
     Request<protocol::DefinitionParams, std::optional<std::vector<protocol::Location>>,
             definition>,
     definitionOffered},
    {"textDocument/documentLink",
     Request<protocol::TextDocumentParams, std::vector<protocol::DocumentLink>, documentLink>,
     documentLinkOffered},
};

}  // namespace

void handleMessage(rpc::Transport& transport, Session& session,
                   const rpc::DecodedMessage& message) {
  const std::string_view method = message.envelope.Method;
  const Route* route = std::ranges::find(routes, method, &Route::method);
  if (route != std::end(routes) && (!route->offered || route->offered(session))) {
    route->handle({message, session, transport});
    return;
  }
  // A request the server does not serve is told so; notifications, and the editor's own
  // responses (which have no method), are ignored.
  if (method.empty()) return;
  if (std::optional<int64_t> id = message.envelope.AnswerableID()) {
    transport.ReplyError(*id,
                         {protocol::MethodNotFound, "method not found: " + std::string(method)});
  }
}

void publishDiagnostics(rpc::Transport& transport, Session& session) {
  for (const std::string& uri : session.unchecked) {
    const std::string_view text = session.state.Text(uri);
    protocol::PublishDiagnosticsParams params{uri, analysis::Problems(text)};
    // The names that lead nowhere, in the order of the text among the structure's problems.
    std::vector<protocol::Diagnostic> names = analysis::NameProblems(session.workspace, uri, text);
    if (!names.empty()) {
      params.Diagnostics.insert(params.Diagnostics.end(), names.begin(), names.end());
      std::ranges::stable_sort(params.Diagnostics, {}, [](const protocol::Diagnostic& d) {
        return std::pair(d.Range.Start.Line, d.Range.Start.Character);
      });
    }
    const bool had = session.withProblems.contains(uri);
    if (params.Diagnostics.empty()) {
      session.withProblems.erase(uri);
      if (!had) continue;
    } else {
      session.withProblems.insert(uri);
    }
    transport.Notify("textDocument/publishDiagnostics", json::Encode(params));
  }
  session.unchecked.clear();
}

}  // namespace morvella::server
