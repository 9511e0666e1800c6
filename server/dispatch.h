#pragma once

#include <string>
#include <unordered_set>

#include "server/analysis/state.h"
#include "server/analysis/workspace.h"
#include "server/lsp/capabilities.h"
#include "server/lsp/completion_result.h"
#include "server/rpc/rpc.h"
#include "server/rpc/transport.h"

namespace morvella::server {

// What the dispatcher serves from, for as long as the read loop runs.
struct Session {
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  analysis::State state = analysis::NewState();
  // Where the templates that the documents name are, read through the store for open ones.
  analysis::Workspace workspace{state};
  protocol::CompletionResult completions;
  std::string completionJSON;  // the last answer to an editor that announced completion
  // What the editor announced in its last "initialize".
  protocol::ClientCapabilities client;
  // Documents opened or changed since their problems were last sent (for an editor that takes
  // them), and those last sent with some, which are told once they have none.
  std::unordered_set<std::string> unchecked;
  std::unordered_set<std::string> withProblems;
};

// Serves one message: a request is answered once through `transport`, a notification never.
// Failures are logged under the method's name.
void handleMessage(rpc::Transport& transport, Session& session, const rpc::DecodedMessage& message);

// Sends the problems of every document changed since they were last sent, to an editor that
// announced it takes them. The read loop calls it once no message waits, so that a burst of
// keystrokes costs one pass.
void publishDiagnostics(rpc::Transport& transport, Session& session);

}  // namespace morvella::server
