#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "library/errors/error.h"

namespace morvella::logger {

// Past this size the log is moved aside and a fresh file begins: a client that keeps the server
// logging for weeks must not fill the disk.
inline constexpr off_t kLogSizeLimit = off_t{8} << 20;

// The open log file that the three loggers share. Writing it never blocks and never ends the
// server: a line that cannot be written now is lost and counted, and a line cut short is ended
// by the next write so that every later line starts on a line of its own.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens `name` in `dir` for appending, creating both when missing. A relative `dir` lies in the
  // working directory, the project the editor opened: there neither an element of `dir` nor the
  // file may be a symbolic link. Once the file passes `limit` bytes, now or later, it is moved
  // aside to `name` + ".1" (replacing an older one) and a fresh file is opened.
  // The error's message is the whole start-up failure ("Failed to open log file: ...").
  morvella::Error Open(const std::string& dir, const std::string& name,
                       off_t limit = kLogSizeLimit);

  // Writes `text` whole, or counts it in Lost(). Finishes a short write when it can.
  void Write(std::string text);

  // Lines lost since the last write that went through whole.
  uint64_t Lost() const { return lost_; }

 private:
  int openFile() const;
  void moveAsideWhenFull();

  int dir_ = -1;
  int fd_ = -1;
  std::string name_;
  bool followLinks_ = true;
  off_t limit_ = kLogSizeLimit;
  bool midLine_ = false;  // the last write stopped inside a line
  uint64_t lost_ = 0;
};

}  // namespace morvella::logger
