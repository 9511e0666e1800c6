#include "server/platform/environment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "library/path/path.h"
#include "server/platform/posix/state_home.h"

namespace morvella::platform {
namespace {

bool isHome(std::string_view dir) { return IsAbsolute(dir) && path::Clean(dir) != "/"; }

// The whole of `file` when it is a regular file whose bytes are there to read now; "" otherwise.
// A FIFO or a file that blocks when read (a tracing pipe) must not hang the start.
std::string readAtOnce(const char* file) {
  struct stat st;
  if (::stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  const int fd = ::open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
      text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

const path::Style kPathStyle = path::Style::Slash;

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsAbsolute(std::string_view path) { return path.starts_with('/'); }

std::string StateHome(std::string (*userHome)()) {
  if (std::string state = Getenv("XDG_STATE_HOME"); IsAbsolute(state)) return state;
  std::string home = Getenv("HOME");
  if (!isHome(home)) home = userHome();
  return home.empty() ? "" : path::Join({home, ".local/state"});
}

std::string StateHome() {
  return StateHome([] { return UserDatabaseHome("/etc/passwd", ::getuid()); });
}

// The file itself rather than the C library's lookup: that lookup would load the system's
// name-service libraries at run time, which a static server cannot rely on. Read as the C
// library reads it: blank and comment lines are no entries, a uid is a number, and the first
// entry for a uid is the one.
std::string UserDatabaseHome(const char* passwdFile, uid_t uid) {
  std::istringstream in(readAtOnce(passwdFile));
  // name:password:uid:gid:comment:home:shell
  for (std::string line; std::getline(in, line);) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream record(line);
    for (std::string field; std::getline(record, field, ':');) fields.push_back(field);
    if (fields.size() < 3) continue;
    const std::string& id = fields[2];
    unsigned long long value = 0;
    auto [end, err] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (id.empty() || err != std::errc() || end != id.data() + id.size() || value != uid) continue;
    return fields.size() > 5 && isHome(fields[5]) ? fields[5] : "";
  }
  return "";
}

}  // namespace morvella::platform
