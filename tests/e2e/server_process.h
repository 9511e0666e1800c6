#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvella::e2e {

struct RunResult {
  std::string out;      // everything the server wrote to standard output
  std::string err;      // everything it wrote to standard error
  int exitStatus = -1;  // -1 when it did not exit normally
  bool timedOut = false;
};

struct RunOptions {
  std::string appData;  // the APPDATA the server sees; unset when empty
  bool unsetAppData = false;
  bool closeStdout = false;  // close our end of its standard output before it answers
  // Keep its standard input open, after all input is written, until this many bytes came
  // back: shows that answers do not wait for more input.
  size_t holdInputUntil = 0;
  int timeoutMs = 20000;
  int inputDelayMs = 0;   // write no input before this much time has passed
  int outputDelayMs = 0;  // read none of its output before this much time has passed
  size_t inputPiece = 0;  // when set, write the input at most this many bytes at a time
  std::function<void()> inChild = {};  // as in SpawnOptions
  // Pauses in the input: once `inputAt` bytes of it are written and `outputAt` bytes came back,
  // `action` runs and the input goes on. In the order of `inputAt`.
  struct Pause {
    size_t inputAt;
    size_t outputAt;
    std::function<void()> action;
  };
  std::vector<Pause> pauses = {};
};

// How the built server is started.
struct SpawnOptions {
  std::string appData;  // the APPDATA the server sees
  int stdinFd = -1;     // becomes its standard input instead of a pipe, when set
  rlim_t dataLimit = RLIM_INFINITY;
  bool unsetAppData = false;
  // Runs in the child just before the server is executed, after APPDATA is set: further
  // environment, the working directory, descriptors closed or made non-blocking.
  std::function<void()> inChild = {};
};

// A started server and our ends of its standard streams (`in` is -1 when `stdinFd` was given).
struct Spawned {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts the built server with pipes on its standard streams. Our writes to a server that
// already quit fail instead of killing the test.
Spawned spawnServer(const SpawnOptions& options);

// A started server: how every test here starts one. runServer drives it through a whole run; a
// test that talks with it step by step holds one itself. The destructor closes our ends and
// kills a server that still runs.
class ServerProcess {
 public:
  explicit ServerProcess(const SpawnOptions& options);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return s_.pid; }  // -1 once `wait` reaped it
  // Our ends of its standard streams; -1 once closed.
  int in() const { return s_.in; }
  int out() const { return s_.out; }
  int err() const { return s_.err; }

  // Writes all of `data` to its standard input; false when it stopped reading.
  bool send(std::string_view data) const;
  // Reads its standard output until `n` bytes came, the output ended or the time ran out.
  std::string receive(size_t n, int timeoutMs = 10000) const;
  // Reads its standard error to the end: call once it ended.
  std::string errors() const;
  void closeInput();
  void closeOutput();
  void closeErrors();
  // Its exit status once it ends; -1 when a signal ended it or it outlived the timeout, when it
  // is killed.
  int wait(int timeoutMs = 20000);

 private:
  Spawned s_;
};

// Starts the built server, writes `input` to its standard input, closes it, and collects what
// comes back until the process ends. A server that outlives the timeout is killed, also one that
// closed its output but does not end.
RunResult runServer(const std::string& input, const RunOptions& options);

// A fresh directory under the system's temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// "Content-Length: <n>\r\n\r\n<body>"
std::string frame(const std::string& body);

std::string readFile(const std::string& path);

// The log file's lines with the date, time and source location cut out:
// "[ERROR] 2026/01/02 03:04:05 server.cpp:12: message" becomes "[ERROR] message".
std::vector<std::string> logMessages(const std::string& logText);

}  // namespace morvella::e2e
