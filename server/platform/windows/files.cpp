/*
 * Answers questions about files and folders through the Windows API, widening the UTF-8 paths it
 * is given for each call. Status, real path and contents are each taken from one open handle, so a
 * path repointed midway cannot mix two files in one answer. A path that cannot be opened gives an
 * empty value, not an error code. The real-path and home lookups hand out forward slashes.
 */
#include "server/platform/files.h"

#include <windows.h>

#include <algorithm>

#include "server/platform/environment.h"
#include "server/platform/windows/text.h"

namespace morvella::platform {
namespace {

// A handle that closes itself.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE h) : h(h) {}
  // A copy would close the same handle a second time.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (ok()) ::CloseHandle(h);
  }
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// Opens what `path` leads to, links followed, for reading its attributes (or its bytes with
// `read`). A folder opens only with backup semantics, which asks for no privilege here.
HANDLE openPath(const std::string& path, bool read) {
  // Sharing everything, deletion included, lets other programs write, rename or remove the file
  // while it is open here.
  return ::CreateFileW(Wide(path).c_str(), read ? GENERIC_READ : FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileStat statHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return {};
  FileStat st;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    st.Kind = FileKind::Folder;
  } else {
    st.Kind = ::GetFileType(h) == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Other;
  }
  // Windows splits each 64-bit number in two: a high half of 1 and a low half of 5 make a size of
  // 4294967301. The high half is widened first, since shifting 32 bits by 32 is undefined.
  st.Stamp = {(uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
              static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                   info.ftLastWriteTime.dwLowDateTime),
              info.dwVolumeSerialNumber,
              (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return st;
}

// "\\?\C:\site" as the system gives a final path, to "C:/site".
std::string plainPath(std::wstring path) {
  // Tested first, since the shorter prefix matches these paths too: "\\?\UNC\srv\share" loses
  // eight characters, gets two back and ends as "//srv/share".
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    path = L"\\\\" + path.substr(8);
  } else if (path.starts_with(L"\\\\?\\")) {
    path = path.substr(4);
  }
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  return Narrow(path);
}

}  // namespace

FileStat StatFile(const std::string& path) {
  // A name that the system takes for a device ("CON", "\\.\pipe\...") is never a template.
  if (path.starts_with("//") || path.starts_with("\\\\")) return {};
  Handle file(openPath(path, false));
  if (!file.ok()) return {};
  return statHandle(file.h);
}

std::optional<std::string> RealPath(const std::string& path) {
  if (path.starts_with("//") || path.starts_with("\\\\")) return std::nullopt;
  Handle file(openPath(path, false));
  if (!file.ok()) return std::nullopt;
  std::wstring real(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(file.h, real.data(), static_cast<DWORD>(real.size()),
                                        FILE_NAME_NORMALIZED);
  // The call returns the length without the terminator when the path fits, else the size needed
  // including it: a path of 300 characters gives 301, then 300 in the grown buffer.
  if (n >= real.size()) {
    real.resize(n);
    n = ::GetFinalPathNameByHandleW(file.h, real.data(), static_cast<DWORD>(real.size()),
                                    FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= real.size()) return std::nullopt;
  real.resize(n);
  return plainPath(std::move(real));
}

std::optional<FileText> ReadRegularFile(const std::string& path, uint64_t maxSize) {
  if (path.starts_with("//") || path.starts_with("\\\\")) return std::nullopt;
  // Checked on the open handle: opening a disk file never waits, and a pipe or device is never
  // read.
  Handle file(openPath(path, true));
  if (!file.ok()) return std::nullopt;
  const FileStat st = statHandle(file.h);
  // Checked before the buffer is allocated; a file of exactly `maxSize` bytes passes.
  if (st.Kind != FileKind::Regular || st.Stamp.Size > maxSize) return std::nullopt;
  FileText out{std::string(static_cast<size_t>(st.Stamp.Size), '\0'), st.Stamp};
  size_t got = 0;
  while (got < out.Text.size()) {
    DWORD n = 0;
    // ReadFile counts in 32 bits, so one pass asks for at most 1 GiB.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(out.Text.size() - got, 1u << 30));
    if (!::ReadFile(file.h, out.Text.data() + got, want, &n, nullptr) || n == 0) break;
    got += n;
  }
  // A file that shrank after its size was taken ends the loop early; the unfilled zeros are cut
  // off.
  out.Text.resize(got);
  return out;
}

std::vector<FolderEntry> ListFolder(const std::string& path) {
  std::vector<FolderEntry> out;
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileExW(Wide(path + "/*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    const std::string name = Narrow(found.cFileName);
    if (name == "." || name == "..") continue;
    FileKind kind = FileKind::Regular;
    // Tested before the folder bit, because a link to a folder carries both and would otherwise be
    // listed as a folder.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      kind = FileKind::Other;
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      kind = FileKind::Folder;
    }
    out.push_back({name, kind});
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return out;
}

std::string HomeFolder() {
  std::string home = Getenv("USERPROFILE");
  for (char& c : home) {
    if (c == '\\') c = '/';
  }
  return IsAbsolute(home) ? home : "";
}

}  // namespace morvella::platform
