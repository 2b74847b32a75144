// The scan block and the one way detectors read it. A position outside the block reads as
// kFillByte, so no detector can read out of bounds whatever the input.
#pragma once

#include <array>
#include <cstdint>

#include "core/limits.h"

using ScanBuffer = std::array<std::uint8_t, kScanBufferSize>;

// Byte at 0-based offset pos of the block; kFillByte outside it.
inline std::uint8_t ByteAt(const ScanBuffer& buf, std::int64_t pos) {
  // One unsigned comparison covers both ends: a negative position wraps to a huge one.
  const auto at = static_cast<std::uint64_t>(pos);
  return at < kScanBufferSize ? buf[at] : kFillByte;
}

// Little-endian 16-bit word at 0-based offset pos: first byte + 256 * second byte.
inline std::uint16_t WordAt(const ScanBuffer& buf, std::int64_t pos) {
  return static_cast<std::uint16_t>(ByteAt(buf, pos) | (ByteAt(buf, pos + 1) << 8));
}

// Writes one byte of the block; a position outside it is ignored.
inline void SetByteAt(ScanBuffer& buf, std::int64_t pos, std::uint8_t value) {
  if (pos >= 0 && pos < static_cast<std::int64_t>(kScanBufferSize)) {
    buf[static_cast<std::size_t>(pos)] = value;
  }
}

inline void FillScanBuffer(ScanBuffer& buf) { buf.fill(kFillByte); }
