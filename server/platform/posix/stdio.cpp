#include "server/platform/stdio.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace morvella::platform {

long readStdin(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, buf, n);
    if (got >= 0) return got;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // The editor made our input non-blocking and has sent nothing yet: that is no end.
      pollfd readable{STDIN_FILENO, POLLIN, 0};
      if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return -1;
    } else if (errno != EINTR) {
      return got;
    }
  }
}

bool stdinPending() {
  pollfd readable{STDIN_FILENO, POLLIN, 0};
  return ::poll(&readable, 1, 0) > 0;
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

}  // namespace morvella::platform
