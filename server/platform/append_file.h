#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "library/errors/error.h"

namespace morvella::platform {

// The log file as the system holds it: opened for appending beside other servers that share it,
// written without ever waiting, and moved aside once full.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens `name` in `dir`, creating both when missing. A relative `dir` lies in the working
  // directory, the project the editor opened: there neither an element of `dir` nor the file may
  // be a symbolic link. The error's message is the whole start-up failure ("Failed to open log
  // file: ...").
  morvella::Error Open(const std::string& dir, const std::string& name);

  // Readies the file for the next line: the file at the path, opened anew when the path names
  // another file or none (deleted, replaced, moved aside by another server); moved aside to
  // `name` + ".1" (replacing an older one) and begun afresh once past `limit` bytes. False when no
  // file within the bound can be had now.
  bool Settle(uint64_t limit);

  // The second half of Settle alone, for right after a line: the file moved aside and begun
  // afresh once past `limit` bytes. False when it stays past the bound.
  bool MoveAsideWhenFull(uint64_t limit);

  // Whether the file ends inside a line: a write cut short, by this server or another;
  // std::nullopt when the file cannot be read back (a FIFO, a device).
  std::optional<bool> EndsMidLine() const;

  // Appends as much of `data` as goes through now, without waiting: the bytes written.
  size_t Append(std::string_view data);

 private:
  morvella::Error open();
  void close();
  bool namedByPath() const;

  std::string dir_;
  std::string name_;
  intptr_t dirHandle_ = -1;  // the directory, where the system keeps one open
  intptr_t file_ = -1;
  bool followLinks_ = true;
  bool readable_ = false;  // a regular file, opened for reading its last byte too
};

}  // namespace morvella::platform
