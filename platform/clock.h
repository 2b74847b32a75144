// Wall-clock services for the run's time line.
#pragma once

#include <cstdint>

struct LocalTime {
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
};

LocalTime LocalNow();
// Seconds on a clock that never goes back, for durations.
std::int64_t MonotonicSeconds();
