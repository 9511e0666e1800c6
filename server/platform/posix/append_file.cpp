#include "server/platform/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace morvella::platform {
namespace {

// A directory held only to name files in it; where O_PATH is unknown (macOS), reading it must be
// allowed.
#ifdef O_PATH
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

morvella::Error openFailure(const std::string& path, int error) {
  return Errorf("Failed to open log file: %v", Sprintf("open %s: %s", path, std::strerror(error)));
}

morvella::Error mkdirFailure(const std::string& path, int error) {
  return Errorf("Failed to create log directory: %v",
                Sprintf("mkdir %s: %s", path, std::strerror(error)));
}

// Creates `dir` and every missing parent with mode 0755; an existing directory is fine. The
// parents are made from the top down in one buffer, so a path of thousands of elements costs
// time in proportion to its length and no stack.
morvella::Error makeDirs(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return mkdirFailure(dir, ENOTDIR);
  }
  std::string prefix;
  prefix.reserve(dir.size());
  for (size_t from = 0; from < dir.size();) {
    size_t end = std::min(dir.find('/', from + 1), dir.size());
    prefix.append(dir, from, end - from);
    from = end;
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return mkdirFailure(prefix, errno);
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
    const int flags = kDirectoryFlags | O_NOFOLLOW;
    int next = ::openat(at, element.c_str(), flags);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(at, element.c_str(), 0755) != 0 && errno != EEXIST) {
        err = mkdirFailure(walked, errno);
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

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

AppendFile::~AppendFile() { close(); }

void AppendFile::close() {
  for (intptr_t* fd : {&file_, &dirHandle_}) {
    if (*fd >= 0) ::close(static_cast<int>(*fd));
    *fd = -1;
  }
}

morvella::Error AppendFile::Open(const std::string& dir, const std::string& name) {
  dir_ = dir;
  name_ = name;
  followLinks_ = dir.starts_with('/');
  return open();
}

// Without O_NONBLOCK a FIFO with no reader at the log path would block the open forever, and one
// whose reader stopped reading would block every write once the pipe is full; with it, the open
// fails and such writes are lost instead. Opened for writing alone first, since opening a FIFO for
// reading too would never fail; a regular file is then opened again so that its last byte can be
// read.
morvella::Error AppendFile::open() {
  close();
  morvella::Error err;
  int dir = -1;
  if (followLinks_) {
    if ((err = makeDirs(dir_))) return err;
    dir = ::open(dir_.c_str(), kDirectoryFlags);
    if (dir < 0) return openFailure(dir_, errno);
  } else if ((dir = openWithoutLinks(dir_, err)) < 0) {
    return err;
  }
  dirHandle_ = dir;
  const int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | (followLinks_ ? 0 : O_NOFOLLOW);
  const int fd = ::openat(dir, name_.c_str(), O_WRONLY | flags, 0644);
  if (fd < 0) return openFailure(dir_ + "/" + name_, errno);
  file_ = fd;
  readable_ = false;
  struct stat st, again;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const int rw = ::openat(dir, name_.c_str(), O_RDWR | flags, 0644);
  if (rw >= 0 && ::fstat(rw, &again) == 0 && sameFile(st, again)) {
    ::close(fd);
    file_ = rw;
    readable_ = true;
  } else if (rw >= 0) {
    ::close(rw);
  }
  return {};
}

bool AppendFile::namedByPath() const {
  struct stat open, atPath;
  return ::fstat(static_cast<int>(file_), &open) == 0 &&
         ::fstatat(static_cast<int>(dirHandle_), name_.c_str(), &atPath,
                   followLinks_ ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
         sameFile(open, atPath);
}

bool AppendFile::Settle(uint64_t limit) {
  if ((file_ < 0 || !namedByPath()) && open()) {
    close();
    return false;
  }
  return MoveAsideWhenFull(limit);
}

// Several servers may share the log and notice together that it is full. Only the first to take
// the lock on the full file moves it; the others find another file at the path and open that.
bool AppendFile::MoveAsideWhenFull(uint64_t limit) {
  const int fd = static_cast<int>(file_);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) <= limit) {
    return true;
  }
  // Another server holds the lock while it moves the file: a line written now lands whole in
  // the moved file.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return true;
  const int dir = static_cast<int>(dirHandle_);
  if (namedByPath() && ::renameat(dir, name_.c_str(), dir, (name_ + ".1").c_str()) != 0) {
    // Not moved (".1" is a directory or a mount point, the folder is read-only): the file must
    // not grow, so lines are lost until it can be moved.
    ::flock(fd, LOCK_UN);
    return false;
  }
  // The lock goes with the moved file's descriptor. A fresh file that cannot be created (no
  // descriptors or inodes left) leaves the path empty, and the next line tries again.
  return !open();
}

std::optional<bool> AppendFile::EndsMidLine() const {
  if (!readable_) return std::nullopt;
  struct stat st;
  char last = '\n';
  return ::fstat(static_cast<int>(file_), &st) == 0 && st.st_size > 0 &&
         ::pread(static_cast<int>(file_), &last, 1, st.st_size - 1) == 1 && last != '\n';
}

size_t AppendFile::Append(std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(static_cast<int>(file_), data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace morvella::platform
