// The read loop in-process: what its guard does with a failure that nothing else expects, and the
// texts it stores from frames, against plain copies of them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "server/internal/logger/logger.h"
#include "server/server.h"
#include "tests/server/loop/scripted_editor.h"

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

// Serves `editor`'s frames in reads of sizes drawn by `readSize`, and checks every answer.
void serveAndCheck(const model::ScriptedEditor& editor, const std::function<size_t()>& readSize,
                   const std::string& where) {
  const std::string& input = editor.input();
  size_t at = 0;
  std::vector<std::string> answers;
  Serve(
      [&](char* buf, size_t n) -> long {
        const size_t k = std::min({n, input.size() - at, readSize()});
        input.copy(buf, k, at);
        at += k;
        return static_cast<long>(k);
      },
      [&](std::string_view frame) { answers.emplace_back(frame); });
  ASSERT_EQ(answers.size(), editor.answers().size()) << where;
  for (size_t i = 0; i < answers.size(); ++i) {
    ASSERT_EQ(answers[i], editor.answers()[i]) << where << ", hover " << i;
  }
}

// A message whose whole text is large enough to keep its frame, followed by changes of ranges
// whose bytes lie in the same frame, right behind it: the text must not grow over them.
TEST(ServeDocuments, ChangesOfRangesAfterAWholeTextInOneMessage) {
  const std::string uri = "file:///a.mvl";
  const std::string whole = std::string(100000, 'x') + "\n@if(y)";
  model::ScriptedEditor editor;
  editor.open(uri, "@end");
  editor.change(uri, std::vector<model::Change>{
                         {std::nullopt, whole},
                         {protocol::Range{{0, 0}, {0, 0}}, "@each(i in xs)"},
                         {protocol::Range{{1, 7}, {1, 7}}, "@else"},
                     });
  editor.hover(uri, 0, 1);
  editor.hover(uri, 1, 8);
  editor.hover(uri, 1, 2);
  ASSERT_NO_FATAL_FAILURE(serveAndCheck(
      editor, [] { return 1 << 20; }, "one message"));
  ASSERT_EQ(editor.text(uri), "@each(i in xs)" + std::string(100000, 'x') + "\n@if(y)@else");
}

// Random sessions: documents opened and changed in turn, with texts small and past half a frame,
// several changes to a message, whole texts and ranges, and reads of any size; every hover must
// answer as the copies do.
TEST(ServeDocuments, RandomSessionsAnswerAsPlainCopies) {
  const std::vector<std::string>& lines = model::PlainLines;
  const std::vector<std::string>& escaped = model::EscapedLines;
  const std::vector<std::string> uris = {"file:///a.mvl", "file:///b.mvl",
                                         "file:///" + std::string(3000, 'c') + ".mvl"};
  std::mt19937 random(28);
  const auto below = [&](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  // Small texts, and large ones past half of the buffers their frames are read into (64 KiB to
  // 256 KiB), which grow with the largest frame yet.
  const auto text = [&] {
    const size_t kind = below(3);
    const size_t size = kind == 0   ? below(300)
                        : kind == 1 ? 33000 + below(25000)
                                    : 70000 + below(70000);
    std::string t;
    while (t.size() < size) {
      t += below(8) == 0 ? escaped[below(escaped.size())] : lines[below(lines.size())];
    }
    return t;
  };
  for (int session = 0; session < 24; ++session) {
    model::ScriptedEditor editor;
    std::vector<size_t> lineCounts(uris.size(), 0);
    for (int step = 0; step < 30; ++step) {
      const size_t doc = below(uris.size());
      const size_t op = below(5);
      if (op == 0) {
        const std::string t = text();
        editor.open(uris[doc], t);
        lineCounts[doc] = std::count(t.begin(), t.end(), '\n');
      } else if (op == 1) {
        std::vector<std::string> texts(below(4));
        for (std::string& t : texts) t = text();
        editor.change(uris[doc], texts);
        if (!texts.empty())
          lineCounts[doc] = std::count(texts.back().begin(), texts.back().end(), '\n');
      } else if (op == 2) {
        // Changes of ranges, now and then after a whole text, as an editor that asked for them
        // sends them.
        std::vector<model::Change> changes;
        if (below(4) == 0) changes.push_back({std::nullopt, text()});
        for (size_t n = below(4) + 1; n > 0; --n) {
          const uint64_t line = below(lineCounts[doc] + 2);
          const protocol::Position start{line, below(20)};
          const protocol::Position end{line + below(3), below(20)};
          changes.push_back(
              {protocol::Range{start, end}, below(3) == 0 ? "" : lines[below(lines.size())]});
        }
        editor.change(uris[doc], changes);
        const std::string& t = editor.text(uris[doc]);
        lineCounts[doc] = std::count(t.begin(), t.end(), '\n');
      } else {
        editor.hover(uris[doc], below(lineCounts[doc] + 2), below(4));
      }
    }
    const auto readSize = [&] {
      const size_t kind = below(3);
      return kind == 0 ? 1 + below(16) : kind == 1 ? 1 + below(4096) : 1 + below(300000);
    };
    ASSERT_NO_FATAL_FAILURE(serveAndCheck(editor, readSize, "session " + std::to_string(session)));
  }
}

}  // namespace
}  // namespace morvella::server
