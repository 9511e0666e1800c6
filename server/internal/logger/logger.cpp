#include "server/internal/logger/logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "library/path/path.h"

namespace morvella::logger {
namespace {

Config theConfig;
LogFile logFile;
Logger infoLogger, errorLogger, debugLogger;

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Whether the C library may read a zone from `file`: a regular file, and not standard input
// itself; std::nullopt when there is no such file.
std::optional<bool> zoneFileFits(const std::string& file) {
  struct stat st, in;
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  const bool isInput =
      ::fstat(STDIN_FILENO, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino;
  return S_ISREG(st.st_mode) && !isInput;
}

// True when every file that the C library may read for the zone `tz` (nullptr: TZ unset) fits.
// A name without a zone file is read as a rule string, whose rules may come from "posixrules"
// beside the zones.
bool zoneFilesFit(const char* tz) {
  std::string_view name = tz ? tz : "/etc/localtime";
  if (name.empty()) name = "Universal";
  if (name.starts_with(':')) name.remove_prefix(1);
  if (name.empty()) return true;  // UTC, no file
  std::string_view dirEnv = env("TZDIR");
  const std::string dir(dirEnv.empty() ? "/usr/share/zoneinfo" : dirEnv);
  const std::string file =
      name.starts_with('/') ? std::string(name) : dir + "/" + std::string(name);
  if (std::optional<bool> fits = zoneFileFits(file)) return *fits;
  return zoneFileFits(dir + "/posixrules").value_or(true);
}

}  // namespace

[[noreturn]] void panic(const std::string& message) {
  std::string line = "panic: " + message + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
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
  std::string text = formatLine(where, message);
  if (uint64_t lost = file_->Lost()) {
    text.insert(0, formatLine(std::source_location::current(),
                              Sprintf("Log lines lost since the last one written: %d", lost)));
  }
  file_->Write(std::move(text));
}

std::string getLogsDirPath(std::string (*userHome)()) {
  if (!theConfig.CustomPath.empty()) return theConfig.CustomPath;
  // The working directory is the project the editor opened, and its files must not decide
  // which file the log appends to: a relative directory from the environment counts as none.
  if (std::string_view appData = env("APPDATA"); appData.starts_with('/')) {
    return path::Join({appData, "morvella", "logs"});
  }
  if (std::string_view state = env("XDG_STATE_HOME"); state.starts_with('/')) {
    return path::Join({state, "morvella", "logs"});
  }
  std::string home(env("HOME"));
  if (!home.starts_with('/')) home = userHome();
  if (!home.empty()) return path::Join({home, ".local/state", "morvella", "logs"});
  return path::Join({"morvella", "logs"});
}

std::string getLogsDirPath() {
  return getLogsDirPath([] { return userDatabaseHome("/etc/passwd", ::getuid()); });
}

std::string getLogPath() { return path::Join({getLogsDirPath(), "morvella-lsp.log"}); }

// The file itself rather than the C library's lookup: that lookup would load the system's
// name-service libraries at run time, which a static server cannot rely on.
std::string userDatabaseHome(const char* passwdFile, uid_t uid) {
  std::ifstream in(passwdFile);
  // name:password:uid:gid:comment:home:shell
  for (std::string line; std::getline(in, line);) {
    std::istringstream record(line);
    std::vector<std::string> fields;
    for (std::string field; std::getline(record, field, ':');) fields.push_back(field);
    if (fields.size() >= 6 && fields[2] == std::to_string(uid)) {
      return fields[5].starts_with('/') ? fields[5] : "";
    }
  }
  return "";
}

// The C library reads the zone file at its first use of the zone and again whenever TZ changes;
// settled here, before anything is read, no later log line opens a file, and a TZ naming standard
// input, a FIFO or a device cannot hang the server or eat its input.
void settleTimeZone() {
  if (!zoneFilesFit(std::getenv("TZ"))) {
    if (zoneFilesFit(nullptr)) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", ":", 1);  // UTC without reading a file
    }
  }
  ::tzset();
}

void initLoggers() {
  if (!theConfig.Enabled) {
    infoLogger = errorLogger = debugLogger = Logger();
    return;
  }
  settleTimeZone();
  const std::string logPath = getLogPath();
  if (morvella::Error err = logFile.Open(path::Dir(logPath), "morvella-lsp.log")) {
    panic(err.Message());
  }
  const int flags = Ldate | Ltime | Lshortfile;
  infoLogger = Logger(&logFile, "[INFO] ", flags);
  errorLogger = Logger(&logFile, "[ERROR] ", flags);
  debugLogger = Logger(&logFile, "[DEBUG] ", flags);
}

const Logger& Info() { return infoLogger; }
const Logger& Error() { return errorLogger; }
const Logger& Debug() { return debugLogger; }

}  // namespace morvella::logger
