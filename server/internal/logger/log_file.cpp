#include "server/internal/logger/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace morvella::logger {
namespace {

morvella::Error openFailure(const std::string& path, int error) {
  return Errorf("Failed to open log file: %v", Sprintf("open %s: %s", path, std::strerror(error)));
}

// Creates `dir` and every missing parent with mode 0755; an existing directory is fine. The
// parents are made from the top down in one buffer, so a path of thousands of elements costs
// time in proportion to its length and no stack.
morvella::Error makeDirs(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Errorf("Failed to create log directory: %v",
                  Sprintf("mkdir %s: %s", dir, std::strerror(ENOTDIR)));
  }
  std::string prefix;
  prefix.reserve(dir.size());
  for (size_t from = 0; from < dir.size();) {
    size_t end = std::min(dir.find('/', from + 1), dir.size());
    prefix.append(dir, from, end - from);
    from = end;
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      return Errorf("Failed to create log directory: %v",
                    Sprintf("mkdir %s: %s", prefix, std::strerror(errno)));
    }
  }
  return {};
}

// Opens the relative directory `dir`, creating what is missing, one element at a time and
// without following a symbolic link at any of them. Returns the descriptor or -1 with `err` set.
int openWithoutLinks(const std::string& dir, morvella::Error& err) {
  int at = AT_FDCWD;
  std::string walked;
  for (size_t from = 0; from < dir.size();) {
    size_t end = std::min(dir.find('/', from), dir.size());
    const std::string element = dir.substr(from, end - from);
    walked = dir.substr(0, end);
    from = end + 1;
    const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(at, element.c_str(), flags);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(at, element.c_str(), 0755) != 0 && errno != EEXIST) {
        err = Errorf("Failed to create log directory: %v",
                     Sprintf("mkdir %s: %s", walked, std::strerror(errno)));
        if (at != AT_FDCWD) ::close(at);
        return -1;
      }
      next = ::openat(at, element.c_str(), flags);
    }
    int error = errno;
    struct stat st;
    // O_NOFOLLOW with O_DIRECTORY says "not a directory" of a link; name the real reason.
    if (next < 0 && ::fstatat(at, element.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      error = ELOOP;
    }
    if (at != AT_FDCWD) ::close(at);
    if (next < 0) {
      err = openFailure(walked, error);
      return -1;
    }
    at = next;
  }
  return at;
}

}  // namespace

LogFile::~LogFile() {
  for (int fd : {fd_, dir_}) {
    if (fd >= 0) ::close(fd);
  }
}

morvella::Error LogFile::Open(const std::string& dir, const std::string& name, off_t limit) {
  name_ = name;
  limit_ = limit;
  followLinks_ = dir.starts_with('/');
  const std::string path = dir + "/" + name;
  morvella::Error err;
  if (followLinks_) {
    if ((err = makeDirs(dir))) return err;
    dir_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) return openFailure(dir, errno);
  } else if ((dir_ = openWithoutLinks(dir, err)) < 0) {
    return err;
  }
  fd_ = openFile();
  if (fd_ < 0) return openFailure(path, errno);
  moveAsideWhenFull();
  return {};
}

// Without O_NONBLOCK a FIFO with no reader at the log path would block the open forever, and one
// whose reader stopped reading would block every write once the pipe is full; with it, the open
// fails and such writes are lost instead.
int LogFile::openFile() const {
  return ::openat(
      dir_, name_.c_str(),
      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | (followLinks_ ? 0 : O_NOFOLLOW),
      0644);
}

void LogFile::Write(std::string text) {
  if (fd_ < 0) return;
  if (midLine_) text.insert(0, 1, '\n');
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done > 0) midLine_ = text[done - 1] != '\n';
  lost_ = done == text.size() ? 0 : lost_ + 1;
  moveAsideWhenFull();
}

// Several servers may share the log and notice together that it is full. Only the first to take
// the lock on the full file moves it; the others find another file at the path and just open that.
void LogFile::moveAsideWhenFull() {
  struct stat open;
  if (::fstat(fd_, &open) != 0 || !S_ISREG(open.st_mode) || open.st_size <= limit_) return;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return;
  struct stat atPath;
  if (::fstatat(dir_, name_.c_str(), &atPath, followLinks_ ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
      atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino) {
    ::renameat(dir_, name_.c_str(), dir_, (name_ + ".1").c_str());
  }
  const int fresh = openFile();
  if (fresh < 0) {
    ::flock(fd_, LOCK_UN);
    return;
  }
  ::close(fd_);  // and with it the lock
  fd_ = fresh;
}

}  // namespace morvella::logger
