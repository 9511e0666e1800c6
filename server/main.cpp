#include <csignal>

#include "server/internal/logger/logger.h"
#include "server/server.h"

int main() {
  // The editor may close its end of our output at any time; a write then fails with EPIPE
  // instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  morvella::logger::initLoggers();
  morvella::server::Serve(morvella::rpc::readStdin, morvella::server::writeStdout);
  return 0;
}
