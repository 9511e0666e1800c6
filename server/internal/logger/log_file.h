#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "library/errors/error.h"
#include "server/platform/append_file.h"

namespace morvella::logger {

// Past this size the log is moved aside and a fresh file begins: a client that keeps the server
// logging for weeks must not fill the disk.
inline constexpr uint64_t kLogSizeLimit = uint64_t{8} << 20;

// The open log file that the three loggers share. Writing it never blocks and never ends the
// server: a line that cannot be written now is lost and counted, and a line cut short is ended
// before the next line so that every later line starts on a line of its own.
class LogFile {
 public:
  // Opens `name` in `dir` for appending, creating both when missing. A relative `dir` lies in the
  // working directory, the project the editor opened: there neither an element of `dir` nor the
  // file may be a symbolic link. Once the file passes `limit` bytes, now or later, it is moved
  // aside to `name` + ".1" (replacing an older one) and a fresh file is opened; while it cannot
  // be, or while another server sharing the log moves it, lines are lost rather than let the
  // file grow.
  // The error's message is the whole start-up failure ("Failed to open log file: ...").
  morvella::Error Open(const std::string& dir, const std::string& name,
                       uint64_t limit = kLogSizeLimit);

  // Writes `count` (the line that tells of lines lost, or "") and `line`, each whole or counted
  // in Lost(); a count that went out whole is settled even when `line` was cut short.
  void Write(std::string_view count, std::string_view line);

  // Lines lost since the last count or line that went through whole.
  uint64_t Lost() const { return lost_; }

 private:
  platform::AppendFile file_;
  uint64_t lost_ = 0;
};

}  // namespace morvella::logger
