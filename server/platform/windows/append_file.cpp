#include "server/platform/append_file.h"

#include <windows.h>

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

}  // namespace

AppendFile::~AppendFile() { close(); }

void AppendFile::close() {
  if (file_ != -1) ::CloseHandle(handleOf(file_));
  file_ = -1;
}

morvella::Error AppendFile::Open(const std::string& dir, const std::string& name) {
  dir_ = dir;
  name_ = name;
  return open();
}

// Appending alone (no FILE_WRITE_DATA), every write goes to the end of the file as one piece,
// whoever else appends; reading is for the last byte.
morvella::Error AppendFile::open() {
  close();
  if (morvella::Error err = makeDirs(dir_)) return err;
  const std::string path = dir_ + "\\" + name_;
  HANDLE h = ::CreateFileW(Wide(path).c_str(),
                           FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return openFailure(path, ::GetLastError());
  file_ = reinterpret_cast<intptr_t>(h);
  readable_ = ::GetFileType(h) == FILE_TYPE_DISK;
  return {};
}

bool AppendFile::namedByPath() const {
  HANDLE atPath = ::CreateFileW(Wide(dir_ + "\\" + name_).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (atPath == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  const bool same = identity(handleOf(file_), a) && identity(atPath, b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  ::CloseHandle(atPath);
  return same;
}

bool AppendFile::Settle(uint64_t limit) {
  if ((file_ == -1 || !namedByPath()) && open()) {
    close();
    return false;
  }
  return MoveAsideWhenFull(limit);
}

// Several servers may share the log and notice together that it is full. Only the first to take
// the lock moves it; the others find another file at the path and open that. Windows locks are
// binding on writes, so the lock is on one byte far past any log's end.
bool AppendFile::MoveAsideWhenFull(uint64_t limit) {
  HANDLE h = handleOf(file_);
  LARGE_INTEGER size;
  if (!readable_ || !::GetFileSizeEx(h, &size) || static_cast<uint64_t>(size.QuadPart) <= limit) {
    return true;
  }
  OVERLAPPED pastTheEnd{};
  pastTheEnd.Offset = 0xFFFFFFFE;
  pastTheEnd.OffsetHigh = 0x7FFFFFFF;
  // Another server holds the lock while it moves the file: a line written now lands whole in
  // the moved file.
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &pastTheEnd)) {
    return true;
  }
  const std::wstring path = Wide(dir_ + "\\" + name_);
  if (namedByPath() &&
      !::MoveFileExW(path.c_str(), (path + L".1").c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // Not moved: the file must not grow, so lines are lost until it can be moved.
    ::UnlockFileEx(h, 0, 1, 0, &pastTheEnd);
    return false;
  }
  return !open();
}

std::optional<bool> AppendFile::EndsMidLine() const {
  if (!readable_) return std::nullopt;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handleOf(file_), &size) || size.QuadPart == 0) return false;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(size.QuadPart - 1);
  at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
  char last = '\n';
  DWORD n = 0;
  return ::ReadFile(handleOf(file_), &last, 1, &n, &at) && n == 1 && last != '\n';
}

size_t AppendFile::Append(std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    if (!::WriteFile(handleOf(file_), data.data() + done, static_cast<DWORD>(data.size() - done),
                     &n, nullptr) ||
        n == 0) {
      break;
    }
    done += n;
  }
  return done;
}

}  // namespace morvella::platform
