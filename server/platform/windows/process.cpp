#include "server/platform/process.h"

#include <windows.h>

namespace morvella::platform {

// Standard handles need nothing: a file opened later never takes the place of a closed one, and
// the server reads and writes them directly, in binary, never through the C library's text mode.
// Only the system's error boxes are turned off: an editor's child process must fail, not wait
// for a click.
void PrepareProcess() { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX); }

void WriteStandardError(std::string_view text) {
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &n,
              nullptr);
}

}  // namespace morvella::platform
