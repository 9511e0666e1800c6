#include "server/internal/logger/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

// A fresh directory, removed with everything in it at the end of the test.
class Dir {
 public:
  Dir() {
    std::string pattern = (fs::temp_directory_path() / "morvella-logger-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~Dir() { fs::remove_all(path); }
  std::string path;
};

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Restores the named environment variables when a test ends.
class Environment : public ::testing::Test {
 protected:
  explicit Environment(std::vector<const char*> names) : names(std::move(names)) {}
  void SetUp() override {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      saved.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < names.size(); ++i) set(names[i], saved[i]);
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<const char*> names;
  std::vector<std::optional<std::string>> saved;
};

class LogLocation : public Environment {
 protected:
  LogLocation() : Environment({"APPDATA", "XDG_STATE_HOME", "HOME"}) {}
};

TEST_F(LogLocation, FirstAbsoluteOfAppDataStateHomeHomeTheUserDatabaseAndTheWorkingDirectory) {
  using Env = std::optional<std::string>;
  struct Case {
    Env appData, stateHome, home;
    std::string userHome;  // from the user database; "" when it has none
    std::string want;
  };
  const Env unset;
  for (const Case& c : {
           Case{"/u/AppData/", "/u/state", "/u", "/pw", "/u/AppData/morvella/logs"},
           Case{"", "/u/state/", "/u", "/pw", "/u/state/morvella/logs"},
           Case{unset, "/u/state", unset, "/pw", "/u/state/morvella/logs"},
           Case{unset, "state", "/u", "/pw", "/u/.local/state/morvella/logs"},
           Case{unset, "", "/u/", "/pw", "/u/.local/state/morvella/logs"},
           Case{".", unset, "/u", "/pw", "/u/.local/state/morvella/logs"},
           Case{unset, "state", "", "/pw", "/pw/.local/state/morvella/logs"},
           Case{"appdata", unset, "home", "/pw", "/pw/.local/state/morvella/logs"},
           Case{unset, unset, unset, "/pw", "/pw/.local/state/morvella/logs"},
           Case{".", "state", "home", "", "morvella/logs"},
           Case{"", unset, unset, "", "morvella/logs"},
       }) {
    set("APPDATA", c.appData);
    set("XDG_STATE_HOME", c.stateHome);
    set("HOME", c.home);
    static std::string userHome;
    userHome = c.userHome;
    EXPECT_EQ(getLogsDirPath([] { return userHome; }), c.want)
        << c.appData.value_or("(unset)") << ", " << c.stateHome.value_or("(unset)") << ", "
        << c.home.value_or("(unset)") << ", " << c.userHome;
  }
  set("APPDATA", "/u/AppData");
  EXPECT_EQ(getLogPath(), "/u/AppData/morvella/logs/morvella-lsp.log");
}

TEST(UserDatabase, HomeOfTheUidWhenAbsolute) {
  Dir dir;
  const std::string passwd = dir.path + "/passwd";
  std::ofstream(passwd) << "root:x:0:0:root:/root:/bin/bash\n"
                           "ann:x:1000:1000:Ann,,,:/home/ann:/bin/bash\n"
                           "odd:x:1001:1001::relative:/bin/sh\n"
                           "short:x:1002\n";
  EXPECT_EQ(userDatabaseHome(passwd.c_str(), 1000), "/home/ann");
  EXPECT_EQ(userDatabaseHome(passwd.c_str(), 0), "/root");
  EXPECT_EQ(userDatabaseHome(passwd.c_str(), 1001), "");
  EXPECT_EQ(userDatabaseHome(passwd.c_str(), 1002), "");
  EXPECT_EQ(userDatabaseHome(passwd.c_str(), 100), "");
  EXPECT_EQ(userDatabaseHome((dir.path + "/missing").c_str(), 0), "");
}

// The working directory is the project the editor opened: a link there at any element of the log
// path fails the start, and the file it points to is never opened.
TEST(LogFile, UnderTheWorkingDirectoryNoElementMayBeALink) {
  const std::string loop = "Failed to open log file: open %s: Too many levels of symbolic links";
  struct Case {
    std::string link;  // a symbolic link to a directory or file outside, "" for none
    std::string want;  // the start-up failure, "" for none
  };
  for (const Case& c : {
           Case{"", ""},
           Case{"morvella", Sprintf(loop, "morvella")},
           Case{"morvella/logs", Sprintf(loop, "morvella/logs")},
           Case{"morvella/logs/morvella-lsp.log", Sprintf(loop, "morvella/logs/morvella-lsp.log")},
       }) {
    SCOPED_TRACE(c.link);
    Dir project, outside;
    std::ofstream(outside.path + "/morvella-lsp.log") << "kept\n";
    if (!c.link.empty()) {
      fs::create_directories(fs::path(project.path + "/" + c.link).parent_path());
      fs::create_symlink(
          c.link.ends_with(".log") ? outside.path + "/morvella-lsp.log" : outside.path,
          project.path + "/" + c.link);
    }
    const fs::path was = fs::current_path();
    fs::current_path(project.path);
    LogFile file;
    morvella::Error err = file.Open("morvella/logs", "morvella-lsp.log");
    file.Write("line\n");
    fs::current_path(was);

    EXPECT_EQ(err ? err.Message() : "", c.want);
    EXPECT_EQ(readFile(outside.path + "/morvella-lsp.log"), "kept\n");
    EXPECT_EQ(fs::directory_iterator(outside.path)->path().filename(), "morvella-lsp.log");
    if (c.want.empty()) {
      EXPECT_EQ(readFile(project.path + "/morvella/logs/morvella-lsp.log"), "line\n");
    }
  }
}

const std::string lostNotice = "[ERROR] Log lines lost since the last one written: %d\n";

// A reader that stops reading never holds up the server: what does not fit now is lost, and the
// loss is told, on a line of its own, once the reader takes lines again.
TEST(LogFile, AFifoWhoseReaderStoppedNeverBlocks) {
  Dir dir;
  const std::string fifo = dir.path + "/morvella-lsp.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  LogFile file;
  ASSERT_FALSE(file.Open(dir.path, "morvella-lsp.log"));
  Logger log(&file, "[ERROR] ", 0);

  // Longer than the pipe holds: only its start gets in.
  const std::string longLine(1 << 20, 'x');
  log.Printf("%s", longLine);
  for (int i = 0; i < 5; ++i) log.Printf("dropped");
  EXPECT_EQ(file.Lost(), 6u);

  std::string got;
  char buf[65536];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, n);
  log.Printf("back");
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(reader);

  const std::string end = "\n" + Sprintf(lostNotice, 6) + "[ERROR] back\n";
  ASSERT_TRUE(got.ends_with(end)) << got.substr(got.size() - std::min(got.size(), size_t{200}));
  const std::string fragment = got.substr(0, got.size() - end.size());
  EXPECT_GT(fragment.size(), 0u);
  EXPECT_EQ(fragment, ("[ERROR] " + longLine).substr(0, fragment.size()));
  EXPECT_EQ(file.Lost(), 0u);
}

// A file-size limit stands in for a filesystem that fills in the middle of a line and later has
// room again: the process lives on, and the fragment is ended before the next line.
TEST(LogFile, ALineCutShortIsEndedBeforeTheNext) {
  Dir dir;
  LogFile file;
  ASSERT_FALSE(file.Open(dir.path, "morvella-lsp.log"));
  Logger log(&file, "[ERROR] ", 0);
  log.Printf("first");

  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  auto handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit full = was;
  full.rlim_cur = std::string("[ERROR] first\n").size() + 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  log.Printf("cut after ten bytes");
  log.Printf("second");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &was), 0);
  std::signal(SIGXFSZ, handler);
  log.Printf("third");

  EXPECT_EQ(readFile(dir.path + "/morvella-lsp.log"),
            "[ERROR] first\n[ERROR] cu\n" + Sprintf(lostNotice, 2) + "[ERROR] third\n");
}

