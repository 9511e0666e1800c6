// Faults around the server process: a closed output, signals, a failing input, a log file
// that takes no writes, and memory running out. Each talks with the built server step by step,
// since these need descriptors, limits and timing that a whole session run cannot set up.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/child_process.h"

namespace morvella::e2e {
namespace {

using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string initialize = frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
const std::string stringId = frame(R"({"jsonrpc":"2.0","id":"7","method":"initialize"})");
const std::string completionAt0 = frame(
    R"({"jsonrpc":"2.0","id":2,"method":"textDocument/completion",)"
    R"("params":{"textDocument":{"uri":"file:///a.mvl"},"position":{"line":0,"character":0}}})");

std::string logPath(const TempDir& appData) {
  return appData.path() + "/morvella/logs/morvella-lsp.log";
}

// Waits until the server sleeps in a read of its standard input, so that a signal sent now
// interrupts that read.
void awaitBlockedRead(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  for (int i = 0; i < 2000; ++i) {
    // The first field is the number of the system call it waits in; 0 is read on x86-64.
    if (readFile(path).starts_with("0 ")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The frame that answers `initialize`: its header and its 311 bytes of body. The bytes
// themselves are checked by the session tests.
constexpr size_t initializeAnswerSize = 23 + 311;

TEST(Faults, OutputClosedAfterAnswersWereRead) {
  TempDir appData;
  ServerProcess server({appData.path()});
  ASSERT_TRUE(server.send(initialize));
  EXPECT_THAT(server.receive(initializeAnswerSize), StartsWith("Content-Length: 311\r\n\r\n{"));

  // From here every answer fails with EPIPE; the log shows that the requests after it, and so
  // the loop, went on.
  server.closeOutput();
  ASSERT_TRUE(server.send(initialize + completionAt0 + stringId + initialize + stringId));
  server.closeInput();
  EXPECT_EQ(server.wait(), 0);
  EXPECT_THAT(server.errors(), IsEmpty());
  std::vector<std::string> log = logMessages(readFile(logPath(appData)));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_THAT(log[0], StartsWith("[ERROR] initialize error: "));
  EXPECT_EQ(log[1], log[0]);
}

// The server installs no handler, so a signal whose default action is to be ignored never
// reaches its read; SIGPIPE, which the server ignores, must not end it either; and a stop and
// continue makes the kernel restart the read. After each it still answers.
TEST(Faults, SignalsWhileWaitingForInputDoNotEndTheServer) {
  TempDir appData;
  ServerProcess server({appData.path()});
  for (int sig : {SIGWINCH, SIGCHLD, SIGURG, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    awaitBlockedRead(server.pid());
    ASSERT_EQ(kill(server.pid(), sig), 0);
    ASSERT_TRUE(server.send(initialize));
    EXPECT_EQ(server.receive(initializeAnswerSize).size(), initializeAnswerSize);
  }

  awaitBlockedRead(server.pid());
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(server.pid(), &status, WUNTRACED), server.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_EQ(kill(server.pid(), SIGCONT), 0);
  ASSERT_TRUE(server.send(initialize));
  EXPECT_EQ(server.receive(initializeAnswerSize).size(), initializeAnswerSize);

  server.closeInput();
  EXPECT_EQ(server.wait(), 0);
  EXPECT_THAT(readFile(logPath(appData)), IsEmpty());
}

TEST(Faults, AReadFailureOnInputIsTheEndOfInput) {
  struct Case {
    const char* name;
    const char* path;
    int flags;
  };
  // read() fails on both: EISDIR on a directory, EBADF on a descriptor open for writing only.
  for (const Case& c : {Case{"a directory", "/", O_RDONLY | O_DIRECTORY},
                        Case{"open for writing only", "/dev/null", O_WRONLY}}) {
    SCOPED_TRACE(c.name);
    TempDir appData;
    int fd = open(c.path, c.flags);
    ASSERT_GE(fd, 0);
    ServerProcess server({appData.path(), fd});
    close(fd);
    EXPECT_EQ(server.wait(), 0);
    EXPECT_THAT(server.receive(1, 100), IsEmpty());
    EXPECT_THAT(server.errors(), IsEmpty());
    EXPECT_THAT(readFile(logPath(appData)), IsEmpty());
  }
}

TEST(Faults, LogWritesThatFailLoseTheLinesButRequestsAreAnswered) {
  TempDir appData;
  std::filesystem::create_directories(appData.path() + "/morvella/logs");
  // Opens for appending like a file, and every write fails with ENOSPC.
  std::filesystem::create_symlink("/dev/full", logPath(appData));
  ServerProcess server({appData.path()});
  ASSERT_TRUE(server.send(stringId + initialize + frame("[1]") + stringId + initialize));
  server.closeInput();
  EXPECT_EQ(server.receive(2 * initializeAnswerSize).size(), 2 * initializeAnswerSize);
  EXPECT_EQ(server.wait(), 0);
  EXPECT_THAT(server.errors(), IsEmpty());
}

#if defined(__SANITIZE_ADDRESS__)
#define MORVELLA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVELLA_UNDER_ASAN 1
#endif
#endif

// With too little memory for the documents, an allocation fails inside a handler: the guard
// logs the failure, the read loop ends, and the process still exits with status 0.
TEST(Faults, RunningOutOfMemoryIsLoggedAndEndsTheReadLoop) {
#ifdef MORVELLA_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves its shadow memory under the same limit";
#else
  if (std::string_view(MORVELLA_EMULATOR) != "") {
    GTEST_SKIP() << "the emulator (" << MORVELLA_EMULATOR
                 << ") enforces no memory limit of the server's";
  }
  TempDir appData;
  ServerProcess server({appData.path(), -1, 64 << 20});
  ASSERT_TRUE(server.send(initialize));
  EXPECT_EQ(server.receive(initializeAnswerSize).size(), initializeAnswerSize);

  // Each document is 60,000 bytes under its own URI: far more than 64 MiB in all.
  const std::string text(60000, 'x');
  bool accepted = true;
  for (int i = 0; i < 4000 && accepted; ++i) {
    accepted = server.send(frame(R"({"jsonrpc":"2.0","method":"textDocument/didOpen",)"
                                 R"("params":{"textDocument":{"uri":"file:///)" +
                                 std::to_string(i) + R"(.mvl","text":")" + text + R"("}}})"));
  }
  EXPECT_FALSE(accepted) << "the server never ran out of memory";
  server.send(initialize);
  server.closeInput();
  EXPECT_EQ(server.wait(), 0);
  // Nothing after the failure is answered.
  EXPECT_THAT(server.receive(1, 100), IsEmpty());
  std::vector<std::string> log = logMessages(readFile(logPath(appData)));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], StartsWith("[ERROR] Recovered from panic:  "));
#endif
}

}  // namespace
}  // namespace morvella::e2e
