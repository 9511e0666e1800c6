/*
 * Prepares the process and the loggers, then serves over standard input and output until Serve
 * returns.
 */
#include "server/internal/logger/logger.h"
#include "server/platform/process.h"
#include "server/platform/stdio.h"
#include "server/server.h"

int main() {
  morvella::platform::PrepareProcess();
  morvella::logger::initLoggers();
  morvella::server::Serve(morvella::platform::readStdin, morvella::platform::writeStdout,
                          morvella::platform::stdinPending);
  return 0;
}
