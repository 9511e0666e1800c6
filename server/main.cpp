#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "server/internal/logger/logger.h"
#include "server/rpc/stdio.h"
#include "server/server.h"

namespace {

// A standard descriptor that the parent left closed would go to the next file opened, the log,
// and responses would then be written into the log. Each closed one is held on /dev/null, and
// since open takes the lowest free descriptor, going up from 0 fills exactly the gaps.
void holdClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (::open("/dev/null", O_RDWR) != fd) {
      morvella::logger::panic(std::string("Failed to open /dev/null: ") + std::strerror(errno));
    }
  }
}

}  // namespace

int main() {
  holdClosedStandardDescriptors();
  // The editor may close its end of our output at any time; a write then fails with EPIPE
  // instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f, a service manager's) would kill the process at the first log
  // line past it; ignored, that write fails like one to a full disk and only the line is lost.
  std::signal(SIGXFSZ, SIG_IGN);
  morvella::logger::initLoggers();
  morvella::server::Serve(morvella::rpc::readStdin, morvella::rpc::writeStdout);
  return 0;
}
