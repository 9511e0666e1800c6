// What Windows takes for an absolute path: only these may hold the log, as the working directory
// is the editor's project.
#include <gtest/gtest.h>

#include <string>

#include "server/platform/environment.h"

namespace morvella::platform {
namespace {

TEST(IsAbsolute, ADriveWithItsSeparatorOrAUncPath) {
  struct Case {
    std::string path;
    bool absolute;
  };
  for (const Case& c : {
           Case{"C:\\Users\\Zoë\\AppData\\Roaming", true},
           Case{"c:/users/zoe", true},
           Case{"\\\\server\\share\\folder", true},
           Case{"//server/share/folder", true},
           Case{"\\\\?\\C:\\Users\\Zoë", true},
           Case{"C:", false},        // the working directory of drive C
           Case{"C:folder", false},  // relative to it
           Case{"\\folder", false},  // the root of the working directory's drive
           Case{"/folder", false},
           Case{"\\\\", false},
           Case{"//", false},
           Case{"///server", false},
           Case{"folder", false},
           Case{"", false},
       }) {
    EXPECT_EQ(IsAbsolute(c.path), c.absolute) << c.path;
  }
}

}  // namespace
}  // namespace morvella::platform
