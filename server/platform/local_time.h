#pragma once

#include <ctime>

namespace morvella::platform {

// Settles the zone of LocalTime, once, before anything is read: later calls then read no file.
// A TZ that would make the C library read anything but a zone file that can be read at once is
// ignored for the system's zone, or UTC when there is none.
void SettleTimeZone();

// `t` in the settled local time zone.
std::tm LocalTime(std::time_t t);

}  // namespace morvella::platform
