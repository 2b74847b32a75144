// Tests on eight bytes at once, with which the text readers pass over runs of bytes that a line
// neither keeps nor ends at without looking at each byte.
#pragma once

#include <cstdint>
#include <cstring>

namespace byteruns {

inline constexpr std::size_t kWord = 8;
inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighs = kOnes * 0x80;

// The eight bytes at `p`, in any order (the tests below look at each byte alone).
inline std::uint64_t Load(const std::uint8_t* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether one of the bytes of `w` lies strictly between `lo` and `hi` (lo <= 127, hi <= 128).
// Each byte is worked out alone: no carry or borrow passes from one byte to the next.
constexpr bool AnyBetween(std::uint64_t w, std::uint64_t lo, std::uint64_t hi) {
  const std::uint64_t low7 = w & (kOnes * 127);
  return ((kOnes * (127 + hi) - low7) & ~w & (low7 + kOnes * (127 - lo)) & kHighs) != 0;
}

// Whether one of the bytes of `w` equals `b`.
constexpr bool AnyEqual(std::uint64_t w, std::uint8_t b) {
  const std::uint64_t x = w ^ (kOnes * b);
  return ((x - kOnes) & ~x & kHighs) != 0;
}

}  // namespace byteruns
