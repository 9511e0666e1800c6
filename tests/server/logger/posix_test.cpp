// What the log does on POSIX systems: where it goes for each environment, the user database,
// links planted in the project, FIFOs, writes cut short and time zones that are no zone files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "server/internal/logger/logger.h"
#include "server/platform/local_time.h"
#include "server/platform/posix/state_home.h"
#include "tests/server/logger/fixtures.h"

namespace morvella::logger {
namespace {

namespace fs = std::filesystem;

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
           // The root is nobody's home: what containers give a user without an entry.
           Case{unset, unset, "/", "", "morvella/logs"},
           Case{unset, unset, "//", "/pw", "/pw/.local/state/morvella/logs"},
       }) {
    set("APPDATA", c.appData);
    set("XDG_STATE_HOME", c.stateHome);
    set("HOME", c.home);
    static std::string userHome;
    userHome = c.userHome;
    EXPECT_EQ(getLogsDirPath([] { return platform::StateHome([] { return userHome; }); }), c.want)
        << c.appData.value_or("(unset)") << ", " << c.stateHome.value_or("(unset)") << ", "
        << c.home.value_or("(unset)") << ", " << c.userHome;
  }
  set("APPDATA", "/u/AppData");
  EXPECT_EQ(getLogPath(), "/u/AppData/morvella/logs/morvella-lsp.log");
}

// Read as the C library reads the file: comment lines are no entries, a uid is a number, the
// first entry for a uid decides, and a file that is no regular file is not waited on.
TEST(UserDatabase, HomeOfTheFirstEntryForTheUid) {
  Dir dir;
  const std::string passwd = dir.path + "/passwd";
  std::ofstream(passwd) << "root:x:0:0:root:/root:/bin/bash\n"
                           "#ann:x:1000:1000:gone:/home/gone:/bin/bash\n"
                           "ann:x:1000:1000:Ann,,,:/home/ann:/bin/bash\n"
                           "odd:x:1001:1001::relative:/bin/sh\n"
                           "short:x:1002\n"
                           "zero:x:01003:1003::/home/zero:/bin/sh\n"
                           "empty:x:1004:1004:::/bin/sh\n"
                           "again:x:1004:1004::/home/again:/bin/sh\n"
                           "rooted:x:1005:1005::/:/bin/sh\n";
  ASSERT_EQ(mkfifo((dir.path + "/fifo").c_str(), 0644), 0);
  struct Case {
    std::string file;
    uid_t uid;
    std::string want;
  };
  for (const Case& c : {
           Case{passwd, 1000, "/home/ann"},
           Case{passwd, 0, "/root"},
           Case{passwd, 1001, ""},
           Case{passwd, 1002, ""},
           Case{passwd, 1003, "/home/zero"},
           Case{passwd, 1004, ""},
           Case{passwd, 1005, ""},
           Case{passwd, 100, ""},
           Case{dir.path + "/missing", 0, ""},
           Case{dir.path + "/fifo", 0, ""},
       }) {
    EXPECT_EQ(platform::UserDatabaseHome(c.file.c_str(), c.uid), c.want) << c.file << " " << c.uid;
  }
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
    file.Write("", "line\n");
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

// Limits the size of the files the process writes, with SIGXFSZ ignored so that a write past the
// limit fails instead of ending the process; the limit and the signal are restored at the end.
class FileSizeLimit {
 public:
  FileSizeLimit() : handler_(std::signal(SIGXFSZ, SIG_IGN)) { getrlimit(RLIMIT_FSIZE, &was_); }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &was_);
    std::signal(SIGXFSZ, handler_);
  }
  bool Set(rlim_t bytes) {
    rlimit limit = was_;
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }

 private:
  rlimit was_{};
  void (*handler_)(int);
};

// A file-size limit stands in for a filesystem that fills in the middle of a line and later has
// room again: the process lives on, and the fragment is ended before the next line.
TEST(LogFile, ALineCutShortIsEndedBeforeTheNext) {
  Dir dir;
  LogFile file;
  ASSERT_FALSE(file.Open(dir.path, "morvella-lsp.log"));
  Logger log(&file, "[ERROR] ", 0);
  log.Printf("first");

  {
    FileSizeLimit limit;
    ASSERT_TRUE(limit.Set(std::string("[ERROR] first\n").size() + 10));
    log.Printf("cut after ten bytes");
    log.Printf("second");
  }
  log.Printf("third");

  EXPECT_EQ(readFile(dir.path + "/morvella-lsp.log"),
            "[ERROR] first\n[ERROR] cu\n" + Sprintf(lostNotice, 2) + "[ERROR] third\n");
}

// A write that the count of lost lines went out in whole, but that cut the line after it short,
// settles the count: the next count tells that one line alone.
TEST(LogFile, ACountThatWentOutIsNotToldAgain) {
  Dir dir;
  LogFile file;
  ASSERT_FALSE(file.Open(dir.path, "morvella-lsp.log"));
  Logger log(&file, "[ERROR] ", 0);
  log.Printf("first");

  {
    FileSizeLimit limit;
    const size_t first = std::string("[ERROR] first\n").size();
    ASSERT_TRUE(limit.Set(first));
    log.Printf("a");
    log.Printf("b");
    ASSERT_TRUE(limit.Set(first + Sprintf(lostNotice, 2).size() + 5));
    log.Printf("cut after five bytes");
  }
  log.Printf("last");

  EXPECT_EQ(readFile(dir.path + "/morvella-lsp.log"), "[ERROR] first\n" + Sprintf(lostNotice, 2) +
                                                          "[ERRO\n" + Sprintf(lostNotice, 1) +
                                                          "[ERROR] last\n");
}

class TimeZone : public Environment {
 protected:
  TimeZone() : Environment({"TZ", "TZDIR"}) {}
  void TearDown() override {
    Environment::TearDown();
    tzset();
  }
};

// TZ is kept when every file the C library would read for it is missing or a zone file other
// than standard input, and dropped (the system's zone) otherwise.
TEST_F(TimeZone, ATzReadFromAnythingButARegularFileOrFromStandardInputIsDropped) {
  Dir dir;
  ASSERT_EQ(mkfifo((dir.path + "/fifo").c_str(), 0644), 0);
  std::ofstream(dir.path + "/regular") << "TZif";
  fs::create_directory(dir.path + "/rules");
  std::ofstream(dir.path + "/rules/NOZONE5DST") << "UTC0\n";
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
           // A file that is no zone: the C library would read it, then posixrules.
           Case{"NOZONE5DST", dir.path + "/rules", false},
           Case{":", none, true},
           Case{"", none, true},
           Case{"UTC0", none, true},
           Case{":" + dir.path + "/regular", none, true},
           Case{"regular", dir.path, true},
       }) {
    set("TZ", c.tz);
    set("TZDIR", c.tzDir);
    platform::SettleTimeZone();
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
