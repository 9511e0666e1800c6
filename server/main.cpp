#include "server/internal/logger/logger.h"
#include "server/platform/process.h"
#include "server/rpc/stdio.h"
#include "server/server.h"

int main() {
  morvella::platform::PrepareProcess();
  morvella::logger::initLoggers();
  morvella::server::Serve(morvella::rpc::readStdin, morvella::rpc::writeStdout);
  return 0;
}
