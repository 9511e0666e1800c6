#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "library/errors/error.h"

namespace morvella::platform {

// The log file as the system holds it: opened for appending beside other servers that share it,
// followed along its path, written without waiting on a reader, and moved aside once full.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens `name` in `dir`, creating both when missing. A relative `dir` lies in the working
  // directory, the project the editor opened: there neither an element of `dir` nor the file may
  // be a symbolic link. Once the file passes `limit` bytes, now or later, it is moved aside to
  // `name` + ".1" (replacing an older one) and a fresh file is opened. The error's message is the
  // whole start-up failure ("Failed to open log file: ...").
  morvella::Error Open(const std::string& dir, const std::string& name, uint64_t limit);

  // Appends as much of `text` as goes through now, to the file that the path names now (opened
  // anew when it names another or none), on a line of its own: a line that the file was left
  // inside, by this server or another, is ended first. The bytes of `text` written;
  // std::nullopt, with nothing written, when no file within the bound can be had now.
  std::optional<size_t> Append(std::string_view text);

 private:
  morvella::Error open();
  void close();
  bool namedByPath();
  bool moveAside();
#ifdef _WIN32
  bool lockNamedFile();
#endif

  std::string dir_;
  std::string name_;
  std::string path_;
  uint64_t limit_ = 0;
  intptr_t file_ = -1;
  uint64_t device_ = 0, index_ = 0;  // the open file's identity
  bool regular_ = false;             // a regular file, which has a size and is moved aside
  uint64_t size_ = 0;                // as last seen, with this server's appends since
#ifndef _WIN32
  bool followLinks_ = true;
  // The size at which the file was seen ending inside a line; appends of others since make it
  // longer. On a FIFO sizes count this server's writes.
  std::optional<uint64_t> fragmentAt_;
#endif
};

}  // namespace morvella::platform
