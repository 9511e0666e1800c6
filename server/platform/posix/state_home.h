#pragma once

#include <sys/types.h>

#include <string>

namespace morvella::platform {

// The state directory: XDG_STATE_HOME when absolute, else .local/state under HOME when that is
// absolute, else under `userHome()`, the user database's home, when it gives one; "" when none
// does. The root is nobody's home: a HOME of "/" (what containers give a user without an entry)
// counts as none.
std::string StateHome(std::string (*userHome)());

// The home directory that the first entry for `uid` in the user database `passwdFile` holds, or
// "" when it holds no absolute one other than the root. The file is read only when it is a regular
// file that can be read at once.
std::string UserDatabaseHome(const char* passwdFile, uid_t uid);

}  // namespace morvella::platform
