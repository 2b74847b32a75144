// Code blocks for the tests of the code detectors: a window of NOPs, and the fingerprint pair
// (CodeHash16, CodeHash8) that the EXEC-hook loops read behind an anchor, set with the hash
// solver while the bytes around it stay.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "core/pattern_search.h"
#include "core/scan_buffer.h"
#include "support/hash_solver.h"
#include "test_support.h"

namespace codefixture {

// A block of NOPs over the first `len` bytes, fill behind them.
inline ScanBuffer NopBlock(std::uint16_t len) {
  ScanBuffer buf = testsupport::ScanBlock();
  for (int i = 0; i < len; ++i) SetByteAt(buf, i, 0x90);
  return buf;
}

// Sets the pair read at offset `at`: CodeHash16 of the 16 bytes at `at` and CodeHash8 of the 8
// bytes at at + 15 (the two share one byte).
inline void PutPair(ScanBuffer& buf, int at, std::uint16_t h16, std::uint16_t h8) {
  hashsolver::PutCodeHash16(buf, at, h16);
  hashsolver::PutCodeHash8(buf, at + 15, h8);
  ASSERT_EQ(CodeHash16(buf, at), h16);
  ASSERT_EQ(CodeHash8(buf, at + 15), h8);
}

// A four-byte anchor at `m` found by a loop's first search, with its pair right behind it.
inline void PutFirstHit(ScanBuffer& buf, std::string_view anchor, int m, std::uint16_t h16,
                        std::uint16_t h8) {
  testsupport::PutHex(buf, m, anchor);
  PutPair(buf, m + 4, h16, h8);
}

}  // namespace codefixture
