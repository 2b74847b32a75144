// Random scan blocks built from pieces of a detector's patterns, for comparing a search that
// finds many patterns at once with each pattern's own search.
#pragma once

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "core/scan_buffer.h"
#include "test_support.h"

namespace testsupport {

// Random bytes with up to 199 pieces of `patterns` (whole, cut short or with a byte changed) at
// random offsets; in every third round the block was read short: filled from some offset on.
inline ScanBuffer RandomPatternBlock(std::mt19937& gen, const std::vector<std::string_view>& patterns,
                                     int round) {
  ScanBuffer buf;
  for (auto& b : buf) b = static_cast<std::uint8_t>(gen());
  const int pieces = static_cast<int>(gen() % 200);
  for (int k = 0; k < pieces; ++k) {
    auto bytes = HexBytes(patterns[gen() % patterns.size()]);
    if (gen() % 3 == 0) bytes.resize(1 + gen() % bytes.size());
    if (gen() % 3 == 0) bytes[gen() % bytes.size()] ^= 1;
    PutBytes(buf, static_cast<std::int64_t>(gen() % 8200), bytes);
  }
  if (round % 3 == 0) {
    for (auto at = static_cast<std::int64_t>(gen() % 8192); at < 8192; ++at) {
      SetByteAt(buf, at, kFillByte);
    }
  }
  return buf;
}

}  // namespace testsupport
