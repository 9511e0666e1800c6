/*
 * Runs Join, Clean and Dir over a table of inputs and exact results, first in the default style
 * with forward slashes and then in the Windows style. The functions work on the text of the path
 * alone, so both styles are checked on whichever platform runs the test.
 */
#include "library/path/path.h"

#include <gtest/gtest.h>

namespace morvella::path {
namespace {

TEST(Path, JoinCleanAndDir) {
  const Style win = Style::Windows;
  struct Case {
    std::string got, want;
  };
  // Joining skips empty parts and resolves dots over the whole result: "/metadata" with "../../en"
  // stops at the root and gives "/en", while "a" with ".." gives ".". Nothing but empty parts
  // gives "", yet Clean("") gives ".". On Windows "C:\\.." stays at the drive root, "C:.." keeps
  // its dots because it is relative to the drive, and a path under the "\\\\?\\" prefix keeps its
  // slashes and dots.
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
           // Windows: the log's folder under an APPDATA in any form Windows takes.
           Case{Join({"C:\\Users\\Zoë\\AppData\\Roaming\\", "morvella", "logs"}, win),
                "C:\\Users\\Zoë\\AppData\\Roaming\\morvella\\logs"},
           Case{Join({"c:/users//zoe/./x/..", "morvella"}, win), "c:\\users\\zoe\\morvella"},
           Case{Join({"\\\\?\\C:\\uncq", "morvella", "logs"}, win),
                "\\\\?\\C:\\uncq\\morvella\\logs"},
           Case{Join({"\\\\?\\C:\\a/b\\..\\", "c"}, win),
                "\\\\?\\C:\\a/b\\..\\c"},  // taken literally
           Case{Join({"//server/share", "morvella"}, win), "\\\\server\\share\\morvella"},
           Case{Join({"\\\\server\\share\\..\\..", "morvella"}, win),
                "\\\\server\\share\\morvella"},
           Case{Join({"C:\\..", "a"}, win), "C:\\a"},
           Case{Join({"C:..", "a"}, win), "C:..\\a"},
           Case{Join({"\\a\\", "b"}, win), "\\a\\b"},
           Case{Join({"a", "..", ".."}, win), ".."},
           Case{Join({"", ""}, win), ""},
           Case{Dir("\\\\?\\C:\\uncq\\morvella\\logs\\morvella-lsp.log", win),
                "\\\\?\\C:\\uncq\\morvella\\logs"},
           Case{Dir("C:/a/morvella-lsp.log", win), "C:\\a"},
           Case{Dir("C:\\morvella-lsp.log", win), "C:\\"},
       }) {
    // A mismatch does not stop the loop, so one run reports every wrong row. The rows share this
    // line, so the printed values are what identifies the failing one.
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace
}  // namespace morvella::path
