/*
 * Checks the summary line of a scan's statistics. Each case adds file sizes one by one to a
 * counter's byte total and sets fixed counts for files, directories, suspicious and deleted files.
 * It then compares the line StatisticsCounts builds, with or without the directory figure, against
 * the expected text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/main_program.h"

namespace {

// One row of the table: the sizes added to the byte total, whether the line names directories, and
// the expected line.
struct StatisticsCase {
  std::vector<std::uint64_t> sizes;
  bool withDirectories;
  const char* line;
};

// MB is the whole MiB plus one, exact at any size (2^60 - 1 bytes are 2^40 MiB less one byte),
// and the sum of the sizes never wraps: beyond the largest figure it stays there.
TEST(StatisticsCounts, MegabytesAndDirectories) {
  constexpr std::uint64_t kMiB = 1 << 20;
  constexpr std::uint64_t kTiB = kMiB * kMiB;
  constexpr std::uint64_t kMax = INT64_MAX;
  // Worked case: two INT64_MAX plus 2 make exactly 2^64 bytes, which is 2^44 MiB, shown as
  // 17.592.186.044.416 plus one. 2^21 copies of INT64_MAX go past every 64-bit figure, so the line
  // shows 9.223.372.036.854.775.807.
  const StatisticsCase cases[] = {
      {{}, true,
       "  7 files checked.   1 MB scanned.  12 directories.   3 suspicious,   1 deleted/moved!"},
      {{kMiB - 1}, false, "  7 files checked.   1 MB scanned.   3 suspicious,   1 deleted/moved!"},
      {{kMiB}, false, "  7 files checked.   2 MB scanned.   3 suspicious,   1 deleted/moved!"},
      {{kMiB / 2, kMiB / 2 - 1, 1}, false,
       "  7 files checked.   2 MB scanned.   3 suspicious,   1 deleted/moved!"},
      {{2048 * kTiB - kMiB}, false,
       "  7 files checked. 2.147.483.648 MB scanned.   3 suspicious,   1 deleted/moved!"},
      {std::vector<std::uint64_t>(2049, kTiB), true,
       "  7 files checked. 2.148.532.225 MB scanned.  12 directories.   3 suspicious,"
       "   1 deleted/moved!"},
      {{(1ull << 60) - 1}, false,
       "  7 files checked. 1.099.511.627.776 MB scanned.   3 suspicious,   1 deleted/moved!"},
      {{(1ull << 62) - 1}, false,
       "  7 files checked. 4.398.046.511.104 MB scanned.   3 suspicious,   1 deleted/moved!"},
      {{kMax}, false,
       "  7 files checked. 8.796.093.022.208 MB scanned.   3 suspicious,   1 deleted/moved!"},
      {{kMax, kMax, 2}, false,
       "  7 files checked. 17.592.186.044.417 MB scanned.   3 suspicious,   1 deleted/moved!"},
      {std::vector<std::uint64_t>(1u << 21, kMax), false,
       "  7 files checked. 9.223.372.036.854.775.807 MB scanned.   3 suspicious,"
       "   1 deleted/moved!"},
  };
  for (const StatisticsCase& c : cases) {
    ScanCountersT counters;
    counters.FileCount = 7;
    // Sizes go in through Add one at a time, so the rows test the running sum rather than one
    // large value.
    for (const std::uint64_t size : c.sizes) counters.ByteCount.Add(size);
    counters.DirectoryCount = 12;
    counters.SuspiciousCount = 3;
    counters.DeletedCount = 1;
    // The number of sizes is printed on failure to tell the rows apart.
    EXPECT_EQ(StatisticsCounts(counters, c.withDirectories).str(), std::string(c.line))
        << c.sizes.size();
  }
}

}  // namespace
