// Hexadecimal byte-pattern search and the three code fingerprints that the code detectors use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/scan_buffer.h"

// Searches the window that starts at 0-based block offset `start` and is `size` bytes long for
// `pattern` (hexadecimal pairs; pair 1 is not read, `firstByte` stands in for it). Positions
// count from 1 at the window's start; on a match `pos` is the position just behind it, else 0.
// A match may start at any position but the window's last, and its later bytes may lie behind
// the window. A pattern pair that is not hexadecimal ends the process with exit code 2.
bool FCFraq(const ScanBuffer& buf, std::int64_t start, std::string_view pattern,
            std::uint8_t firstByte, std::uint16_t size, std::uint16_t& pos);

// The 0-based block offset of the first byte `value` at offsets `from` to `last`, or -1. A
// position outside the block reads as the fill byte. Lets a detector that searches many patterns
// visit only the offsets where one of them can begin.
std::int64_t FindFirstByte(const ScanBuffer& buf, std::int64_t from, std::int64_t last,
                           std::uint8_t value);
// The 0-based offsets of every byte value in the first `limit` bytes of one scan block, each
// value's offsets ascending: built once (a counting sort), it lets many searches over the same
// block visit only the offsets of their first byte. It refers to the block, which must outlive it
// and stay unchanged.
class BytePositions {
 public:
  explicit BytePositions(const ScanBuffer& buf, std::size_t limit = kScanBufferSize);
  BytePositions(const BytePositions&) = delete;
  BytePositions& operator=(const BytePositions&) = delete;

  const ScanBuffer& Buffer() const { return buf_; }
  // Offsets 0 .. Limit() - 1 are indexed.
  std::size_t Limit() const { return limit_; }
  // The offsets of `value` in the block, ascending.
  std::span<const std::uint16_t> Of(std::uint8_t value) const {
    return {offsets_.data() + begin_[value], offsets_.data() + begin_[value + 1u]};
  }

 private:
  const ScanBuffer& buf_;
  std::size_t limit_;
  std::array<std::uint16_t, 257> begin_{};
  // Every slot is written by the constructor.
  std::array<std::uint16_t, kScanBufferSize> offsets_;
};

// FCFraq over the block that `index` was built from, with the same result, position and
// pattern-error exit; it walks only the first byte's offsets. A window whose candidates are not
// all indexed (it runs past the indexed bytes, or it seeks the fill byte outside the block) is
// searched as FCFraq does.
bool FCFraq(const BytePositions& index, std::int64_t start, std::string_view pattern,
            std::uint8_t firstByte, std::uint16_t size, std::uint16_t& pos);

// FCFraq over a window given as a signed count, as the detectors compute it: a window of no
// bytes finds nothing (as a 16-bit count it would wrap to a 64 K window), and one above 65,535
// bytes is cut to that. Without `firstByte` it is the pattern's own first pair.
bool FCFraqWindow(const ScanBuffer& buf, std::int64_t start, std::string_view pattern,
                  std::uint8_t firstByte, std::int64_t window, std::uint16_t& pos);
bool FCFraqWindow(const ScanBuffer& buf, std::int64_t start, std::string_view pattern,
                  std::int64_t window, std::uint16_t& pos);

// 16-bit fingerprints of 8, 16 or 4 bytes starting at 0-based block offset `at`.
std::uint16_t CodeHash8(const ScanBuffer& buf, std::int64_t at);
std::uint16_t CodeHash16(const ScanBuffer& buf, std::int64_t at);
std::uint16_t CodeHash4(const ScanBuffer& buf, std::int64_t at);
