// What an editor, a shell or a checked-out project can hand the server around the wire: where
// the log goes for each environment, files planted at the log path, standard descriptors closed
// or non-blocking, input dribbled, a very long APPDATA, a file-size limit, a stalled log reader,
// time zones that are no files, a log past its bound and its folder renamed. One table; each row
// starts the built server in a fresh directory that holds the project it runs in (its working
// directory), a home directory, a state directory and an APPDATA directory.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/server_process.h"

namespace morvella::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

const std::string initialize = frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
const std::string initializeAnswer =
    "Content-Length: 311\r\n\r\n"
    R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"textDocumentSync":1,)"
    R"("hoverProvider":true,"completionProvider":{"triggerCharacters":[".","@","a","b","c",)"
    R"("d","e","f","g","h","i","j","k","l","m","n","o","p","q","r","s","t","u","v","w","x",)"
    R"("y","z"]}},"serverInfo":{"name":"varorudadaz","version":"1.0.0-beta1"}}})";
// A frame whose body is no JSON object: one log line.
const std::string notAnObject = frame("[1]");
const std::string loggedLine = "[ERROR] Got an error: ";

std::string times(int n, const std::string& s) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}

const std::string logFile = "/morvella/logs/morvella-lsp.log";
// The file that a hostile project's symlink points at, a stand-in for a shell start-up file.
const std::string standIn = "/home/.profile";
const std::string standInText = "export PATH=\"$HOME/bin:$PATH\"\n";

struct Row {
  const char* name;
  // The environment; a value that starts with "/" is a path inside the row's directory, and
  // std::nullopt leaves the variable unset.
  std::optional<std::string> appData = "/appdata";
  std::optional<std::string> stateHome = std::nullopt;  // XDG_STATE_HOME
  std::optional<std::string> home = "/home";
  std::optional<std::string> tz = std::nullopt;     // TZ; "{dir}" stands for the row's directory
  std::optional<std::string> tzDir = std::nullopt;  // TZDIR, a path inside the row's directory
  // Symlinks to the stand-in that the project ships where the log used to go.
  std::vector<std::string> planted = {"/project" + logFile};
  void (*setUp)(const std::string& dir) = nullptr;  // anything else planted
  std::vector<int> closed = {};                     // standard descriptors closed at start
  bool nonBlockingInput = false;
  bool nonBlockingOutput = false;
  int inputDelayMs = 0;
  int outputDelayMs = 0;
  size_t inputPiece = 0;
  rlim_t fileSizeLimit = RLIM_INFINITY;
  std::string input = initialize + notAnObject;
  // Done to the row's directory once `input` was answered, each followed by more input; an input
  // that ends with `initialize` is answered once it has all been read.
  std::vector<std::pair<void (*)(const std::string& dir), std::string>> midway = {};

  // What must happen.
  int exitStatus = 0;
  std::string out = initializeAnswer;
  std::string errStart = "";  // standard error starts with this; empty means it stays empty
  std::optional<std::string> logAt = "/appdata" + logFile;  // the one log file written
  std::vector<std::string> logStarts = {loggedLine};        // its lines, each by its start
  void (*check)(const std::string& dir) = nullptr;          // anything else that must hold
  bool logPastBound = false;  // the log is too long to read: `check` looks at it
};

// The log's fixed bound.
const off_t eightMiB = off_t{8} << 20;

void makeLogOfSize(const std::string& dir, off_t size) {
  const std::string log = dir + "/appdata" + logFile;
  fs::create_directories(fs::path(log).parent_path());
  std::ofstream{log};
  ASSERT_EQ(truncate(log.c_str(), size), 0);
  std::fstream(log, std::ios::in | std::ios::out).seekp(size - 1) << '\n';  // its last line ended
}

const std::string& logIn(const std::string& dir) {
  static std::string log;
  log = dir + "/appdata" + logFile;
  return log;
}

// The log path made something else while the server runs, and made free again.
void logReplacedByADirectory(const std::string& dir) {
  fs::remove(logIn(dir));
  fs::create_directory(logIn(dir));
}
void logReplacedByAFifo(const std::string& dir) {
  fs::remove(logIn(dir));
  ASSERT_EQ(mkfifo(logIn(dir).c_str(), 0644), 0);
}
void logPathFreed(const std::string& dir) { fs::remove(logIn(dir)); }

const std::string lostOne = "[ERROR] Log lines lost since the last one written: 1";

