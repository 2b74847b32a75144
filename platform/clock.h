// Wall-clock services for the run's time line.
#pragma once

#include <cstdint>

struct LocalTime {
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
};

LocalTime LocalNow();
// Nanoseconds since the epoch on the wall clock, the clock of the file system's time stamps.
std::int64_t WallClockNanoseconds();
// Seconds on a clock that never goes back, for durations.
std::int64_t MonotonicSeconds();
