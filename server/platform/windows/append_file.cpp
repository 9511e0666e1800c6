#include "server/platform/append_file.h"

#include <windows.h>

#include <algorithm>

#include "server/platform/windows/text.h"

namespace morvella::platform {
namespace {

morvella::Error openFailure(const std::string& path, DWORD error) {
  return Errorf("Failed to open log file: %v", Sprintf("open %s: %s", path, ErrorText(error)));
}

morvella::Error mkdirFailure(const std::string& path, DWORD error) {
  return Errorf("Failed to create log directory: %v",
                Sprintf("mkdir %s: %s", path, ErrorText(error)));
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Where the elements to create begin: past "C:\" or past "\\server\share\".
size_t rootLength(const std::string& dir) {
  if (dir.size() >= 2 && isSeparator(dir[0]) && isSeparator(dir[1])) {
    size_t separators = 0, i = 2;
    for (; i < dir.size() && separators < 2; ++i) separators += isSeparator(dir[i]);
    return i;
  }
  return dir.size() >= 3 && dir[1] == ':' ? 3 : 0;
}

// Creates `dir` and every missing parent; an existing directory is fine.
morvella::Error makeDirs(const std::string& dir) {
  for (size_t end = rootLength(dir); end <= dir.size(); ++end) {
    if (end < dir.size() && !isSeparator(dir[end])) continue;
    const std::string prefix = dir.substr(0, end);
    if (prefix.empty() || isSeparator(prefix.back())) continue;
    const std::wstring wide = Wide(prefix);
    if (::CreateDirectoryW(wide.c_str(), nullptr)) continue;
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (error != ERROR_ALREADY_EXISTS) return mkdirFailure(prefix, error);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return mkdirFailure(prefix, ERROR_DIRECTORY);
    }
  }
  return {};
}

HANDLE handleOf(intptr_t file) { return reinterpret_cast<HANDLE>(file); }

// Other servers may append to the file, and move it aside or replace it, while it is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return ::GetFileInformationByHandle(h, &info) != 0;
}

// Appends are whole only where the system makes them so: not under wine, nor on a network share.
// So every server appends, and moves the file aside, holding this lock, one byte far past any
// log's end (Windows locks bind writes to what they cover); share servers enforce it as well.
OVERLAPPED pastTheEnd() {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFE;
  at.OffsetHigh = 0x7FFFFFFF;
  return at;
}

// Waited for: a holder holds it for one append or one move aside, and a server that ends lets it
// go. Retrying a lock that fails at once instead makes wine's server, and with it every writer,
// crawl.
bool lock(HANDLE h) {
  OVERLAPPED at = pastTheEnd();
  return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
}

void unlock(HANDLE h) {
  OVERLAPPED at = pastTheEnd();
  ::UnlockFileEx(h, 0, 1, 0, &at);
}

}  // namespace

AppendFile::~AppendFile() { close(); }

void AppendFile::close() {
  if (file_ != -1) ::CloseHandle(handleOf(file_));
  file_ = -1;
}

morvella::Error AppendFile::Open(const std::string& dir, const std::string& name, uint64_t limit) {
  dir_ = dir;
  name_ = name;
  path_ = dir + "\\" + name;
  limit_ = limit;
  if (morvella::Error err = open()) return err;
  if (lockNamedFile()) {
    if (regular_ && size_ > limit_) moveAside();
    unlock(handleOf(file_));
  }
  return {};
}

// Appending alone (no FILE_WRITE_DATA), every write goes to the end of the file; reading is for
// the last byte.
morvella::Error AppendFile::open() {
  close();
  if (morvella::Error err = makeDirs(dir_)) return err;
  HANDLE h = ::CreateFileW(Wide(path_).c_str(),
                           FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return openFailure(path_, ::GetLastError());
  file_ = reinterpret_cast<intptr_t>(h);
  BY_HANDLE_FILE_INFORMATION info{};
  identity(h, info);
  device_ = info.dwVolumeSerialNumber;
  index_ = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  regular_ = ::GetFileType(h) == FILE_TYPE_DISK;
  size_ = regular_ ? (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow : 0;
  return {};
}

// Whether the path still names the open file; its size comes with it.
bool AppendFile::namedByPath() {
  HANDLE atPath = ::CreateFileW(Wide(path_).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (atPath == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool same = identity(atPath, info) && info.dwVolumeSerialNumber == device_ &&
                    ((uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow) == index_;
  ::CloseHandle(atPath);
  if (same && regular_) size_ = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return same;
}

// Takes the lock on the file that the path names, opening it when the open one is no longer
// there: a server that took the lock just after another moved the file aside follows it.
bool AppendFile::lockNamedFile() {
  for (int tries = 0; tries < 3; ++tries) {
    if (file_ == -1 && open()) return false;
    if (!lock(handleOf(file_))) return false;
    if (namedByPath()) return true;
    close();
  }
  return false;
}

// Under the lock on the full file: moves it aside, then opens and locks the fresh one.
bool AppendFile::moveAside() {
  const std::wstring path = Wide(path_);
  if (!::MoveFileExW(path.c_str(), (path + L".1").c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // Not moved: the file must not grow, so lines are lost until it can be moved.
    return false;
  }
  close();
  return lockNamedFile() && size_ <= limit_;
}

std::optional<size_t> AppendFile::Append(std::string_view text) {
  if (!lockNamedFile()) {
    close();
    return std::nullopt;
  }
  if (regular_ && size_ > limit_ && !moveAside()) {
    if (file_ != -1) unlock(handleOf(file_));
    return std::nullopt;
  }
  HANDLE h = handleOf(file_);
  // Every writer holds the lock, so a file that ends inside a line was left so.
  char last = '\n';
  if (regular_ && size_ > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(size_ - 1);
    at.OffsetHigh = static_cast<DWORD>((size_ - 1) >> 32);
    DWORD n = 0;
    if (!::ReadFile(h, &last, 1, &n, &at) || n != 1) last = '\n';
  }
  const bool end = last != '\n';
  std::string ended;
  if (end) ended = "\n" + std::string(text);
  const std::string_view data = end ? std::string_view(ended) : text;
  size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    if (!::WriteFile(h, data.data() + done, static_cast<DWORD>(data.size() - done), &n, nullptr) ||
        n == 0) {
      break;
    }
    done += n;
  }
  size_ += done;
  // Moved aside right after the line that passed the bound, so that a server that logs no more
  // leaves the log within it.
  if (regular_ && size_ > limit_) moveAside();
  if (file_ != -1) unlock(handleOf(file_));
  return end ? std::max<size_t>(done, 1) - 1 : done;
}

}  // namespace morvella::platform
