#include "tests/e2e/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace morvella::e2e {

Spawned spawnServer(const SpawnOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(options.stdinFd >= 0 ? options.stdinFd : in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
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
    if (options.inChild) options.inChild();
    execl(MORVELLA_LSP_PATH, "morvella-lsp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (options.stdinFd >= 0) {
    close(in[1]);
    in[1] = -1;
  }
  signal(SIGPIPE, SIG_IGN);
  return {pid, in[1], out[0], err[0]};
}

RunResult runServer(const std::string& input, const RunOptions& options) {
  SpawnOptions spawn;
  spawn.appData = options.appData;
  spawn.unsetAppData = options.unsetAppData;
  spawn.inChild = options.inChild;
  const Spawned server = spawnServer(spawn);
  const pid_t pid = server.pid;
  int outFd = server.out;
  int errFd = server.err;
  if (options.closeStdout) {
    close(outFd);
    outFd = -1;
  }
  fcntl(server.in, F_SETFL, O_NONBLOCK);

  RunResult result;
  size_t written = 0;
  int inFd = server.in;
  auto closeInputWhenDone = [&] {
    if (inFd >= 0 && written == input.size() && result.out.size() >= options.holdInputUntil) {
      close(inFd);
      inFd = -1;
    }
  };
  closeInputWhenDone();
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(options.timeoutMs);
  const auto writeFrom = start + std::chrono::milliseconds(options.inputDelayMs);
  const auto readFrom = start + std::chrono::milliseconds(options.outputDelayMs);
  const size_t piece = options.inputPiece > 0 ? options.inputPiece : input.size();
  while (outFd >= 0 || errFd >= 0) {
    const auto now = std::chrono::steady_clock::now();
    pollfd fds[3];
    int n = 0;
    if (inFd >= 0 && written < input.size() && now >= writeFrom) fds[n++] = {inFd, POLLOUT, 0};
    if (outFd >= 0 && now >= readFrom) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    auto wake = deadline;
    for (auto delayed : {writeFrom, readFrom}) {
      if (delayed > now) wake = std::min(wake, delayed);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
    if (now >= deadline) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, n, static_cast<int>(left.count()) + 1) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        if (written < input.size()) {
          ssize_t w = write(inFd, input.data() + written, std::min(piece, input.size() - written));
          if (w > 0) written += static_cast<size_t>(w);
          if (w < 0 && errno != EAGAIN) written = input.size();
        }
        closeInputWhenDone();
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == outFd ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
        closeInputWhenDone();
      } else {
        close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  for (int fd : {outFd, errFd}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "morvella-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> logMessages(const std::string& logText) {
  static const std::regex layout(
      R"(^(\[[A-Z]+\] )\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [^/:]+:\d+: )");
  std::vector<std::string> lines;
  std::istringstream in(logText);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, layout)) {
      lines.push_back(m[1].str() + m.suffix().str());
    } else {
      lines.push_back("unexpected layout: " + line);
    }
  }
  return lines;
}

}  // namespace morvella::e2e