// Reads nothing, ever: the reader of a FIFO that stopped reading.
int stalledReader = -1;

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {.name = "APPDATA set: the log goes there, whatever else is set", .stateHome = "/state"},
      {.name = "APPDATA unset: the state directory that XDG_STATE_HOME names",
       .appData = std::nullopt,
       .stateHome = "/state",
       .logAt = "/state" + logFile},
      {.name = "APPDATA empty, XDG_STATE_HOME relative: the state directory under HOME",
       .appData = "",
       .stateHome = "state",
       .planted = {"/project" + logFile, "/project/state" + logFile},
       .logAt = "/home/.local/state" + logFile},
      {.name = "APPDATA relative: as if unset, never the working directory",
       .appData = ".",
       .logAt = "/home/.local/state" + logFile},
      // The next two log under the home directory of the user database, outside the row's
      // directory, so they log nothing there; a directory in the project where the log would
      // go makes a start that tried to open it fail.
      {.name = "HOME relative, APPDATA and XDG_STATE_HOME unset: the user database's home",
       .appData = std::nullopt,
       .home = "home",
       .setUp =
           [](const std::string& dir) {
             fs::create_directories(dir + "/project/home/.local/state" + logFile);
           },
       .input = initialize,
       .logAt = std::nullopt},
      {.name = "neither APPDATA nor HOME nor XDG_STATE_HOME: the user database's home",
       .appData = std::nullopt,
       .home = std::nullopt,
       .planted = {},
       .setUp = [](const std::string& dir) { fs::create_directories(dir + "/project" + logFile); },
       .input = initialize,
       .logAt = std::nullopt},
      {.name = "a FIFO at the log path: the open fails instead of waiting for a reader",
       .setUp =
           [](const std::string& dir) {
             fs::create_directories(fs::path(dir + "/appdata" + logFile).parent_path());
             ASSERT_EQ(mkfifo((dir + "/appdata" + logFile).c_str(), 0644), 0);
           },
       .exitStatus = 2,
       .out = "",
       .errStart = "panic: Failed to open log file: ",
       .logAt = std::nullopt},
      {.name = "/dev/null at the log path: lines lost, answers sent",
       .setUp =
           [](const std::string& dir) {
             fs::create_directories(fs::path(dir + "/appdata" + logFile).parent_path());
             fs::create_symlink("/dev/null", dir + "/appdata" + logFile);
           },
       .logAt = std::nullopt},
      {.name = "a FIFO at the log path whose reader stopped reading: lines lost, answers sent",
       .setUp =
           [](const std::string& dir) {
             const std::string fifo = dir + "/appdata" + logFile;
             fs::create_directories(fs::path(fifo).parent_path());
             ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
             stalledReader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
           },
       .input = times(3000, notAnObject) + initialize,  // more lines than the pipe holds
       .logAt = std::nullopt},
      {.name = "a file-size limit below the log's size: the line is lost, answers go on",
       .fileSizeLimit = 0,
       .input = notAnObject + initialize,
       .logStarts = {}},
      {.name = "TZ naming a FIFO: ignored, not waited on at the first line",
       .tz = ":{dir}/fifo",
       .setUp =
           [](const std::string& dir) { ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0); }},
      {.name = "TZ naming standard input: ignored, the input stays the server's",
       .tz = "/dev/stdin",
       .input = notAnObject + times(3000, initialize),
       .out = times(3000, initializeAnswer)},
      {.name = "a log past 8 MiB at start: moved aside, a fresh one begins",
       .setUp = [](const std::string& dir) { makeLogOfSize(dir, eightMiB + 1); },
       .check =
           [](const std::string& dir) {
             EXPECT_EQ(readFile(dir + "/appdata" + logFile + ".1").size(), size_t{eightMiB + 1});
           }},
      {.name = "a log that passes 8 MiB while running: moved aside after the line that passed",
       .setUp = [](const std::string& dir) { makeLogOfSize(dir, eightMiB); },
       .input = initialize + notAnObject + notAnObject,
       .check =
           [](const std::string& dir) {
             const std::string old = readFile(dir + "/appdata" + logFile + ".1");
             ASSERT_GT(old.size(), size_t{eightMiB});
             EXPECT_THAT(logMessages(old.substr(eightMiB)), ElementsAre(StartsWith(loggedLine)));
           }},
      {.name =
           "a log past 8 MiB that cannot be moved aside (.1 a directory): lines lost, no growth",
       .setUp =
           [](const std::string& dir) {
             makeLogOfSize(dir, eightMiB + 1);
             fs::create_directories(logIn(dir) + ".1/kept");
           },
       .check =
           [](const std::string& dir) {
             EXPECT_EQ(fs::file_size(logIn(dir)), uintmax_t{eightMiB + 1});
             EXPECT_TRUE(fs::is_directory(logIn(dir) + ".1/kept"));
           },
       .logPastBound = true},
      {.name = "the log's folder deleted while running: made again for the next line",
       .input = notAnObject + initialize,
       .midway = {{[](const std::string& dir) { fs::remove_all(dir + "/appdata/morvella"); },
                   notAnObject + initialize}},
       .out = initializeAnswer + initializeAnswer},
      {.name = "the log replaced by a directory while running: the line lost is counted",
       .input = notAnObject + initialize,
       .midway = {{logReplacedByADirectory, notAnObject + initialize},
                  {logPathFreed, notAnObject + initialize}},
       .out = times(3, initializeAnswer),
       .logStarts = {lostOne, loggedLine}},
      {.name = "the log replaced by a FIFO while running: the line lost is counted",
       .input = notAnObject + initialize,
       .midway = {{logReplacedByAFifo, notAnObject + initialize},
                  {logPathFreed, notAnObject + initialize}},
       .out = times(3, initializeAnswer),
       .logStarts = {lostOne, loggedLine}},
      {.name = "the log moved aside twice by another server while this one idled: followed",
       .input = notAnObject + initialize,
       .midway = {{[](const std::string& dir) {
                     fs::rename(logIn(dir), logIn(dir) + ".1");
                     std::ofstream(logIn(dir)) << "other\n";
                     fs::rename(logIn(dir), logIn(dir) + ".1");
                   },
                   notAnObject + initialize}},
       .out = initializeAnswer + initializeAnswer,
       .check = [](const std::string& dir) { EXPECT_EQ(readFile(logIn(dir) + ".1"), "other\n"); }},
      {.name = "the log's folder renamed while running: the path is followed, not the folder",
       .input = notAnObject + initialize,
       .midway = {{[](const std::string& dir) {
                     fs::rename(dir + "/appdata/morvella/logs", dir + "/appdata/morvella/logs.bak");
                   },
                   notAnObject + initialize}},
       .out = initializeAnswer + initializeAnswer,
       .check =
           [](const std::string& dir) {
             const std::string moved = dir + "/appdata/morvella/logs.bak/morvella-lsp.log";
             EXPECT_THAT(logMessages(readFile(moved)), ElementsAre(StartsWith(loggedLine)));
             fs::remove(moved);  // the row's one log file is the one at the path
           }},
      {.name = "a line another server left cut short (a full disk): ended before the next",
       .setUp =
           [](const std::string& dir) {
             fs::create_directories(fs::path(logIn(dir)).parent_path());
             std::ofstream(logIn(dir)) << "[INFO] cut";
           },
       .logStarts = {"unexpected layout: [INFO] cut", loggedLine}},
      {.name = "TZ naming a file that is no zone, posixrules a FIFO: ignored, nothing waited on",
       .tz = "ABC5DEF",
       .tzDir = "/zones",
       .setUp =
           [](const std::string& dir) {
             fs::create_directories(dir + "/zones");
             std::ofstream(dir + "/zones/ABC5DEF") << "not a zone\n";
             ASSERT_EQ(mkfifo((dir + "/zones/posixrules").c_str(), 0644), 0);
           }},
      {.name = "APPDATA of 60,000 elements: its first cannot be created",
       .appData = "/" + std::string(300, 'x') + times(60000, "/a"),
       .exitStatus = 2,
       .out = "",
       .errStart = "panic: Failed to create log directory: mkdir ",
       .logAt = std::nullopt},
      {.name = "standard output closed: answers lost, the log holds only its lines",
       .closed = {1},
       .out = ""},
      {.name = "all three standard descriptors closed: input ends at once",
       .closed = {0, 1, 2},
       .out = "",
       .logStarts = {}},
      {.name = "non-blocking input that arrives late is waited for",
       .nonBlockingInput = true,
       .inputDelayMs = 300},
      {.name = "non-blocking output and a reader slower than the server: whole frames",
       .nonBlockingOutput = true,
       .outputDelayMs = 300,
       .input = times(1000, initialize),
       .out = times(1000, initializeAnswer),
       .logStarts = {}},
      {.name = "input written a byte at a time, ending in a header of carriage returns",
       .inputPiece = 1,
       .input = initialize + notAnObject + "Content-Length: " + std::string(32000, '\r')},
  };
  return table;
}

