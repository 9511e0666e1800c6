#include "server/internal/logger/logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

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

// Restores the three variables that choose the log directory when a test ends.
class LogLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      saved.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(names); ++i) set(names[i], saved[i]);
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  static constexpr const char* names[] = {"APPDATA", "XDG_STATE_HOME", "HOME"};
  std::vector<std::optional<std::string>> saved;
};

TEST_F(LogLocation, FirstOfAppDataStateHomeHomeAndTheWorkingDirectory) {
  using Env = std::optional<std::string>;
  struct Case {
    Env appData, stateHome, home;
    std::string want;
  };
  const Env unset;
  for (const Case& c : {
           Case{"/u/AppData/", "/u/state", "/u", "/u/AppData/morvella/logs"},
           Case{"", "/u/state/", "/u", "/u/state/morvella/logs"},
           Case{unset, "/u/state", unset, "/u/state/morvella/logs"},
           Case{unset, "state", "/u", "/u/.local/state/morvella/logs"},
           Case{unset, "", "/u/", "/u/.local/state/morvella/logs"},
           Case{unset, "state", "", "morvella/logs"},
           Case{"", unset, unset, "morvella/logs"},
       }) {
    set("APPDATA", c.appData);
    set("XDG_STATE_HOME", c.stateHome);
    set("HOME", c.home);
    EXPECT_EQ(getLogsDirPath(), c.want)
        << c.appData.value_or("(unset)") << ", " << c.stateHome.value_or("(unset)") << ", "
        << c.home.value_or("(unset)");
    EXPECT_EQ(getLogPath(), c.want + "/morvella-lsp.log");
  }
}

}  // namespace
}  // namespace morvella::logger
