// End-to-end cases that a session file cannot express: start-up, the log file itself, frame
// sizes at the limit, input that arrives while answers are awaited, large texts whose frames
// the store keeps, and input that ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "tests/e2e/server_process.h"
#include "tests/server/loop/scripted_editor.h"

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

  std::ofstream(logPath(appData), std::ios::binary) << "earlier run\n";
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

const std::string openHead =
    R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
    R"({"uri":"file:///big.mvl","text":")";
const std::string openTail = R"("}}})";

// A didOpen of a one-line text that ends in "@end", whose body is exactly `bodySize` bytes.
std::string openOfSize(size_t bodySize) {
  std::string text(bodySize - openHead.size() - openTail.size() - 4, ' ');
  text += "@end";
  return "Content-Length: " + std::to_string(bodySize) + "\r\n\r\n" + openHead + text + openTail;
}

// The largest body is read and its document served: a hover at its very end finds the directive.
TEST(Framing, BodiesUpTo16MiBAreServed) {
  TempDir appData;
  const size_t lastColumn = 16777216 - openHead.size() - openTail.size() - 1;
  const std::string hover =
      R"({"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":)"
      R"({"uri":"file:///big.mvl"},"position":{"line":0,"character":)" +
      std::to_string(lastColumn) + "}}}";
  RunResult r = runServer(openOfSize(16777216) + frame(hover),
                          {.appData = appData.path(), .timeoutMs = 60000});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(
      r.out.starts_with("Content-Length: 196\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":2,"
                        "\"result\":{\"contents\":\"(directive)\\nCloses"))
      << r.out.substr(0, 80);
  EXPECT_EQ(readFile(logPath(appData)), "");
}

// A larger one ends the read loop before its body is read, with one line that says why; so does a
// declared length far beyond it. Input without a header separator in 64 KiB ends it quietly.
TEST(Framing, ALargerBodyEndsTheReadLoopWithALogLine) {
  struct Case {
    std::string input;
    std::vector<std::string> log;
  };
  for (const Case& c : {
           Case{openOfSize(16777217),
                {"[ERROR] Frame too large: Content-Length 16777217 exceeds the limit of 16777216 "
                 "bytes"}},
           Case{"Content-Length: 99999999999999999\r\n\r\n{}" + std::string(70000, ' '),
                {"[ERROR] Frame too large: Content-Length 99999999999999999 exceeds the limit of "
                 "16777216 bytes"}},
           Case{std::string(65536, 'x') + "\r\n\r\n{}", {}},
       }) {
    TempDir appData;
    RunResult r = runServer(c.input + frame(initialize), {.appData = appData.path()});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(logMessages(readFile(logPath(appData))), c.log);
  }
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

// `line` repeated to `size` bytes: past half the buffer its frame is read into, so that the text
// keeps its frame (`line` needs no escapes, which would make the frame larger).
std::string large(const std::string& line, size_t size) {
  std::string text;
  while (text.size() < size) text += line;
  return text;
}

// Several changes in one message: the later texts lie in the frame that an earlier one kept, or
// in one that the text replaced gave back, and each must be stored as it came.
TEST(Documents, SeveralChangesInOneMessage) {
  const std::string uri = "file:///page.mvl";
  const std::string longURI = "file:///" + std::string(20000, 'u') + ".mvl";
  struct Case {
    const char* name;
    std::function<void(model::ScriptedEditor&, size_t)> steps;
  };
  const Case cases[] = {
      {"a large text, then small ones",
       [&](model::ScriptedEditor& e, size_t size) {
         e.open(uri, large("{{ x }} a paragraph\n", size));
         e.change(uri, {large("{{ i }} an item\n", size), "@end\n", "@if(y)\n"});
         e.hover(uri, 0, 1);
       }},
      {"small texts in a frame made large by its URI",
       [&](model::ScriptedEditor& e, size_t size) {
         e.open(longURI, large("{{ x }} a paragraph\n", size));
         e.change(longURI, {"x", "y", "@each(i in xs)\n  <li>{{ i }}</li>\n@end\n"});
         e.hover(longURI, 0, 1);
         e.hover(longURI, 2, 1);
       }},
  };
  for (const Case& c : cases) {
    for (const size_t size : {40000, 100000}) {
      model::ScriptedEditor editor;
      c.steps(editor, size);
      for (const size_t read : {size_t{1} << 20, size_t{4096}}) {
        TempDir appData;
        const RunResult r =
            runServer(editor.input(), {.appData = appData.path(), .inputPiece = read});
        const std::string where = std::string(c.name) + ", texts of " + std::to_string(size) +
                                  ", input in pieces of " + std::to_string(read);
        EXPECT_EQ(r.exitStatus, 0) << where;
        std::string want;
        for (const std::string& answer : editor.answers()) want += answer;
        EXPECT_EQ(r.out, want) << where;
      }
    }
  }
}

// Many short sessions, one after another, on blocking and non-blocking input, each with input
// that ends while the server may be waiting for more: every one ends with its input. A server
// that missed the end would outlive its short timeout.
TEST(Input, EverySessionEndsWithItsInput) {
  const std::string inputs[] = {"", "Content-Length: 0\r\n\r\n", "content-length: 2\r\n\r\n{}",
                                frame(initialize), "Content-Length: 9\r\n\r\n{"};
  TempDir appData;
  for (int i = 0; i < 24; ++i) {
    RunResult r = runServer(inputs[i % 5], {.appData = appData.path(),
                                            .timeoutMs = 10000,
                                            .inputDelayMs = i % 3,
                                            .nonBlockingInput = i % 2 == 1});
    EXPECT_FALSE(r.timedOut) << "session " << i << " outlived its input";
    EXPECT_EQ(r.exitStatus, 0) << "session " << i;
  }
}

}  // namespace
}  // namespace morvella::e2e
