// Hexadecimal byte-pattern search and the three code fingerprints that the code detectors use.
#pragma once

#include <cstdint>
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

// 16-bit fingerprints of 8, 16 or 4 bytes starting at 0-based block offset `at`.
std::uint16_t CodeHash8(const ScanBuffer& buf, std::int64_t at);
std::uint16_t CodeHash16(const ScanBuffer& buf, std::int64_t at);
std::uint16_t CodeHash4(const ScanBuffer& buf, std::int64_t at);
