#pragma once

#include <string_view>

#include "server/analysis/state.h"
#include "server/internal/json/value.h"
#include "server/lsp/completion_result.h"
#include "server/rpc/transport.h"

namespace morvella::server {

// What the dispatcher serves from, for as long as the read loop runs.
struct Session {
  analysis::State state = analysis::NewState();
  protocol::CompletionResult completions;
};

// Serves one message whose method `method` was read from `body`: a request is answered once
// through `transport`, a notification never. Failures are logged under the method's name.
void handleMessage(rpc::Transport& transport, Session& session, std::string_view method,
                   const json::Document& body);

}  // namespace morvella::server
