#include "server/platform/local_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "server/platform/environment.h"

namespace morvella::platform {
namespace {

// Whether `file` is a zone file that the C library can read at once: a regular file that starts
// as zone files do, can be read without waiting (a tracing pipe is a regular file that blocks),
// and is not standard input itself; std::nullopt when there is no such file.
std::optional<bool> isZoneFile(const std::string& file) {
  struct stat st, in;
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) return false;
  if (::fstat(STDIN_FILENO, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
    return false;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4];
  const bool zone = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    ::read(fd, magic, sizeof magic) == 4 && std::memcmp(magic, "TZif", 4) == 0;
  ::close(fd);
  return zone;
}

// True when every file that the C library may read for the zone `tz` (nullptr: TZ unset) is a
// zone file. A name without a file is read as a rule string, whose rules may come from
// "posixrules" beside the zones; a file that is no zone is refused outright, since the C library
// would read it and then "posixrules" too.
bool zoneFilesFit(const char* tz) {
  std::string_view name = tz ? tz : "/etc/localtime";
  if (name.empty()) name = "Universal";
  if (name.starts_with(':')) name.remove_prefix(1);
  if (name.empty()) return true;  // UTC, no file
  const std::string dirEnv = Getenv("TZDIR");
  const std::string dir = dirEnv.empty() ? "/usr/share/zoneinfo" : dirEnv;
  const std::string file =
      name.starts_with('/') ? std::string(name) : dir + "/" + std::string(name);
  if (std::optional<bool> zone = isZoneFile(file)) return *zone;
  return isZoneFile(dir + "/posixrules").value_or(true);
}

}  // namespace

// The C library reads the zone file at its first use of the zone and again whenever TZ changes;
// settled here, before anything is read, no later log line opens a file, and a TZ naming standard
// input, a FIFO or a device cannot hang the server or eat its input.
void SettleTimeZone() {
  if (!zoneFilesFit(std::getenv("TZ"))) {
    if (zoneFilesFit(nullptr)) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", ":", 1);  // UTC without reading a file
    }
  }
  ::tzset();
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return local;
}

}  // namespace morvella::platform
