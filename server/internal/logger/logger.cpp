#include "server/internal/logger/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Creates `dir` and every missing parent with mode 0755; an existing directory is fine. The
// parents are made from the top down in one buffer, so a path of thousands of elements costs
// time in proportion to its length and no stack.
morvella::Error makeDirs(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Errorf("mkdir %s: %s", dir, std::strerror(ENOTDIR));
  }
  std::string prefix;
  prefix.reserve(dir.size());
  for (size_t from = 0; from < dir.size();) {
    size_t end = std::min(dir.find('/', from + 1), dir.size());
    prefix.append(dir, from, end - from);
    from = end;
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      return Errorf("mkdir %s: %s", prefix, std::strerror(errno));
    }
  }
  return {};
}

}  // namespace

[[noreturn]] void panic(const std::string& message) {
  std::string line = "panic: " + message + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(2);
}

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
  auto env = [](const char* name) -> std::string_view {
    const char* value = std::getenv(name);
    return value ? value : "";
  };
  if (std::string_view appData = env("APPDATA"); !appData.empty()) {
    return path::Join({appData, "morvella", "logs"});
  }
  // The working directory is the project the editor opened, and its files must not decide
  // which file the log appends to: the user's own state directory comes first.
  if (std::string_view state = env("XDG_STATE_HOME"); state.starts_with('/')) {
    return path::Join({state, "morvella", "logs"});
  }
  if (std::string_view home = env("HOME"); !home.empty()) {
    return path::Join({home, ".local/state", "morvella", "logs"});
  }
  return path::Join({"morvella", "logs"});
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
  // Without O_NONBLOCK, a FIFO with no reader at the log path would block the open forever;
  // with it, that open fails like any other. Writes block again as usual afterwards.
  int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0 || ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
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
