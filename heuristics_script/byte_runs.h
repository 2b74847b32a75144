// Tests on sixteen bytes at once, with which the text readers pass over runs of bytes that a
// line does not keep without looking at each byte, and take the bytes it keeps a block at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace byteruns {

// Bytes looked at at once.
inline constexpr std::size_t kBlock = 16;

// Sixteen bytes as one value, on which the operations work byte by byte (in vector registers
// where the machine has them).
using Block = std::uint8_t __attribute__((vector_size(kBlock)));

inline Block Load(const std::uint8_t* p) {
  Block v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Bit j set where byte j of `v` lies from `lo` to `hi` (lo <= hi).
inline Block InRange(Block v, std::uint8_t lo, std::uint8_t hi) {
  // Each byte less `lo` wraps around, so the bytes of the range are those now at most hi - lo.
  const Block offset = v - lo;
  return reinterpret_cast<Block>(offset <= static_cast<std::uint8_t>(hi - lo));
}

// One bit per byte of a comparison's result (all ones or all zeros in each byte): bit j for
// byte j.
inline std::uint32_t Mask(Block in) {
#if defined(__SSE2__)
  __m128i m;
  std::memcpy(&m, &in, sizeof m);
  return static_cast<std::uint32_t>(_mm_movemask_epi8(m));
#else
  std::uint32_t mask = 0;
  for (std::size_t j = 0; j < kBlock; ++j) mask |= static_cast<std::uint32_t>(in[j] & 1) << j;
  return mask;
#endif
}

// Whether one of the sixteen bytes at `p` lies from `lo` to `hi` (lo <= hi).
inline bool AnyInRange(const std::uint8_t* p, std::uint8_t lo, std::uint8_t hi) {
  const Block in = InRange(Load(p), lo, hi);
  std::uint64_t halves[2];
  std::memcpy(halves, &in, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace byteruns
