// Scores DOS program code for what file and resident viruses do: open, seek, write and re-date
// files, get and set interrupt vectors, compare DOS function numbers in an INT 21h handler,
// hide from directory listings, lower the memory chain, set the trap flag, return to the host at
// 100h and look for COM and EXE files by wildcard. Each finding appends a flag (a short code
// and, mostly, a fingerprint of the code behind it) to a flag text whose length is the score.
// It names no virus.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/scan_buffer.h"
#include "core/text.h"

// `len` is the number of valid bytes of `buf`. `result` is empty when nothing was found, the
// clean name "[qm,11.01.2023]" for a translation file, "Heuristic: DOS.File(" + N + "%)" when
// the flag text is longer than 52 characters (N from 13 to 100, growing with its length), or,
// with `debugMode`, "Type2_" + the flag text in place of that verdict.
void DosFileHeuristic(Text& result, const ScanBuffer& buf, std::uint16_t len, bool debugMode);

// One pattern test: the flag it writes, its bytes as hexadecimal pairs, and whether it searches
// the whole length (else the length less 8, so that the flag's hash stays near the code).
struct DosPatternTest {
  std::string_view flag;
  std::string_view pattern;
  bool wholeLength;
};

inline constexpr std::size_t kDosPatternTestCount = 86;

// The pattern tests in the order in which they run.
std::span<const DosPatternTest, kDosPatternTestCount> DosFilePatternTests();

// For each pattern test, what FCFraq gives for it on `buf` from offset 0 in its window (the
// position just behind the first match, 0 when there is none). The tests that begin with the
// same byte are searched together, visiting only the offsets that hold it. `len` is at least 32.
void DosFilePatternPositions(const ScanBuffer& buf, std::uint16_t len,
                             std::array<std::uint16_t, kDosPatternTestCount>& pos);
