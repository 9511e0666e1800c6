#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "tests/e2e/server_process.h"

// A server started as a child process of its own, where processes are forked: for tests that
// talk with it step by step, send it signals or limit it.
namespace morvella::e2e {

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

}  // namespace morvella::e2e
