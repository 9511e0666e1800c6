// End-to-end cases that a session file cannot express: start-up, the log file itself, frame
// sizes at the limit, and input that arrives while answers are awaited.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/e2e/server_process.h"

namespace morvella::e2e {
namespace {

const std::string initialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})";

std::string logPath(const TempDir& dir) { return dir.path() + "/morvella/logs/morvella-lsp.log"; }

TEST(Startup, CreatesAnEmptyLogFileAndAppendsOnLaterStarts) {
  TempDir appData;
  RunResult r = runServer("", {.appData = appData.path() + "/"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(std::filesystem::is_regular_file(logPath(appData)));
  EXPECT_EQ(readFile(logPath(appData)), "");
  struct stat st;
  ASSERT_EQ(stat((appData.path() + "/morvella/logs").c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);

  std::ofstream(logPath(appData)) << "earlier run\n";
  runServer(frame("[]"), {.appData = appData.path()});
  std::string log = readFile(logPath(appData));
  EXPECT_TRUE(log.starts_with("earlier run\n")) << log;
  EXPECT_EQ(logMessages(log.substr(12)).size(), 1u);
}

TEST(Startup, LogLineLayout) {
  TempDir appData;
  runServer(frame("[]"), {.appData = appData.path()});
  std::string log = readFile(logPath(appData));
  EXPECT_TRUE(std::regex_match(
      log, std::regex(R"(\[ERROR\] \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} server\.cpp:\d+: )"
                      R"(Got an error: [^\n]+\n)")))
      << log;
}

TEST(Startup, LogFileOccupiedByADirectory) {
  TempDir appData;
  std::filesystem::create_directories(logPath(appData));
  RunResult r = runServer(frame(initialize), {.appData = appData.path()});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("panic: Failed to open log file: ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
}

TEST(Startup, LogDirectoryCannotBeCreated) {
  TempDir appData;
  std::ofstream(appData.path() + "/morvella") << "a file where the directory should be";
  RunResult r = runServer(frame(initialize), {.appData = appData.path()});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("panic: Failed to create log directory: ")) << r.err;
}

// The largest frame that fits the buffer, header and separator included.
std::string frameOfSize(size_t total) {
  std::string header = "Content-Length: " + std::to_string(total - 16 - 5 - 4) + "\r\n\r\n";
  std::string body = R"({"a":")";
  body.append(total - header.size() - body.size() - 2, 'x');
  body += "\"}";
  return header + body;
}

TEST(Framing, FramesUpTo65536BytesAreRead) {
  TempDir appData;
  std::string big = frameOfSize(65536);
  ASSERT_EQ(big.size(), 65536u);
  RunResult r = runServer(big + frame(initialize), {.appData = appData.path()});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(r.out.starts_with("Content-Length: 311\r\n\r\n")) << r.out.substr(0, 40);
}

TEST(Framing, ALargerFrameEndsTheReadLoopQuietly) {
  TempDir appData;
  RunResult r = runServer(frameOfSize(65537) + frame(initialize), {.appData = appData.path()});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(logPath(appData)), "");
}

TEST(Framing, AHugeDeclaredLengthDoesNotWaitForever) {
  TempDir appData;
  RunResult r = runServer("Content-Length: 99999999999999999\r\n\r\n{}" + std::string(70000, ' '),
                          {.appData = appData.path()});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "");
}

TEST(Framing, FramesAreAnsweredWithoutWaitingForMoreInput) {
  TempDir appData;
  std::string twoFrames = frame(initialize) + frame(initialize);
  RunOptions options{.appData = appData.path()};
  options.holdInputUntil = 2 * (311 + 23);
  options.timeoutMs = 5000;
  RunResult r = runServer(twoFrames, options);
  EXPECT_FALSE(r.timedOut) << "answers waited for the end of input";
  EXPECT_EQ(r.out.size(), 2u * (311 + 23));
}

TEST(Output, AClosedOutputDoesNotStopTheServer) {
  TempDir appData;
  std::string input;
  for (int i = 0; i < 50; ++i) input += frame(initialize);
  input += frame("[]");
  RunOptions options{.appData = appData.path()};
  options.closeStdout = true;
  RunResult r = runServer(input, options);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  // The log line of the last frame shows that every frame before it was read.
  EXPECT_EQ(logMessages(readFile(logPath(appData))).size(), 1u);
}

}  // namespace
}  // namespace morvella::e2e
