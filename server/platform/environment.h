#pragma once

#include <string>
#include <string_view>

#include "library/path/path.h"

namespace morvella::platform {

// The environment variable `name` in UTF-8; "" when it is unset.
std::string Getenv(const char* name);

// How this system spells paths; the log's path is joined and cleaned so.
extern const path::Style kPathStyle;

// Whether `path` names one place whatever the working directory: "/..." on POSIX systems; on
// Windows a drive letter and a separator ("C:\", "C:/"), a UNC path ("\\server\share", also
// "//server/share") or one that Windows takes literally ("\\?\C:\...").
bool IsAbsolute(std::string_view path);

// The folder under which the log goes when APPDATA names none: on POSIX systems the state
// directory (XDG_STATE_HOME, or .local/state under the home directory), "" when there is no home
// at all, which puts the log under the working directory; on Windows the roaming
// application-data folder that the system names, never "".
std::string StateHome();

}  // namespace morvella::platform
