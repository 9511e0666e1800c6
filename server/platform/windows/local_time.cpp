#include "server/platform/local_time.h"

#include <time.h>

namespace morvella::platform {

// The C library takes the zone from TZ or the system, reading no file: nothing can wait here.
void SettleTimeZone() { ::_tzset(); }

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  ::localtime_s(&local, &t);
  return local;
}

}  // namespace morvella::platform
