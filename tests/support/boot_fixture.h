// Code blocks for the boot-code identification tests: a distinctive filler that holds none of
// the identification's anchor bytes, and one builder per stage that writes the stage's anchors
// at fixed offsets and solves the bytes at its fingerprint positions to a wanted (H1, H2) pair.
// Offsets here are 0-based block offsets; the identification counts positions from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/scan_buffer.h"
#include "heuristics_dos/boot_code.h"
#include "support/hash_solver.h"
#include "test_support.h"

namespace bootfixture {

// Bytes of code that the tests pass as the length; the rest of the block keeps the fill.
inline constexpr std::uint16_t kCodeLen = 1024;

// A block whose first kCodeLen bytes are a varied filler from 20h..6Fh: no anchor starts with
// such a byte, and the filler's fingerprints are neither 0000 nor those of the fill byte.
inline ScanBuffer FillerBlock() {
  ScanBuffer buf = testsupport::ScanBlock();
  for (std::int64_t i = 0; i < kCodeLen; ++i) {
    SetByteAt(buf, i, static_cast<std::uint8_t>(0x20 + (i * 37 + i / 80) % 0x50));
  }
  return buf;
}

// Writes the hexadecimal bytes at `at`; gives the offset of the first byte behind them.
inline std::int64_t Put(ScanBuffer& buf, std::int64_t at, std::string_view hex) {
  testsupport::PutHex(buf, at, hex);
  return at + static_cast<std::int64_t>(hex.size() / 2);
}

inline std::string Identify(const ScanBuffer& buf, std::uint16_t len = kCodeLen,
                            bool reportGeneric = true) {
  std::string result = "stale";
  IdentifyBootCode(result, buf, len, reportGeneric);
  return result;
}

// mov cl,6 ; shl ax,cl then cmp ah,2: H1 five bytes behind the shift, H2 four behind the cmp.
inline void PutShiftStage(ScanBuffer& buf, std::uint16_t h1, std::uint16_t h2) {
  hashsolver::PutCodeHash8(buf, Put(buf, 100, "b106d3e0") + 5, h1);
  hashsolver::PutCodeHash8(buf, Put(buf, 140, "80fc02") + 4, h2);
}

// mov [0413h],ax, the shift 12 bytes behind it, and `second` at offset 400: H1 right behind
// the store, H2 right behind `second`.
inline void PutMemoryWriteStage(ScanBuffer& buf, std::uint16_t h1, std::uint16_t h2,
                                std::string_view second = "b80103") {
  hashsolver::PutCodeHash8(buf, Put(buf, 200, "a31304"), h1);
  Put(buf, 215, "b106d3e0");
  hashsolver::PutCodeHash8(buf, Put(buf, 400, second), h2);
}

// The second anchor of the stages whose H2 lies at the search result R2 taken as a block
// position (1-based): it starts R2 - 1 - n bytes behind the first anchor's end.
inline std::int64_t SecondAnchorAt(std::int64_t firstEnd0, int r2, std::string_view hex) {
  return firstEnd0 + r2 - 1 - static_cast<std::int64_t>(hex.size() / 2);
}

// dec word [0413h] at 300, int 12h with search result `r2` (3, or 11 and more): H1 behind the
// decrement, H2 the eight bytes at block position r2 (offset r2 - 1). With r2 = 3 int 12h is
// the first of H1's bytes, and only the six behind it are solved.
inline void PutMemoryDecrementStage(ScanBuffer& buf, std::uint16_t h1, std::uint16_t h2,
                                    int r2 = 20) {
  const std::int64_t e1 = Put(buf, 300, "ff0e1304");
  Put(buf, SecondAnchorAt(e1, r2, "cd12"), "cd12");
  hashsolver::PutCodeHash8(buf, e1, h1, r2 == 3 ? 6 : 7);
  hashsolver::PutCodeHash8(buf, r2 - 1, h2);
}

// mov cx,0001h, mov ax,0201h, mov ax,0301h: H1 = CodeHash16 behind the first, H2 behind the
// last.
inline void PutDiskIOStage(ScanBuffer& buf, std::uint16_t h1, std::uint16_t h2) {
  hashsolver::PutCodeHash16(buf, Put(buf, 500, "b90100"), h1);
  Put(buf, 540, "b80102");
  hashsolver::PutCodeHash16(buf, Put(buf, 560, "b80103"), h2);
}

// mov ax,[0413h] at 600 and `second` with search result `r2`: H1 behind the load, H2 the eight
// bytes at block position r2.
inline void PutMemoryReadStage(ScanBuffer& buf, std::uint16_t h1, std::uint16_t h2,
                               std::string_view second = "d3c08ec0", int r2 = 30) {
  const std::int64_t e1 = Put(buf, 600, "a11304");
  hashsolver::PutCodeHash8(buf, e1, h1);
  Put(buf, SecondAnchorAt(e1, r2, second), second);
  hashsolver::PutCodeHash8(buf, r2 - 1, h2);
}

// cmp ah,2 at 700, mov ax,0301h at 720 and `second` at `secondAt`: H1 right behind cmp ah,2,
// H2 right behind `second`.
inline void PutHookedCallStage(ScanBuffer& buf, std::uint16_t h1, std::uint16_t h2,
                               std::string_view second = "80fc03", std::int64_t secondAt = 740) {
  hashsolver::PutCodeHash8(buf, Put(buf, 700, "80fc02"), h1);
  Put(buf, 720, "b80103");
  hashsolver::PutCodeHash8(buf, Put(buf, secondAt, second), h2);
}

// One stage's fixture builder with the default anchors.
using StageBuilder = void (*)(ScanBuffer&, std::uint16_t, std::uint16_t);

inline void MemoryWrite(ScanBuffer& b, std::uint16_t h1, std::uint16_t h2) {
  PutMemoryWriteStage(b, h1, h2);
}
inline void MemoryDecrement(ScanBuffer& b, std::uint16_t h1, std::uint16_t h2) {
  PutMemoryDecrementStage(b, h1, h2);
}
inline void MemoryRead(ScanBuffer& b, std::uint16_t h1, std::uint16_t h2) {
  PutMemoryReadStage(b, h1, h2);
}
inline void HookedCall(ScanBuffer& b, std::uint16_t h1, std::uint16_t h2) {
  PutHookedCallStage(b, h1, h2);
}

// A filler block with one stage's anchors and the pair (h1, h2).
inline ScanBuffer StageBlock(StageBuilder build, std::uint16_t h1, std::uint16_t h2) {
  ScanBuffer buf = FillerBlock();
  build(buf, h1, h2);
  return buf;
}

}  // namespace bootfixture
