#include "server/platform/stdio.h"

#include <windows.h>

namespace morvella::platform {

// The standard handles are read and written directly, never through the C library's streams,
// whose text mode would turn CR LF into LF on the way in and LF into CR LF on the way out.

long readStdin(char* buf, size_t n) {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  for (bool madeBlocking = false;;) {
    DWORD got = 0;
    if (::ReadFile(in, buf, static_cast<DWORD>(n), &got, nullptr)) return static_cast<long>(got);
    // A pipe that the editor made non-blocking (PIPE_NOWAIT) and that has nothing yet: no end.
    if (::GetLastError() != ERROR_NO_DATA) return 0;  // closed (ERROR_BROKEN_PIPE) or failing
    // The pipe is made blocking, so that the wait is the system's own read, which ends with the
    // input: a poll learns of the end only from the error that a later read gives, and the
    // system gives a pipe being closed the same error as an empty one.
    DWORD wait = PIPE_READMODE_BYTE | PIPE_WAIT;
    if (!madeBlocking && ::SetNamedPipeHandleState(in, &wait, nullptr, nullptr)) {
      madeBlocking = true;
      continue;
    }
    // Where the mode cannot be changed, the pipe itself is asked whether its writer is gone.
    DWORD available = 0;
    if (!::PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) return 0;
    if (available == 0) ::Sleep(1);
  }
}

bool stdinPending() {
  // Only a pipe can be asked without reading it; a file or a console is taken to have nothing.
  DWORD available = 0;
  return ::PeekNamedPipe(::GetStdHandle(STD_INPUT_HANDLE), nullptr, 0, nullptr, &available,
                         nullptr) &&
         available > 0;
}

void writeStdout(std::string_view frame) {
  // A short write would leave half a frame on the wire and break every later one, so the rest
  // is written too, waiting on a non-blocking pipe until it takes more; a real failure (the
  // editor closed its end) drops the response.
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  while (!frame.empty()) {
    DWORD n = 0;
    if (!::WriteFile(out, frame.data(), static_cast<DWORD>(frame.size()), &n, nullptr)) return;
    if (n == 0) ::Sleep(1);
    frame.remove_prefix(n);
  }
}

}  // namespace morvella::platform
