#include "server/server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "server/analysis/state.h"
#include "server/internal/logger/logger.h"
#include "server/lsp/initialize.h"
#include "server/lsp/textdocument_sync.h"
#include "server/rpc/completion_frames.h"
#include "server/rpc/rpc.h"

namespace morvella::server {
namespace {

template <class T>
void writeResponse(const WriteFn& writer, const T& msg) {
  writer(rpc::EncodeMessage(msg));
}

// Reads the parsed body into a fresh `Record` and hands it to `act`. A body that does not fit the
// record, or an act that fails, leaves one line under the method's name.
template <class Record, class Act>
void handle(std::string_view method, const json::Document& content, Act&& act) {
  Record request;
  Error err = json::Read(content, request);
  if (!err) err = act(request);
  if (err) logger::Error().Printf("%s error: %s", method, err.Message());
}

// The dispatcher: reads `content` for `method`, acts on it and writes the response, if the
// method has one. Failures are logged to the error logger and leave the request unanswered.
void handleMessage(const WriteFn& writer, analysis::State& state,
                   rpc::CompletionFrames& completionFrames, std::string_view method,
                   const json::Document& content) {
  using namespace protocol;
  if (method == "initialize") {
    handle<InitializeRequest>(method, content, [&](InitializeRequest& req) {
      writeResponse(writer, NewInitializeResponse(req.ID));
      return Error{};
    });
  } else if (method == "textDocument/didOpen") {
    handle<DidOpenTextDocumentNotification>(method, content, [&](auto& n) {
      state.OpenDocument(std::move(n.Params.TextDocument.URI),
                         std::move(n.Params.TextDocument.Text));
      return Error{};
    });
  } else if (method == "textDocument/didChange") {
    handle<DidChangeTextDocumentNotification>(method, content, [&](auto& n) {
      if (n.Params.ContentChanges) {
        for (TextDocumentContentChangeEvent& change : *n.Params.ContentChanges) {
          state.UpdateDocument(n.Params.TextDocument.URI, std::move(change.Text));
        }
      }
      return Error{};
    });
  } else if (method == "textDocument/hover") {
    handle<HoverRequest>(method, content, [&](HoverRequest& req) {
      auto [response, err] = state.Hover(req.ID, req.Params.TextDocument.URI, req.Params.Position);
      if (!err) writeResponse(writer, response);
      return err;
    });
  } else if (method == "textDocument/completion") {
    handle<CompletionRequest>(method, content, [&](CompletionRequest& req) {
      auto [response, err] =
          state.Completion(req.ID, req.Params.TextDocument.URI, req.Params.Position);
      if (!err) writer(completionFrames.Encode(response));
      return err;
    });
  }
  // Every other method, and a message without one, is read and ignored.
}

}  // namespace

void Serve(const rpc::ReadFn& read, const WriteFn& writer) {
  try {
    rpc::FrameReader reader(read, maxFrameSize);
    analysis::State state = analysis::NewState();
    rpc::CompletionFrames completionFrames;
    while (std::optional<std::string_view> frame = reader.Next()) {
      rpc::DecodedMessage msg = rpc::DecodeMessage(*frame);
      if (msg.err) {
        logger::Error().Printf("Got an error: %s", msg.err.Message());
        continue;
      }
      handleMessage(writer, state, completionFrames, msg.method, msg.parsed);
    }
  } catch (const std::exception& e) {
    logger::Error().Println({"Recovered from panic: ", e.what()});
  } catch (...) {
    logger::Error().Println({"Recovered from panic: ", "unknown failure"});
  }
}

void writeStdout(std::string_view frame) {
  // A short write would leave half a frame on the wire and break every later one, so the rest
  // is written too, waiting on an output the editor made non-blocking until it takes more; a
  // real failure (the editor closed its end) drops the response.
  while (!frame.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, frame.data(), frame.size());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    frame.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace morvella::server
