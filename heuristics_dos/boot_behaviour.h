// Boot-code behaviour tags: judges a block of code by what boot-sector viruses typically do
// (lower the BIOS base-memory size and take the segment above it, read or replace the INT 13h
// vector, call INT 13h for the first hard disk, point the stack or a source register at 7C00h,
// play with the trap flag, decrypt in a short loop, compare disk function and drive numbers,
// read the real-time clock). 46 tests search for instruction patterns in a fixed order; every
// test that succeeds appends a short tag with fingerprints of the bytes at its match and adds a
// weight.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan_buffer.h"

// `len` is the number of valid bytes of `buf`. The result is "Type_Boot6." followed by the tag
// text when the weights add up to 3 or more, else ''; '' without any search when `len` is below
// 32. A failure that carries a kind and a message (std::exception) while the tests run is
// reported on the console and the result is then the bare tag text gathered so far. The text
// is not cut here; the caller cuts it to its own limit.
void ZKR_BootVir6(std::string& result, const ScanBuffer& buf, std::uint16_t len);

// The patterns that the tests search in the window from the block's start, in test order, and
// what FCFraq gives for each of them in that window (len - 8 bytes): the position behind its
// first match, 0 for none. The tests find them together, walking the block's position index
// once per first byte. `len` is at least 32.
std::vector<std::string_view> BootFirstLevelPatterns();
std::vector<std::uint16_t> BootFirstLevelPositions(const ScanBuffer& buf, std::uint16_t len);
