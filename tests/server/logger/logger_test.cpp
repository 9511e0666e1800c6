// The log's lines and the file under them, on every system: line layout, the bound shared by
// servers, and a fragment that another server left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "server/internal/logger/logger.h"
#include "tests/server/logger/fixtures.h"

namespace morvella::logger {
namespace {

namespace fs = std::filesystem;

TEST(Logger, LineLayout) {
  Logger log(nullptr, "[ERROR] ", Ldate | Ltime | Lshortfile);
  std::string line = log.formatLine(std::source_location::current(), "Got an error: x");
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[ERROR\] \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"
                                                R"(logger_test\.cpp:\d+: Got an error: x\n)")))
      << line;
  // A message that already ends its line gets no second line feed.
  EXPECT_TRUE(log.formatLine(std::source_location::current(), "done\n").ends_with(": done\n"));
  EXPECT_EQ(Logger(nullptr, "", 0).formatLine(std::source_location::current(), "plain"), "plain\n");
}

// Two servers share a log whose bound is 100 bytes. The one that finds it full moves it aside;
// the other, still holding the moved file, follows to the fresh one without moving it again.
TEST(LogFile, MovedAsideOnceWhenItPassesTheBound) {
  Dir dir;
  const std::string log = dir.path + "/morvella-lsp.log", old = log + ".1";
  std::ofstream(log) << std::string(101, 'o');  // over the bound at start
  std::ofstream(old) << "older\n";
  LogFile a, b;
  ASSERT_FALSE(a.Open(dir.path, "morvella-lsp.log", 100));
  EXPECT_EQ(readFile(old), std::string(101, 'o'));
  EXPECT_EQ(readFile(log), "");
  ASSERT_FALSE(b.Open(dir.path, "morvella-lsp.log", 100));

  const std::string line = std::string(29, 'a') + "\n";
  for (int i = 0; i < 4; ++i) a.Write("", line);  // 120 bytes: moved after the fourth
  EXPECT_EQ(readFile(old), line + line + line + line);
  EXPECT_EQ(readFile(log), "");
  b.Write("", "b went to the fresh file\n");
  a.Write("", "a\n");
  b.Write("", "b\n");
  EXPECT_EQ(readFile(old), line + line + line + line);
  EXPECT_EQ(readFile(log), "b went to the fresh file\na\nb\n");
}

// What the log does when the file cannot be moved aside, or when another server left a line cut
// short: the file stays within its bound, and every line starts on a line of its own.
TEST(LogFile, StaysBoundedAndStartsEachLineOnItsOwn) {
  struct Case {
    const char* name;
    std::string before;   // the log's text at start
    bool oldIsDirectory;  // ".1" cannot be replaced
    std::string want;     // the log's text after "x\n" and "y\n"
    uint64_t lost;
  };
  for (const Case& c : {
           Case{"moved aside", std::string(101, 'o'), false, "x\ny\n", 0},
           Case{"cannot be moved aside: lines lost, the file kept", std::string(101, 'o'), true,
                std::string(101, 'o'), 2},
           Case{"another server's fragment is ended first", "cut", false, "cut\nx\ny\n", 0},
       }) {
    SCOPED_TRACE(c.name);
    Dir dir;
    const std::string log = dir.path + "/morvella-lsp.log";
    std::ofstream(log, std::ios::binary) << c.before;
    if (c.oldIsDirectory) fs::create_directories(log + ".1/inside");
    LogFile file;
    ASSERT_FALSE(file.Open(dir.path, "morvella-lsp.log", 100));
    file.Write("", "x\n");
    file.Write("", "y\n");
    EXPECT_EQ(readFile(log), c.want);
    EXPECT_EQ(file.Lost(), c.lost);
  }
}

}  // namespace
}  // namespace morvella::logger
