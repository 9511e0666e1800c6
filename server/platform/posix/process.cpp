#include "server/platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace morvella::platform {

void PrepareProcess() {
  // A standard descriptor that the parent left closed would go to the next file opened, the log,
  // and responses would then be written into the log. Each closed one is held on /dev/null, and
  // since open takes the lowest free descriptor, going up from 0 fills exactly the gaps.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (::open("/dev/null", O_RDWR) != fd) {
      WriteStandardError(std::string("panic: Failed to open /dev/null: ") + std::strerror(errno) +
                         "\n");
      std::_Exit(2);
    }
  }
  // The editor may close its end of our output at any time; a write then fails with EPIPE
  // instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f, a service manager's) would kill the process at the first log
  // line past it; ignored, that write fails like one to a full disk and only the line is lost.
  std::signal(SIGXFSZ, SIG_IGN);
}

void WriteStandardError(std::string_view text) {
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace morvella::platform
