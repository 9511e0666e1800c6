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

// The log's directory, walked without links where the path is relative; -1 with `err` set.
int openDir(const std::string& dir, bool followLinks, morvella::Error& err) {
  if (!followLinks) return openWithoutLinks(dir, err);
  if ((err = makeDirs(dir))) return -1;
  const int fd = ::open(dir.c_str(), kDirectoryFlags);
  if (fd < 0) err = openFailure(dir, errno);
  return fd;
}

// Whether the file ends inside a line, read once where it is opened (a regular file).
bool endsMidLine(int dir, const std::string& name, int flags, const struct stat& st) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | flags);
  struct stat again;
  char last = '\n';
  const bool mid = fd >= 0 && ::fstat(fd, &again) == 0 && again.st_dev == st.st_dev &&
                   again.st_ino == st.st_ino && again.st_size > 0 &&
                   ::pread(fd, &last, 1, again.st_size - 1) == 1 && last != '\n';
  if (fd >= 0) ::close(fd);
  return mid;
}

}  // namespace

AppendFile::~AppendFile() { close(); }

void AppendFile::close() {
  if (file_ >= 0) ::close(static_cast<int>(file_));
  file_ = -1;
}

morvella::Error AppendFile::Open(const std::string& dir, const std::string& name, uint64_t limit) {
  dir_ = dir;
  name_ = name;
  path_ = dir + "/" + name;
  limit_ = limit;
  followLinks_ = dir.starts_with('/');
  if (morvella::Error err = open()) return err;
  if (regular_ && size_ > limit_) moveAside();
  return {};
}

// Without O_NONBLOCK a FIFO with no reader at the log path would block the open forever, and one
// whose reader stopped reading would block every write once the pipe is full; with it, the open
// fails and such writes are lost instead.
morvella::Error AppendFile::open() {
  close();
  morvella::Error err;
  const int dir = openDir(dir_, followLinks_, err);
  if (dir < 0) return err;
  const int flags = O_CLOEXEC | O_NONBLOCK | (followLinks_ ? 0 : O_NOFOLLOW);
  const int fd = ::openat(dir, name_.c_str(), O_WRONLY | O_APPEND | O_CREAT | flags, 0644);
  struct stat st {};
  if (fd < 0) {
    err = openFailure(path_, errno);
  } else if (::fstat(fd, &st) == 0) {
    file_ = fd;
    device_ = st.st_dev;
    index_ = st.st_ino;
    regular_ = S_ISREG(st.st_mode);
    size_ = regular_ ? static_cast<uint64_t>(st.st_size) : 0;
    fragmentAt_.reset();
    // Another server's line still being written may be seen here, half done: then the file has
    // grown by the first append, and nothing is ended.
    if (regular_ && endsMidLine(dir, name_, flags, st)) fragmentAt_ = size_;
  } else {
    err = openFailure(path_, errno);
    ::close(fd);
  }
  ::close(dir);
  return err;
}

// The one check before a line: the path, not the folder that held the file when it was opened,
// still names the open file. Its size comes with it.
bool AppendFile::namedByPath() {
  struct stat st;
  if (file_ < 0 ||
      ::fstatat(AT_FDCWD, path_.c_str(), &st, followLinks_ ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ||
      st.st_dev != static_cast<dev_t>(device_) || st.st_ino != static_cast<ino_t>(index_)) {
    return false;
  }
  if (regular_) size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

// Several servers may share the log and notice together that it is full. Only the first to take
// the lock on the full file moves it; the others find another file at the path and open that.
// While the mover holds the lock, the full file takes no more lines: they are lost, so that a
// mover kept off the processor cannot let the others push the file far past its bound.
bool AppendFile::moveAside() {
  const int fd = static_cast<int>(file_);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (namedByPath()) return false;
    return !open() && (!regular_ || size_ <= limit_);
  }
  morvella::Error err;
  const int dir = openDir(dir_, followLinks_, err);
  struct stat st;
  const bool ours =
      dir >= 0 && ::fstatat(dir, name_.c_str(), &st, followLinks_ ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
      st.st_dev == static_cast<dev_t>(device_) && st.st_ino == static_cast<ino_t>(index_);
  if (dir < 0 || (ours && ::renameat(dir, name_.c_str(), dir, (name_ + ".1").c_str()) != 0)) {
    // Not moved (".1" is a directory or a mount point, the folder is read-only): the file must
    // not grow, so lines are lost until it can be moved.
    if (dir >= 0) ::close(dir);
    ::flock(fd, LOCK_UN);
    return false;
  }
  ::close(dir);
  // Closing the moved file lets the lock go. A fresh file that cannot be created (no descriptors
  // or inodes left) leaves the path empty, and the next line tries again.
  return !open() && (!regular_ || size_ <= limit_);
}

std::optional<size_t> AppendFile::Append(std::string_view text) {
  if (!namedByPath() && open()) {
    close();
    return std::nullopt;
  }
  if (regular_ && size_ > limit_ && !moveAside()) return std::nullopt;
  // Ended only while the file is no longer than it was when seen ending so: a longer one had
  // another server's line appended since, which the fragment's line has taken in.
  const bool end = fragmentAt_ == size_;
  std::string ended;
  if (end) ended = "\n" + std::string(text);
  const std::string_view data = end ? std::string_view(ended) : text;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(static_cast<int>(file_), data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done > 0) {
    size_ += done;
    fragmentAt_.reset();
    if (data[done - 1] != '\n') {
      // Where this append ended: others may have appended ahead of it.
      const off_t at = regular_ ? ::lseek(static_cast<int>(file_), 0, SEEK_CUR) : -1;
      if (at >= 0) size_ = static_cast<uint64_t>(at);
      fragmentAt_ = size_;
    }
  }
  // Moved aside right after the line that passed the bound, so that a server that logs no more
  // leaves the log within it.
  if (regular_ && size_ > limit_) moveAside();
  return end ? std::max<size_t>(done, 1) - 1 : done;
}

}  // namespace morvella::platform
