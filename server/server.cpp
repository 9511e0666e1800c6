/*
 * Decodes each frame's body and dispatches it against one session, which lives as long as the call
 * and carries state from message to message.
 */
#include "server/server.h"

#include <exception>

#include "server/dispatch.h"
#include "server/internal/logger/logger.h"
#include "server/rpc/rpc.h"

namespace morvella::server {

void Serve(const rpc::ReadFn& read, const rpc::WriteFn& write, const rpc::PendingFn& pending) {
  try {
    rpc::Transport transport(read, write, pending);
    Session session;
    while (std::optional<std::span<char>> body = transport.Next()) {
      // The parse views the body's bytes, which the next call of Next may overwrite, so the
      // message is handled within this turn.
      rpc::DecodedMessage msg = rpc::DecodeMessage(*body);
      if (msg.err) {
        logger::Error().Printf("Got an error: %s", msg.err.Message());
        continue;
      }
      handleMessage(transport, session, msg);
      // Checks put off while input waits stay in the session for a later turn.
      if (!session.unchecked.empty() && !transport.Waiting())
        publishDiagnostics(transport, session);
    }
    if (transport.Fault()) logger::Error().Printf("%s", transport.Fault().Message());
  } catch (const std::exception& e) {
    logger::Error().Println({"Recovered from panic: ", e.what()});
  } catch (...) {
    logger::Error().Println({"Recovered from panic: ", "unknown failure"});
  }
}

}  // namespace morvella::server
