// The log's lines and the file under them, on every system: line layout, the bound shared by
// servers, a fragment that another server left, and writer processes sharing one log.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

// Runs the writers, each a process of its own, all at once; their exit statuses.
#ifdef _WIN32
std::vector<int> runAll(const std::vector<std::vector<std::string>>& commands) {
  wchar_t self[MAX_PATH];
  std::wstring dir(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  dir.erase(dir.find_last_of(L"\\/") + 1);
  std::vector<HANDLE> started;
  for (const std::vector<std::string>& args : commands) {
    std::wstring line = L"\"" + dir + L"log_writer.exe\"";
    for (const std::string& arg : args) line += L" \"" + fs::path(arg).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
      ADD_FAILURE() << "CreateProcessW: " << GetLastError();
      continue;
    }
    CloseHandle(process.hThread);
    started.push_back(process.hProcess);
  }
  std::vector<int> statuses;
  for (HANDLE process : started) {
    DWORD code = 1;
    WaitForSingleObject(process, INFINITE);
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    statuses.push_back(static_cast<int>(code));
  }
  return statuses;
}
#else
std::vector<int> runAll(const std::vector<std::vector<std::string>>& commands) {
  std::vector<pid_t> started;
  for (std::vector<std::string> args : commands) {
    args.insert(args.begin(), MORVELLA_LOG_WRITER);
    // Under an emulator, which no binfmt entry starts by itself, the emulator comes first.
    if (std::string_view(MORVELLA_EMULATOR) != "") args.insert(args.begin(), MORVELLA_EMULATOR);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "posix_spawnp " << argv[0];
      continue;
    }
    started.push_back(pid);
  }
  std::vector<int> statuses;
  for (pid_t pid : started) {
    int status = 0;
    waitpid(pid, &status, 0);
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return statuses;
}
#endif

// Servers sharing one log, as writer processes of the same code: every line is whole and on a
// line of its own (no empty line, none run into another). Unbounded, the file holds every line
// once; with a bound small enough that they move it aside many times, neither file passes it by
// more than a line per writer, and a line lost while another writer moves the file is counted.
TEST(LogFile, SharedByWriterProcesses) {
  // Under an emulator (wine's server takes part in every call) fewer lines keep it to seconds.
  const int writers = 8, lines = std::string_view(MORVELLA_EMULATOR).empty() ? 3000 : 300;
  const uint64_t longest = 40 + 700 + 16;
  const std::regex wellFormed(R"((w\d) (\d+) x+|Log lines lost since the last one written: \d+)");
  for (const uint64_t limit : {uint64_t{1} << 40, uint64_t{64} << 10}) {
    SCOPED_TRACE(limit);
    const bool unbounded = limit > uint64_t{1} << 30;
    Dir dir;
    std::vector<std::vector<std::string>> commands;
    for (int w = 0; w < writers; ++w) {
      commands.push_back(
          {dir.path, std::to_string(limit), std::to_string(lines), "w" + std::to_string(w)});
    }
    for (int status : runAll(commands)) EXPECT_EQ(status, 0);

    std::vector<std::vector<int>> seen(writers, std::vector<int>(lines));
    for (const std::string name : {"morvella-lsp.log", "morvella-lsp.log.1"}) {
      SCOPED_TRACE(name);
      const std::string text = readFile(dir.path + "/" + name);
      if (!unbounded) {
        EXPECT_LE(text.size(), limit + writers * longest);
      }
      EXPECT_TRUE(text.empty() || text.back() == '\n');
      std::istringstream in(text);
      int bad = 0;
      std::smatch m;
      for (std::string line; std::getline(in, line);) {
        if (!std::regex_match(line, m, wellFormed)) {
          if (++bad <= 5) ADD_FAILURE() << "line: \"" << line.substr(0, 80) << '"';
        } else if (m[1].matched) {
          ++seen[m[1].str()[1] - '0'][std::stoi(m[2].str())];
        }
      }
      EXPECT_EQ(bad, 0);
    }
    if (!unbounded) continue;
    int wrong = 0;
    for (int w = 0; w < writers; ++w) {
      for (int i = 0; i < lines; ++i) {
        if (seen[w][i] != 1 && ++wrong <= 5)
          ADD_FAILURE() << "w" << w << " " << i << ": " << seen[w][i] << " times";
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace morvella::logger
