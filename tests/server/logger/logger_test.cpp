#include "server/internal/logger/logger.h"

#include <gtest/gtest.h>

#include <regex>

#include "server/internal/logger/path.h"

namespace morvella::logger {
namespace {

TEST(Path, JoinAndClean) {
  struct Case {
    std::string got, want;
  };
  for (const Case& c : {
           Case{joinPath({"/home/u/AppData/", "morvella", "logs"}),
                "/home/u/AppData/morvella/logs"},
           Case{joinPath({"", "morvella", "logs"}), "morvella/logs"},
           Case{joinPath({"/a//b/./c/..", "morvella"}), "/a/b/morvella"},
           Case{joinPath({"../x", "y"}), "../x/y"},
           Case{joinPath({"/..", "y"}), "/y"},
           Case{dirPath("/a/b/morvella-lsp.log"), "/a/b"},
           Case{dirPath("morvella-lsp.log"), "."},
           Case{cleanPath(""), "."},
       }) {
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Logger, LineLayout) {
  Logger log(-1, "[ERROR] ", Ldate | Ltime | Lshortfile);
  std::string line = log.formatLine(std::source_location::current(), "Got an error: x");
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[ERROR\] \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"
                                                R"(logger_test\.cpp:\d+: Got an error: x\n)")))
      << line;
  // A message that already ends its line gets no second line feed.
  EXPECT_TRUE(log.formatLine(std::source_location::current(), "done\n").ends_with(": done\n"));
  EXPECT_EQ(Logger(-1, "", 0).formatLine(std::source_location::current(), "plain"), "plain\n");
}

}  // namespace
}  // namespace morvella::logger
