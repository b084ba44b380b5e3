#pragma once

#include <chrono>
#include <cstdint>

namespace ferrow::shared {

using Date = std::chrono::system_clock::time_point;

// Calendar keys in the process's time zone at the moment of the call.
// The start of the local hour that contains `date`.
Date startOfHour(Date date);
// The first instant of the local day that contains `date` (local midnight,
// or the first existing time when midnight is skipped by a clock change).
Date startOfDay(Date date);
// The first instant of the local month that contains `date`.
Date startOfMonth(Date date);
// The local hour of day, 0 to 23.
int localHour(Date date);

// Whole Unix seconds, truncated toward zero.
int64_t unixSeconds(Date date);
Date dateFromUnixSeconds(int64_t seconds);

}  // namespace ferrow::shared
