/*
 * Looks up, reads and lists files through POSIX calls. StatFile and ReadRegularFile build their
 * stamps with one helper, so the stamps of an unchanged file compare equal whichever of them took
 * it. Failures come back as empty values, without a reason.
 */
#include "server/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "server/platform/environment.h"

namespace morvella::platform {
namespace {

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  return FileKind::Other;
}

// Linux names the modification time st_mtim, macOS st_mtimespec.
template <class Stat>
int64_t modifiedNanoseconds(const Stat& st) {
  // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. The branch not taken may name a
  // missing member only because Stat is a template parameter, so that branch is never
  // instantiated.
  if constexpr (requires { st.st_mtim; }) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  } else {
    return static_cast<int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
  }
}

FileStamp stampOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_size), modifiedNanoseconds(st),
          static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

FileStat StatFile(const std::string& path) {
  struct stat st;
  // A dangling link fails here too and gives Kind None, like a missing path.
  if (::stat(path.c_str(), &st) != 0) return {};
  return {kindOf(st.st_mode), stampOf(st)};
}

std::optional<std::string> RealPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it must be released with
  // free.
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

std::optional<FileText> ReadRegularFile(const std::string& path, uint64_t maxSize) {
  // Checked before the open, which would wait for a FIFO's writer without O_NONBLOCK, and again
  // on the open file, which may not be the one checked.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > maxSize) {
    return std::nullopt;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<FileText> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) <= maxSize) {
    // Sized from the open file, so bytes appended during the read are left out and the text stays
    // within maxSize.
    FileText file{std::string(static_cast<size_t>(st.st_size), '\0'), stampOf(st)};
    size_t got = 0;
    while (got < file.Text.size()) {
      const ssize_t n = ::read(fd, file.Text.data() + got, file.Text.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A file that shrank while it was read is taken as far as it went.
    file.Text.resize(got);
    out = std::move(file);
  }
  ::close(fd);
  return out;
}

std::vector<FolderEntry> ListFolder(const std::string& path) {
  std::vector<FolderEntry> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return out;
  // From here the stream owns fd and closedir closes it; only the failure branch closes it
  // directly.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return out;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    FileKind kind = FileKind::Other;
    if (e->d_type == DT_REG) {
      kind = FileKind::Regular;
    } else if (e->d_type == DT_DIR) {
      kind = FileKind::Folder;
    } else if (e->d_type == DT_UNKNOWN) {
      // Some file systems report no type. The entry itself is then examined, links not followed,
      // so a link stays Other here as well.
      struct stat st;
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) kind = kindOf(st.st_mode);
    }
    // The name is copied because the next readdir may overwrite the entry that the view points
    // into.
    out.push_back({std::string(name), kind});
  }
  ::closedir(dir);
  return out;
}

std::string HomeFolder() {
  const std::string home = Getenv("HOME");
  // A relative HOME counts as none, since its meaning would change with the working directory.
  return IsAbsolute(home) ? home : "";
}

}  // namespace morvella::platform
