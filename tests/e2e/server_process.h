#pragma once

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
  int inputDelayMs = 0;           // write no input before this much time has passed
  int outputDelayMs = 0;          // read none of its output before this much time has passed
  size_t inputPiece = 0;          // when set, write the input at most this many bytes at a time
  bool nonBlockingInput = false;  // its standard input made non-blocking (PIPE_NOWAIT on Windows)
  // Runs in the child just before the server is executed, after APPDATA is set (further
  // environment, the working directory, descriptors closed or made non-blocking): where the
  // server is forked, not on Windows.
  std::function<void()> inChild = {};
  // Pauses in the input: once `inputAt` bytes of it are written and `outputAt` bytes came back,
  // `action` runs and the input goes on. In the order of `inputAt`.
  struct Pause {
    size_t inputAt;
    size_t outputAt;
    std::function<void()> action;
  };
  std::vector<Pause> pauses = {};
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
