// Hexadecimal byte-pattern search and the three code fingerprints that the code detectors use.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/scan_buffer.h"

// Searches the window that starts at 0-based block offset `start` and is `size` bytes long for
// `pattern` (hexadecimal pairs; pair 1 is not read, `firstByte` stands in for it). Positions
// count from 1 at the window's start; on a match `pos` is the position just behind it, else 0.
// A match may start at any position but the window's last, and its later bytes may lie behind
// the window. A pattern pair that is not hexadecimal ends the process with exit code 2. A window
// that starts before the block (a negative `start`) finds nothing for the first byte kFillByte.
bool FCFraq(const ScanBuffer& buf, std::int64_t start, std::string_view pattern,
            std::uint8_t firstByte, std::uint16_t size, std::uint16_t& pos);

// The windows whose candidate offsets inside the block number at least this many build the
// block's position index for their search; smaller ones search the bytes directly unless the
// index is there already.
inline constexpr std::int64_t kIndexedSearchSpan = 256;

// Visits, ascending, every 0-based offset from `from` to `last` whose byte reads as `value` (a
// position outside the block reads as the fill byte) until `visit(offset)` returns true; returns
// whether one did. Walks the block's position index, building it when there is none, so that a
// detector that searches many patterns visits only the offsets where one of them can begin.
template <typename Visit>
bool VisitOffsetsOf(const ScanBuffer& buf, std::int64_t from, std::int64_t last, std::uint8_t value,
                    Visit&& visit) {
  if (from > last) return false;
  const BytePositions& index = buf.Positions();
  const auto limit = static_cast<std::int64_t>(index.Limit());
  // The fill byte also lies before the block, and from the index's limit on.
  if (value == kFillByte) {
    for (std::int64_t q = from; q <= std::min<std::int64_t>(last, -1); ++q) {
      if (visit(q)) return true;
    }
  }
  const std::span<const std::uint16_t> offsets = index.Of(value);
  const std::int64_t lastIndexed = std::min(last, limit - 1);
  for (auto it = std::lower_bound(offsets.begin(), offsets.end(), std::max<std::int64_t>(from, 0));
       it != offsets.end() && *it <= lastIndexed; ++it) {
    if (visit(std::int64_t{*it})) return true;
  }
  if (value == kFillByte) {
    for (std::int64_t q = std::max(from, limit); q <= last; ++q) {
      if (visit(q)) return true;
    }
  }
  return false;
}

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
