#pragma once

// Reading the workspace's templates: the only files the server reads besides its own log and the
// system's time-zone and user tables. Paths are in UTF-8 with "/" between their elements (on
// Windows a drive letter comes first: "C:/site/page.mvl").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvella::platform {

enum class FileKind : uint8_t { None, Regular, Folder, Other };

// What tells one state of a file from the next: a file whose stamp holds need not be read again.
struct FileStamp {
  uint64_t Size = 0;
  int64_t Modified = 0;  // in the system's finest unit
  uint64_t Device = 0;
  uint64_t Index = 0;  // the inode, or the file index on Windows

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct FileStat {
  FileKind Kind = FileKind::None;
  FileStamp Stamp;
};

// What `path` leads to, links followed; Kind None when nothing does.
FileStat StatFile(const std::string& path);

// The absolute path of what `path` leads to, every link resolved; nullopt when nothing does.
std::optional<std::string> RealPath(const std::string& path);

// The bytes of the regular file at `path` and its stamp, when it holds at most `maxSize` bytes;
// nullopt for anything else. A FIFO, a device or a folder is never opened for reading, so nothing
// at the path can make the read wait.
struct FileText {
  std::string Text;
  FileStamp Stamp;
};
std::optional<FileText> ReadRegularFile(const std::string& path, uint64_t maxSize);

// The entries of the folder at `path`, "." and ".." left out; the kind is the entry's own, so a
// link is Other whatever it leads to. Empty when it is no folder.
struct FolderEntry {
  std::string Name;
  FileKind Kind = FileKind::None;
};
std::vector<FolderEntry> ListFolder(const std::string& path);

// The user's home folder, "" when there is none.
std::string HomeFolder();

}  // namespace morvella::platform
