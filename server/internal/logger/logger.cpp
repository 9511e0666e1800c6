#include "server/internal/logger/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "library/path/path.h"

namespace morvella::logger {
namespace {

Config theConfig;
Logger infoLogger, errorLogger, debugLogger;

[[noreturn]] void panic(const std::string& message) {
  std::string line = "panic: " + message + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(2);
}

// Creates `dir` and every missing parent with mode 0755; an existing directory is fine.
morvella::Error makeDirs(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Errorf("mkdir %s: %s", dir, std::strerror(ENOTDIR));
  }
  std::string parent = path::Dir(dir);
  if (parent != dir) {
    if (morvella::Error err = makeDirs(parent)) return err;
  }
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    return Errorf("mkdir %s: %s", dir, std::strerror(errno));
  }
  return {};
}

}  // namespace

void Logger::Println(std::initializer_list<FormatArg> values, std::source_location where) const {
  if (fd_ < 0) return;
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
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    if (flags_ & Ldate) {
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
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

void Logger::output(const std::source_location& where, std::string_view message) const {
  std::string line = formatLine(where, message);
  // A failed write loses the line; nothing else can be done about it.
  (void)!::write(fd_, line.data(), line.size());
}

std::string getLogsDirPath() {
  if (!theConfig.CustomPath.empty()) return theConfig.CustomPath;
  const char* appData = std::getenv("APPDATA");
  return path::Join({appData ? appData : "", "morvella", "logs"});
}

std::string getLogPath() { return path::Join({getLogsDirPath(), "morvella-lsp.log"}); }

void initLoggers() {
  if (!theConfig.Enabled) {
    infoLogger = errorLogger = debugLogger = Logger();
    return;
  }
  std::string logPath = getLogPath();
  if (morvella::Error err = makeDirs(path::Dir(logPath))) {
    panic(Sprintf("Failed to create log directory: %v", err));
  }
  int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    panic(Sprintf("Failed to open log file: %v",
                  Sprintf("open %s: %s", logPath, std::strerror(errno))));
  }
  const int flags = Ldate | Ltime | Lshortfile;
  infoLogger = Logger(fd, "[INFO] ", flags);
  errorLogger = Logger(fd, "[ERROR] ", flags);
  debugLogger = Logger(fd, "[DEBUG] ", flags);
}

const Logger& Info() { return infoLogger; }
const Logger& Error() { return errorLogger; }
const Logger& Debug() { return debugLogger; }

}  // namespace morvella::logger
