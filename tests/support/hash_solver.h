// Writes code bytes that give a wanted code hash. The hashes are linear in the bytes, so the
// last bytes of a hashed stretch can be chosen to give any value whatever the bytes before them
// hold: tests build fixtures whose fingerprints are the rows of a detector's table while the
// rest of the stretch keeps the bytes the test wrote (a distinctive filler or real code).
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/pattern_search.h"
#include "core/scan_buffer.h"

namespace hashsolver {

using HashFn = std::uint16_t (*)(const ScanBuffer&, std::int64_t);

// Rewrites the last `freeCount` of the `count` bytes at `at` so that `hash` over them gives
// `want`; the bytes before them stay. Throws when the free bytes cannot reach the value.
inline void SolveTail(ScanBuffer& buf, std::int64_t at, int count, unsigned factor, HashFn hash,
                      std::uint16_t want, int freeCount) {
  const std::int64_t first = at + count - freeCount;
  for (int i = 0; i < freeCount; ++i) SetByteAt(buf, first + i, 0);
  std::uint32_t rest = (want - hash(buf, at)) & 0xFFFFu;
  std::uint32_t weight = 1;
  for (int i = 1; i < freeCount; ++i) weight = (weight * factor) & 0xFFFFu;
  for (int i = 0; i < freeCount; ++i) {
    const std::uint32_t digit = weight == 0 ? 0 : std::min<std::uint32_t>(255, rest / weight);
    SetByteAt(buf, first + i, static_cast<std::uint8_t>(digit));
    rest -= digit * weight;
    weight /= factor;
  }
  if (hash(buf, at) != want) {
    throw std::logic_error("hash solver: cannot reach " + std::to_string(want));
  }
}

// CodeHash16 of the 16 bytes at `at` := want, by rewriting the last `freeCount` of them.
inline void PutCodeHash16(ScanBuffer& buf, std::int64_t at, std::uint16_t want,
                          int freeCount = 10) {
  SolveTail(buf, at, 16, 2, CodeHash16, want, freeCount);
}
// CodeHash8 of the 8 bytes at `at` := want, by rewriting the last `freeCount` of them.
inline void PutCodeHash8(ScanBuffer& buf, std::int64_t at, std::uint16_t want, int freeCount = 7) {
  SolveTail(buf, at, 8, 4, CodeHash8, want, freeCount);
}
// CodeHash4 of the 4 bytes at `at` := want (all four are rewritten).
inline void PutCodeHash4(ScanBuffer& buf, std::int64_t at, std::uint16_t want) {
  SolveTail(buf, at, 4, 16, CodeHash4, want, 4);
}

}  // namespace hashsolver
