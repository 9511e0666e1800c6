#include "server/internal/logger/logger.h"

#include <gtest/gtest.h>

#include <regex>

namespace morvella::logger {
namespace {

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
