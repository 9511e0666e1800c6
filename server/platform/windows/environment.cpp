#include "server/platform/environment.h"

#include <shlobj.h>
#include <windows.h>

#include <cstdlib>

#include "server/platform/process.h"
#include "server/platform/windows/text.h"

namespace morvella::platform {

const path::Style kPathStyle = path::Style::Windows;

std::string Getenv(const char* name) {
  const wchar_t* value = ::_wgetenv(Wide(name).c_str());
  return value ? Narrow(value) : "";
}

bool IsAbsolute(std::string_view path) {
  auto separator = [&](size_t i) { return path.size() > i && (path[i] == '\\' || path[i] == '/'); };
  const bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') &&
                     path[1] == ':' && separator(2);
  // A UNC path needs a server's name after its two separators; "\\?\" and "\\.\" pass as such.
  const bool unc = separator(0) && separator(1) && path.size() > 2 && !separator(2);
  return drive || unc;
}

std::string StateHome() {
  wchar_t* folder = nullptr;
  const HRESULT got = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  std::string home = SUCCEEDED(got) && folder ? Narrow(folder) : "";
  ::CoTaskMemFree(folder);
  if (!IsAbsolute(home)) {
    // The working directory is the editor's project; the log never goes there.
    WriteStandardError(
        "panic: Failed to create log directory: no roaming application-data folder\n");
    std::_Exit(2);
  }
  return home;
}

}  // namespace morvella::platform
