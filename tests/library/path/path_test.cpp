#include "library/path/path.h"

#include <gtest/gtest.h>

namespace morvella::path {
namespace {

TEST(Path, JoinCleanAndDir) {
  struct Case {
    std::string got, want;
  };
  for (const Case& c : {
           Case{Join({"metadata", "en", "if.md"}), "metadata/en/if.md"},
           Case{Join({"metadata", "", "if.md"}), "metadata/if.md"},
           Case{Join({"metadata/", "./en//", "if.md"}), "metadata/en/if.md"},
           Case{Join({"metadata", "en/../fr", "if.md"}), "metadata/fr/if.md"},
           Case{Join({"/home/u/AppData/", "morvella", "logs"}), "/home/u/AppData/morvella/logs"},
           Case{Join({"", "morvella", "logs"}), "morvella/logs"},
           Case{Join({"metadata", "..", ".."}), ".."},
           Case{Join({"a", ".."}), "."},
           Case{Join({"/metadata", "../../en"}), "/en"},
           Case{Join({"", ""}), ""},
           Case{Join({}), ""},
           Case{Join({"/"}), "/"},
           Case{Join({"/", "a"}), "/a"},
           Case{Join({"a/", ""}), "a"},
           Case{Join({".", "a"}), "a"},
           Case{Join({"a", ".b", "c.", "..."}), "a/.b/c./..."},
           Case{Clean(""), "."},
           Case{Clean("/"), "/"},
           Case{Dir("/a/b/morvella-lsp.log"), "/a/b"},
           Case{Dir("morvella-lsp.log"), "."},
       }) {
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace
}  // namespace morvella::path
