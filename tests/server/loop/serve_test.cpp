// The read loop in-process: what its guard does with a failure that nothing else expects.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "server/internal/logger/logger.h"
#include "server/server.h"

namespace morvella::server {
namespace {

const std::string initializeFrame =
    "Content-Length: 46\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}";

class ServeTest : public testing::Test {
 protected:
  // The logger keeps the log open until the process ends, and Windows keeps an open file's
  // folder, so the folder is emptied at the start of the next run rather than at the end.
  static void SetUpTestSuite() {
    // One folder per build tree (the working directory of its tests): builds may test at once.
    const std::string tree = std::filesystem::current_path().string();
    dir_ = std::filesystem::temp_directory_path() /
           ("morvella-serve-" + std::to_string(std::hash<std::string>()(tree)));
    std::filesystem::remove_all(dir_);
    // putenv, unlike setenv, is known on every system; it keeps the very string it is given.
    static std::string appData;
    appData = "APPDATA=" + dir_.string();
    putenv(appData.data());
    logger::initLoggers();
  }

  static std::string logText() {
    std::ifstream f(dir_ / "morvella/logs/morvella-lsp.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  static inline std::filesystem::path dir_;
};

TEST_F(ServeTest, AFailureWhileHandlingAFrameIsLoggedAndEndsTheLoop) {
  size_t reads = 0;
  auto input = [&](char* buf, size_t n) -> long {
    ++reads;
    std::string twoFrames = initializeFrame + initializeFrame;
    if (reads > 1 || n < twoFrames.size()) return 0;
    twoFrames.copy(buf, twoFrames.size());
    return static_cast<long>(twoFrames.size());
  };
  int writes = 0;
  auto output = [&](std::string_view) {
    ++writes;
    throw std::runtime_error("output exploded");
  };
  size_t before = logText().size();
  Serve(input, output);
  EXPECT_EQ(writes, 1) << "the frame after the failure must not be handled";
  EXPECT_EQ(reads, 1u);
  std::string log = logText().substr(before);
  // Two blanks after the colon: the message and the description are printed as two values.
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\[ERROR\] [0-9/]{10} [0-9:]{8} server\.cpp:\d+: )"
                                               R"(Recovered from panic:  output exploded\n)")))
      << log;
}

}  // namespace
}  // namespace morvella::server