// Two servers share a log whose bound is 100 bytes. The one that finds it full moves it aside;
// the other, still writing to the moved file, follows to the fresh one without moving it again.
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
  for (int i = 0; i < 4; ++i) a.Write(line);  // 120 bytes: moved after the fourth
  EXPECT_EQ(readFile(old), line + line + line + line);
  EXPECT_EQ(readFile(log), "");
  b.Write("b went to the moved file\n");
  a.Write("a\n");
  b.Write("b\n");
  EXPECT_EQ(readFile(old), line + line + line + line + "b went to the moved file\n");
  EXPECT_EQ(readFile(log), "a\nb\n");
}

class TimeZone : public Environment {
 protected:
  TimeZone() : Environment({"TZ", "TZDIR"}) {}
  void TearDown() override {
    Environment::TearDown();
    tzset();
  }
};

// TZ is kept when every file the C library would read for it is missing or a regular file other
// than standard input, and dropped (the system's zone) otherwise.
TEST_F(TimeZone, ATzReadFromAnythingButARegularFileOrFromStandardInputIsDropped) {
  Dir dir;
  ASSERT_EQ(mkfifo((dir.path + "/fifo").c_str(), 0644), 0);
  std::ofstream(dir.path + "/regular") << "TZif";
  fs::create_directory(dir.path + "/rules");
  ASSERT_EQ(mkfifo((dir.path + "/rules/posixrules").c_str(), 0644), 0);
  struct Case {
    std::string tz;
    std::optional<std::string> tzDir;
    bool kept;
  };
  const std::optional<std::string> none;
  // Standard input is a regular file here, as when an editor is replaced by a recorded session.
  const int input = ::dup(STDIN_FILENO);
  std::ofstream(dir.path + "/input") << "Content-Length: 2\r\n\r\n{}";
  const int recorded = ::open((dir.path + "/input").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::dup2(recorded, STDIN_FILENO), STDIN_FILENO);
  ::close(recorded);
  for (const Case& c : {
           Case{"/dev/stdin", none, false},
           Case{dir.path + "/input", none, false},
           Case{":" + dir.path + "/fifo", none, false},
           Case{"/dev/zero", none, false},
           Case{"../../../dev/stdin", none, false},  // under the zones' directory
           Case{"fifo", dir.path, false},
           Case{"ABC5DEF", dir.path + "/rules", false},  // no such zone: rules from posixrules
           Case{":", none, true},
           Case{"", none, true},
           Case{"UTC0", none, true},
           Case{":" + dir.path + "/regular", none, true},
           Case{"regular", dir.path, true},
       }) {
    set("TZ", c.tz);
    set("TZDIR", c.tzDir);
    settleTimeZone();
    const char* tz = std::getenv("TZ");
    EXPECT_EQ(tz ? std::optional<std::string>(tz) : none,
              c.kept ? std::optional<std::string>(c.tz) : none)
        << c.tz << " " << c.tzDir.value_or("");
  }
  ::dup2(input, STDIN_FILENO);
  ::close(input);
}

}  // namespace
}  // namespace morvella::logger