std::string inside(const std::string& dir, const std::string& value) {
  return value.starts_with('/') ? dir + value : value;
}

// Every log file that the server wrote as a file of its own, symlinks and FIFOs aside.
std::vector<std::string> logFilesUnder(const std::string& dir) {
  std::vector<std::string> found;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && !e.is_symlink() && e.path().filename() == "morvella-lsp.log") {
      found.push_back(e.path().string().substr(dir.size()));
    }
  }
  return found;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Surroundings, Table) {
  const mode_t mask = umask(0);
  umask(mask);
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    const std::string dir = tmp.path();
    for (const char* sub : {"/project", "/home", "/appdata", "/state"}) {
      fs::create_directories(dir + sub);
    }
    std::ofstream(dir + standIn) << standInText;
    for (const std::string& link : row.planted) {
      fs::create_directories(fs::path(dir + link).parent_path());
      fs::create_symlink(dir + standIn, dir + link);
    }
    if (row.setUp) row.setUp(dir);
    if (HasFatalFailure()) continue;

    RunOptions options;
    options.unsetAppData = true;
    options.inputDelayMs = row.inputDelayMs;
    options.outputDelayMs = row.outputDelayMs;
    options.inputPiece = row.inputPiece;
    options.inChild = [&] {
      const std::pair<const char*, const std::optional<std::string>&> env[] = {
          {"APPDATA", row.appData},
          {"XDG_STATE_HOME", row.stateHome},
          {"HOME", row.home},
          {"TZDIR", row.tzDir}};
      for (const auto& [name, value] : env) {
        if (value) {
          setenv(name, inside(dir, *value).c_str(), 1);
        } else {
          unsetenv(name);
        }
      }
      if (row.tz) {
        std::string tz = *row.tz;
        if (size_t at = tz.find("{dir}"); at != std::string::npos) tz.replace(at, 5, dir);
        setenv("TZ", tz.c_str(), 1);
      }
      if (row.fileSizeLimit != RLIM_INFINITY) {
        const rlimit fileSize{row.fileSizeLimit, row.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(126);
      }
      if (chdir((dir + "/project").c_str()) != 0) _exit(126);
      for (int fd : row.closed) close(fd);
      if (row.nonBlockingInput) fcntl(0, F_SETFL, O_NONBLOCK);
      if (row.nonBlockingOutput) fcntl(1, F_SETFL, O_NONBLOCK);
    };
    std::string input = row.input;
    for (const auto& [action, more] : row.midway) {
      size_t answered = 0;
      for (size_t at = 0; (at = input.find(initialize, at)) != std::string::npos; ++at) {
        answered += initializeAnswer.size();
      }
      options.pauses.push_back({input.size(), answered, [&, action = action] { action(dir); }});
      input += more;
    }
    RunResult r = runServer(input, options);

    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, row.exitStatus);
    EXPECT_TRUE(r.out == row.out) << "standard output differs: " << r.out.size() << " bytes, "
                                  << row.out.size() << " expected";
    if (row.errStart.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_THAT(r.err, StartsWith(row.errStart));
    }
    if (stalledReader >= 0) close(stalledReader);
    stalledReader = -1;
    EXPECT_EQ(readFile(dir + standIn), standInText) << "the planted symlink was followed";
    if (row.check) row.check(dir);
    EXPECT_EQ(logFilesUnder(dir),
              row.logAt ? std::vector<std::string>{*row.logAt} : std::vector<std::string>{});
    if (!row.logAt) continue;
    const std::string log = dir + *row.logAt;
    if (row.logPastBound) continue;
    EXPECT_EQ(modeOf(log), 0644 & ~mask);
    EXPECT_EQ(modeOf(fs::path(log).parent_path()), 0755 & ~mask);
    const std::string text = readFile(log);
    if (text.size() > 1 << 20) {  // not moved aside: too long to print
      ADD_FAILURE() << "the log holds " << text.size() << " bytes";
      continue;
    }
    std::vector<::testing::Matcher<std::string>> lines;
    for (const std::string& start : row.logStarts) lines.push_back(StartsWith(start));
    EXPECT_THAT(logMessages(text), ElementsAreArray(lines));
  }
}

}  // namespace
}  // namespace morvella::e2e
