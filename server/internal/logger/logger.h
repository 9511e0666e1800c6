#pragma once

#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

#include "library/errors/error.h"
#include "server/internal/logger/log_file.h"

namespace morvella::logger {

// The logging settings, fixed at start.
struct Config {
  bool Enabled = true;
  std::string Level = "info";
  std::string CustomPath;  // directory of the log file; empty means the default under APPDATA
};

// Header flags of a logger, as bits.
enum Flags : int { Ldate = 1, Ltime = 2, Lshortfile = 16 };

// A format string together with the place in the source that logs it.
struct Format {
  Format(const char* text, std::source_location where = std::source_location::current())
      : text(text), where(where) {}
  std::string_view text;
  std::source_location where;
};

// Writes one line per call, each in a single write to its log file:
// prefix, "YYYY/MM/DD hh:mm:ss ", "file.cpp:42: ", the message and a line feed.
// A logger without a log file discards everything.
class Logger {
 public:
  Logger() = default;
  Logger(LogFile* file, std::string prefix, int flags)
      : file_(file), prefix_(std::move(prefix)), flags_(flags) {}

  template <class... Args>
  void Printf(Format format, const Args&... args) const {
    if (file_) output(format.where, formatText(format.text, {FormatArg(args)...}));
  }
  // The values' texts, separated by single blanks.
  void Println(std::initializer_list<FormatArg> values,
               std::source_location where = std::source_location::current()) const;

  // The whole line as it would be written; exposed for tests.
  std::string formatLine(const std::source_location& where, std::string_view message) const;

 private:
  void output(const std::source_location& where, std::string_view message) const;

  LogFile* file_ = nullptr;
  std::string prefix_;
  int flags_ = 0;
};

// Writes "panic: " and `message` to standard error and ends the process with status 2: the end
// of a start-up that cannot go on.
[[noreturn]] void panic(const std::string& message);

std::string getLogsDirPath();
std::string getLogPath();

// The log directory for this environment: under APPDATA when that is absolute, else under
// `stateHome()` (asked only then), else, when that is "", under the working directory.
std::string getLogsDirPath(std::string (*stateHome)());

// Settles the time zone, prepares the log file and the three loggers. On failure it writes
// "panic: ..." to standard error and ends the process with status 2, before anything is read.
void initLoggers();

const Logger& Info();
const Logger& Error();
const Logger& Debug();

}  // namespace morvella::logger
