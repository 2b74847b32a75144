// A test on sixteen bytes at once, with which the text readers pass over runs of bytes that a
// line does not keep without looking at each byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace byteruns {

// Bytes looked at at once.
inline constexpr std::size_t kBlock = 16;

// Sixteen bytes as one value, on which the operations work byte by byte (in vector registers
// where the machine has them).
using Block = std::uint8_t __attribute__((vector_size(kBlock)));

// Whether one of the sixteen bytes at `p` lies from `lo` to `hi` (lo <= hi).
inline bool AnyInRange(const std::uint8_t* p, std::uint8_t lo, std::uint8_t hi) {
  Block v;
  std::memcpy(&v, p, sizeof v);
  // Each byte less `lo` wraps around, so the bytes of the range are those now at most hi - lo.
  const Block offset = v - lo;
  const auto in = offset <= static_cast<std::uint8_t>(hi - lo);
  std::uint64_t halves[2];
  std::memcpy(halves, &in, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace byteruns
