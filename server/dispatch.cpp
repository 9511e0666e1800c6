#include "server/dispatch.h"

#include <algorithm>
#include <optional>
#include <string>

#include "server/internal/json/json.h"
#include "server/internal/logger/logger.h"
#include "server/lsp/hover.h"
#include "server/lsp/initialize.h"
#include "server/lsp/textdocument_sync.h"

namespace morvella::server {
namespace {

using protocol::ResponseError;

// What handling one message came to.
struct Outcome {
  Error err;                  // logged under the method's name
  std::optional<int64_t> id;  // the request's, when it could be read: only then is it answered
  std::string result;         // the result's JSON text, unless `error` is set
  std::optional<ResponseError> error;
};

// A request answered with `json`; a set `err` is logged beside it.
Outcome answered(int64_t id, std::string json, Error err = {}) {
  return {std::move(err), id, std::move(json), std::nullopt};
}

// A request answered with the error `code` and the failure's text, when its id is known.
Outcome failed(Error err, std::optional<int64_t> id, int64_t code) {
  ResponseError error{code, err.Message()};
  return {std::move(err), id, {}, std::move(error)};
}

// Reads `body` into a fresh `Record` and hands it to `act`. A body that does not fit the record is
// answered with the reader's failure, when the request's id can still be read.
template <class Record, class Act>
Outcome decoded(const json::Document& body, Act&& act) {
  Record message;
  if (Error err = json::Read(body, message)) {
    return failed(err, protocol::ReadRequestID(body), protocol::InvalidParams);
  }
  return act(message);
}

Outcome initialize(Session&, rpc::Transport&, const json::Document& body) {
  return decoded<protocol::InitializeRequest>(body, [](protocol::InitializeRequest& req) {
    return answered(req.ID, json::Encode(protocol::NewInitializeResponse(req.ID).Result));
  });
}

// The server keeps nothing that shutting down would have to save; it ends with its input.
Outcome shutdown(Session&, rpc::Transport&, const json::Document& body) {
  return decoded<protocol::Request>(
      body, [](protocol::Request& req) { return answered(req.ID, "null"); });
}

// A document's text views the message's body: a large one keeps the frame it lies in, decoded in
// place, rather than taking room of its own; a small one is copied. At most one text of a message
// is stored, so only that one can hold the frame the message's other texts lie in.
analysis::DocumentText stored(rpc::Transport& transport, std::string_view text) {
  if (memory::Buffer frame = transport.Keep(text); frame.bytes) return {std::move(frame), text};
  return std::string(text);
}

// The frame of a replaced text takes the next message.
void recycle(rpc::Transport& transport, analysis::DocumentText replaced) {
  if (memory::Buffer frame = replaced.TakeFrame(); frame.bytes) transport.Recycle(std::move(frame));
}

Outcome didOpen(Session& session, rpc::Transport& transport, const json::Document& body) {
  return decoded<protocol::DidOpenTextDocumentNotification>(body, [&](auto& n) {
    recycle(transport, session.state.OpenDocument(std::move(n.Params.TextDocument.URI),
                                                  stored(transport, n.Params.TextDocument.Text)));
    return Outcome{};
  });
}

Outcome didChange(Session& session, rpc::Transport& transport, const json::Document& body) {
  return decoded<protocol::DidChangeTextDocumentNotification>(body, [&](auto& n) {
    // Each change carries the whole text, so the last one is what every change in turn leaves.
    if (n.Params.ContentChanges && !n.Params.ContentChanges->empty()) {
      recycle(transport, session.state.UpdateDocument(
                             std::move(n.Params.TextDocument.URI),
                             stored(transport, n.Params.ContentChanges->back().Text)));
    }
    return Outcome{};
  });
}

// A token without a document is logged, and the editor is told there is nothing to show.
Outcome hover(Session& session, rpc::Transport&, const json::Document& body) {
  return decoded<protocol::HoverRequest>(body, [&](protocol::HoverRequest& req) {
    auto [response, err] =
        session.state.Hover(req.ID, req.Params.TextDocument.URI, req.Params.Position);
    return answered(req.ID, err ? "null" : json::Encode(response.Result), err);
  });
}

Outcome completion(Session& session, rpc::Transport&, const json::Document& body) {
  return decoded<protocol::CompletionRequest>(body, [&](protocol::CompletionRequest& req) {
    auto [response, err] =
        session.state.Completion(req.ID, req.Params.TextDocument.URI, req.Params.Position);
    if (err) return failed(err, req.ID, protocol::InternalError);
    return answered(req.ID, session.completions.Encode(response.Result));
  });
}

enum class Kind { Request, Notification };

struct Route {
  std::string_view method;
  Kind kind;
  Outcome (*handle)(Session&, rpc::Transport&, const json::Document&);
};

// The methods served, compared byte for byte, letter case included.
constexpr Route routes[] = {
    {"initialize", Kind::Request, initialize},
    {"shutdown", Kind::Request, shutdown},
    {"textDocument/didOpen", Kind::Notification, didOpen},
    {"textDocument/didChange", Kind::Notification, didChange},
    {"textDocument/hover", Kind::Request, hover},
    {"textDocument/completion", Kind::Request, completion},
};

}  // namespace

void handleMessage(rpc::Transport& transport, Session& session, std::string_view method,
                   const json::Document& body) {
  const Route* route = std::ranges::find(routes, method, &Route::method);
  if (route == std::end(routes)) {
    // A request the server does not serve is told so; notifications, and the editor's own
    // responses (which have no method), are ignored.
    if (method.empty()) return;
    if (std::optional<int64_t> id = protocol::ReadRequestID(body)) {
      transport.ReplyError(*id,
                           {protocol::MethodNotFound, "method not found: " + std::string(method)});
    }
    return;
  }
  const Outcome outcome = route->handle(session, transport, body);
  if (outcome.err) logger::Error().Printf("%s error: %s", method, outcome.err.Message());
  if (route->kind != Kind::Request || !outcome.id) return;
  if (outcome.error) {
    transport.ReplyError(*outcome.id, *outcome.error);
  } else {
    transport.Reply(*outcome.id, outcome.result);
  }
}

}  // namespace morvella::server
