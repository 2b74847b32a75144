// Clock layer for POSIX systems.
#include <ctime>

#include "platform/clock.h"

// localtime_r fills tm, which counts months from 0 and years from 1900, so both are shifted here.
LocalTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return LocalTime{tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::int64_t MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}

// Joins CLOCK_REALTIME seconds and nanoseconds into one count: seconds times 1,000,000,000 plus
// tv_nsec.
std::int64_t WallClockNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
