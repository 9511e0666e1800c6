/*
 * Turns log calls into lines and hands them to one log file that the info, error and debug loggers
 * share. initLoggers finds the path, opens the file and then replaces the three loggers, which
 * until then have no file and discard what they get. From there a message goes through output,
 * which asks the file how many lines were lost, and formatLine, which puts the header before the
 * text.
 */
#include "server/internal/logger/logger.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "library/path/path.h"
#include "server/platform/environment.h"
#include "server/platform/local_time.h"
#include "server/platform/process.h"

namespace morvella::logger {
namespace {

Config theConfig;
LogFile logFile;
Logger infoLogger, errorLogger, debugLogger;

}  // namespace

[[noreturn]] void panic(const std::string& message) {
  platform::WriteStandardError("panic: " + message + "\n");
  // _Exit runs no destructors and no exit handlers, so the process ends right after the message.
  std::_Exit(2);
}

void Logger::Println(std::initializer_list<FormatArg> values, std::source_location where) const {
  if (!file_) return;
  std::string message;
  for (const FormatArg& v : values) {
    if (!message.empty()) message += ' ';
    message += v.text;
  }
  output(where, message);
}

std::string Logger::formatLine(const std::source_location& where, std::string_view message) const {
  std::string line = prefix_;
  if (flags_ & (Ldate | Ltime)) {
    const std::tm local = platform::LocalTime(std::time(nullptr));
    char stamp[32];
    if (flags_ & Ldate) {
      // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024/01.
      std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d ", local.tm_year + 1900, local.tm_mon + 1,
                    local.tm_mday);
      line += stamp;
    }
    if (flags_ & Ltime) {
      std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", local.tm_hour, local.tm_min,
                    local.tm_sec);
      line += stamp;
    }
  }
  if (flags_ & Lshortfile) {
    std::string_view file = where.file_name();
    if (size_t slash = file.rfind('/'); slash != std::string_view::npos)
      file.remove_prefix(slash + 1);
    line += file;
    line += ':';
    line += std::to_string(where.line());
    line += ": ";
  }
  line += message;
  // A message that already ends in a line feed gets no second one. The empty test comes first
  // because back() needs a character.
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

void Logger::output(const std::source_location& where, std::string_view message) const {
  std::string count;
  // Earlier losses are told ahead of this message. The report goes to Write as a separate
  // argument, so that its length shows whether it went out whole and the count can be reset.
  if (uint64_t lost = file_->Lost()) {
    count = formatLine(std::source_location::current(),
                       Sprintf("Log lines lost since the last one written: %d", lost));
  }
  file_->Write(count, formatLine(where, message));
}

std::string getLogsDirPath(std::string (*stateHome)()) {
  if (!theConfig.CustomPath.empty()) return theConfig.CustomPath;
  // The working directory is the project the editor opened, and its files must not decide
  // which file the log appends to: a relative directory from the environment counts as none.
  if (std::string appData = platform::Getenv("APPDATA"); platform::IsAbsolute(appData)) {
    return path::Join({appData, "morvella", "logs"}, platform::kPathStyle);
  }
  const std::string state = stateHome();
  if (!state.empty()) return path::Join({state, "morvella", "logs"}, platform::kPathStyle);
  return path::Join({"morvella", "logs"}, platform::kPathStyle);
}

std::string getLogsDirPath() { return getLogsDirPath(platform::StateHome); }

std::string getLogPath() {
  return path::Join({getLogsDirPath(), "morvella-lsp.log"}, platform::kPathStyle);
}

void initLoggers() {
  if (!theConfig.Enabled) {
    infoLogger = errorLogger = debugLogger = Logger();
    return;
  }
  platform::SettleTimeZone();
  const std::string logPath = getLogPath();
  // Open takes directory and name apart, so Dir strips the file name that getLogPath added.
  if (morvella::Error err =
          logFile.Open(path::Dir(logPath, platform::kPathStyle), "morvella-lsp.log")) {
    panic(err.Message());
  }
  const int flags = Ldate | Ltime | Lshortfile;
  infoLogger = Logger(&logFile, "[INFO] ", flags);
  errorLogger = Logger(&logFile, "[ERROR] ", flags);
  debugLogger = Logger(&logFile, "[DEBUG] ", flags);
}

// These return references to globals that initLoggers assigns to, so a reference taken earlier
// sees the new logger.
const Logger& Info() { return infoLogger; }
const Logger& Error() { return errorLogger; }
const Logger& Debug() { return debugLogger; }

}  // namespace morvella::logger
