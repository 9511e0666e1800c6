/*
 * Forks and executes the built server with pipes as its standard streams, then feeds it and reads
 * it back under deadlines. ServerProcess owns the descriptors and pid that spawnServer returns,
 * and sets each to -1 once it is closed or reaped. runServer drives one from a single thread: its
 * poll loop interleaves writes and reads, so a full pipe in one direction cannot stall the other.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/e2e/child_process.h"

namespace morvella::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Truncates toward zero, so 0.4 ms left gives 0; negative once `t` has passed.
int millisecondsUntil(Clock::time_point t) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count());
}

// The -1 makes a second close a no-op; the number may by then belong to another descriptor.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

Spawned spawnServer(const SpawnOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(options.stdinFd >= 0 ? options.stdinFd : in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A copy of in[1] left open in the child would keep its own standard input from ever ending.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (options.unsetAppData) {
      unsetenv("APPDATA");
    } else {
      setenv("APPDATA", options.appData.c_str(), 1);
    }
    if (options.dataLimit != RLIM_INFINITY) {
      rlimit limit{options.dataLimit, options.dataLimit};
      setrlimit(RLIMIT_DATA, &limit);
    }
    // Descriptors 0 to 2 are already the server's streams here, so the hook can change them
    // directly.
    if (options.inChild) options.inChild();
    const char* const command[] = {MORVELLA_LSP_COMMAND, nullptr};
    execvp(command[0], const_cast<char* const*>(command));
    // Reached only when exec failed; _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  // While we held out[1] or err[1], our reads would never see the end of the output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (options.stdinFd >= 0) {
    close(in[1]);
    in[1] = -1;
  }
  // Applies to the whole test process: a write to a server that quit returns EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  return {pid, in[1], out[0], err[0]};
}

ServerProcess::ServerProcess(const SpawnOptions& options) : s_(spawnServer(options)) {}

ServerProcess::~ServerProcess() {
  closeInput();
  closeOutput();
  closeErrors();
  // After `wait` the pid is -1, so no signal goes to a process that reused the number.
  if (s_.pid > 0 && waitpid(s_.pid, nullptr, WNOHANG) == 0) {
    kill(s_.pid, SIGKILL);
    waitpid(s_.pid, nullptr, 0);
  }
}

// A pipe may take only part of the data, so the rest is retried; blocks while the pipe is full.
bool ServerProcess::send(std::string_view data) const {
  while (!data.empty()) {
    ssize_t n = write(s_.in, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string ServerProcess::receive(size_t n, int timeoutMs) const {
  std::string got;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < n) {
    pollfd p{s_.out, POLLIN, 0};
    const int left = millisecondsUntil(deadline);
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    char buf[4096];
    // Never takes more than was asked for: with 300 of 334 bytes read, it asks for 34 and leaves
    // the rest for the next call.
    ssize_t r = read(s_.out, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

std::string ServerProcess::errors() const {
  std::string text;
  char buf[4096];
  for (ssize_t r; (r = read(s_.err, buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(r));
  return text;
}

void ServerProcess::closeInput() { closeFd(s_.in); }
void ServerProcess::closeOutput() { closeFd(s_.out); }
void ServerProcess::closeErrors() { closeFd(s_.err); }

int ServerProcess::wait(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  // Checked before the deadline, so even a timeout of 0 reaps a server that has already ended.
  // Call `wait` once: waitpid on -1 would take any child.
  while (waitpid(s_.pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(s_.pid, SIGKILL);
      waitpid(s_.pid, &status, 0);
      s_.pid = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s_.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunResult runServer(const std::string& input, const RunOptions& options) {
  SpawnOptions spawn;
  spawn.appData = options.appData;
  spawn.unsetAppData = options.unsetAppData;
  spawn.inChild = [&] {
    if (options.nonBlockingInput) fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
    if (options.inChild) options.inChild();
  };
  ServerProcess server(spawn);
  if (options.closeStdout) server.closeOutput();
  // A blocking write of a large input could hang while the server itself waits for us to read its
  // output.
  fcntl(server.in(), F_SETFL, O_NONBLOCK);

  RunResult result;
  size_t written = 0;
  size_t paused = 0;  // the pauses passed
  // The offset up to which input may be written now: with 30 bytes and a pause at 10, it is 10
  // until that pause has passed, then 30.
  auto writable = [&] {
    return paused < options.pauses.size() ? options.pauses[paused].inputAt : input.size();
  };
  auto closeInputWhenDone = [&] {
    // A loop, since several pauses may share one offset.
    while (paused < options.pauses.size() && written == writable() &&
           result.out.size() >= options.pauses[paused].outputAt) {
      options.pauses[paused++].action();
    }
    if (written == input.size() && paused == options.pauses.size() &&
        result.out.size() >= options.holdInputUntil) {
      server.closeInput();
    }
  };
  // Empty input or a pause at 0 gives the loop nothing to write, so no write would trigger this.
  closeInputWhenDone();
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(options.timeoutMs);
  const auto writeFrom = start + std::chrono::milliseconds(options.inputDelayMs);
  const auto readFrom = start + std::chrono::milliseconds(options.outputDelayMs);
  const size_t piece = options.inputPiece > 0 ? options.inputPiece : input.size();
  while (server.out() >= 0 || server.err() >= 0) {
    const auto now = Clock::now();
    if (now >= deadline) {
      result.timedOut = true;
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (server.in() >= 0 && written < writable() && now >= writeFrom) {
      fds[n++] = {server.in(), POLLOUT, 0};
    }
    if (server.out() >= 0 && now >= readFrom) fds[n++] = {server.out(), POLLIN, 0};
    if (server.err() >= 0) fds[n++] = {server.err(), POLLIN, 0};
    auto wake = deadline;
    // A delayed stream is not polled yet, so poll must wake when its delay ends.
    for (auto delayed : {writeFrom, readFrom}) {
      if (delayed > now) wake = std::min(wake, delayed);
    }
    // The added 1 makes up for the truncation, which would otherwise spin through the last
    // millisecond.
    if (poll(fds, n, millisecondsUntil(wake) + 1) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == server.in()) {
        if (written < writable()) {
          ssize_t w =
              write(server.in(), input.data() + written, std::min(piece, writable() - written));
          if (w > 0) written += static_cast<size_t>(w);
          // EAGAIN only means the pipe is full; the next round tries again.
          if (w < 0 && errno != EAGAIN) {  // it stopped reading: the rest is moot
            written = input.size();
            paused = options.pauses.size();
          }
        }
        closeInputWhenDone();
        continue;
      }
      const bool isOut = fds[i].fd == server.out();
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (isOut ? result.out : result.err).append(buf, static_cast<size_t>(r));
        closeInputWhenDone();
      } else if (isOut) {
        server.closeOutput();
      } else {
        server.closeErrors();
      }
    }
  }
  // A server that closed its output but does not end is killed at the same deadline.
  result.exitStatus = server.wait(result.timedOut ? 0 : millisecondsUntil(deadline));
  if (Clock::now() >= deadline) result.timedOut = true;
  return result;
}

}  // namespace morvella::e2e
