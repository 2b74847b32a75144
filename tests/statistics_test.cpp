#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/main_program.h"

namespace {

struct StatisticsCase {
  double bytes;
  bool withDirectories;
  const char* line;
};

// MB is the whole MiB plus one, also far beyond 2^31 MiB (2,049 links to a 1 TiB file).
TEST(StatisticsCounts, MegabytesAndDirectories) {
  constexpr double kMiB = 1048576.0;
  constexpr double kTiB = kMiB * kMiB;
  const StatisticsCase cases[] = {
      {0, true,
       "  7 files checked.   1 MB scanned.  12 directories.   3 suspicious,   1 deleted/moved!"},
      {kMiB - 1, false, "  7 files checked.   1 MB scanned.   3 suspicious,   1 deleted/moved!"},
      {kMiB, false, "  7 files checked.   2 MB scanned.   3 suspicious,   1 deleted/moved!"},
      {2048 * kTiB - kMiB, false,
       "  7 files checked. 2.147.483.648 MB scanned.   3 suspicious,   1 deleted/moved!"},
      {2049 * kTiB, true,
       "  7 files checked. 2.148.532.225 MB scanned.  12 directories.   3 suspicious,"
       "   1 deleted/moved!"},
  };
  for (const StatisticsCase& c : cases) {
    ScanCountersT counters;
    counters.FileCount = 7;
    counters.ByteCount = c.bytes;
    counters.DirectoryCount = 12;
    counters.SuspiciousCount = 3;
    counters.DeletedCount = 1;
    EXPECT_EQ(StatisticsCounts(counters, c.withDirectories).str(), std::string(c.line)) << c.bytes;
  }
}

}  // namespace
