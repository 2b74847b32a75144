// The scan block and the one way detectors read it. A position outside the block reads as
// kFillByte, so no detector can read out of bounds whatever the input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/limits.h"

// The 0-based offsets of every byte value in the first Limit() bytes of a block, each value's
// offsets ascending: built in one counting sort, it lets many searches over the same bytes visit
// only the offsets of their first byte.
class BytePositions {
 public:
  // Indexes bytes[0] .. bytes[limit - 1]; a limit above the block size is cut to it.
  void Build(const std::uint8_t* bytes, std::size_t limit);

  // Offsets 0 .. Limit() - 1 are indexed.
  std::size_t Limit() const { return limit_; }
  // The indexed offsets of `value`, ascending.
  std::span<const std::uint16_t> Of(std::uint8_t value) const {
    return {offsets_.data() + begin_[value], offsets_.data() + begin_[value + 1u]};
  }

 private:
  std::size_t limit_ = 0;
  std::array<std::uint16_t, 257> begin_{};
  // Slots 0 .. limit_ - 1 are written by Build; the rest are never read.
  std::array<std::uint16_t, kScanBufferSize> offsets_;
};

// One block of file bytes with the position index of its current bytes. The index is built at
// its first use and forgotten by every write access (the non-const data(), operator[], begin(),
// end(), fill(), SetByteAt), so a refill or a rewrite of the block can never leave a stale index
// behind. A pointer or reference taken through write access must not be written through once a
// search has run on the block since; take it anew.
class ScanBuffer {
 public:
  using Bytes = std::array<std::uint8_t, kScanBufferSize>;
  using value_type = std::uint8_t;

  // All bytes 0.
  ScanBuffer() : bytes_{} {}
  // A copy has the bytes only; its index is built at its own first use.
  ScanBuffer(const ScanBuffer& other) : bytes_(other.bytes_) {}
  ScanBuffer& operator=(const ScanBuffer& other) {
    bytes_ = other.bytes_;
    indexed_ = false;
    return *this;
  }

  friend bool operator==(const ScanBuffer& a, const ScanBuffer& b) { return a.bytes_ == b.bytes_; }

  static constexpr std::size_t size() { return kScanBufferSize; }

  const std::uint8_t* data() const { return bytes_.data(); }
  const std::uint8_t& operator[](std::size_t at) const { return bytes_[at]; }
  Bytes::const_iterator begin() const { return bytes_.begin(); }
  Bytes::const_iterator end() const { return bytes_.end(); }

  std::uint8_t* data() {
    Changed();
    return bytes_.data();
  }
  std::uint8_t& operator[](std::size_t at) {
    Changed();
    return bytes_[at];
  }
  Bytes::iterator begin() {
    Changed();
    return bytes_.begin();
  }
  Bytes::iterator end() {
    Changed();
    return bytes_.end();
  }
  void fill(std::uint8_t value) {
    Changed();
    bytes_.fill(value);
  }
  // Writes one byte; the index survives a write of the value the byte holds already.
  void Set(std::size_t at, std::uint8_t value) {
    if (bytes_[at] == value) return;
    Changed();
    bytes_[at] = value;
  }

  // The position index of the block's current bytes, built now when there is none. It covers
  // the offsets before the trailing run of fill bytes: every byte from Positions().Limit() to the
  // block's end is kFillByte.
  const BytePositions& Positions() const {
    if (!indexed_) BuildPositions();
    return index_;
  }
  bool HasPositions() const { return indexed_; }

  // Forgets the index, for bytes changed in a way the block cannot see.
  void Changed() { indexed_ = false; }

 private:
  void BuildPositions() const;

  Bytes bytes_;
  mutable bool indexed_ = false;
  mutable BytePositions index_;
};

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
    buf.Set(static_cast<std::size_t>(pos), value);
  }
}

inline void FillScanBuffer(ScanBuffer& buf) { buf.fill(kFillByte); }
