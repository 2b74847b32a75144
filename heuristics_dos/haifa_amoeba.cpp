#include "heuristics_dos/haifa_amoeba.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/pattern_search.h"

namespace {

// Positions count from 1 at the start of the block, as the instruction shapes are written.
using Pos = std::int64_t;

std::uint8_t B(const ScanBuffer& buf, Pos i) { return ByteAt(buf, i - 1); }
bool InRange(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; }

// The Haifa decryptor: opcodes counted in its first 35 bytes, and the bounds of its scans.
constexpr Pos kHaifaCountEnd = 35;
constexpr Pos kHaifaPairSearchEnd = 36;
constexpr Pos kHaifaShapeSearchEnd = 41;
constexpr int kMinOpcodes = 8;

bool IsHaifaOpcode(std::uint8_t b) {
  return b == 0x09 || b == 0x2E || InRange(b, 0x40, 0x4F) || b == 0x75 || b == 0x80 ||
         InRange(b, 0xB8, 0xBF);
}

// Step 2: the position of the first 2Eh 80h pair when exactly two loads, one with the high
// byte 09h, come before it; 0 otherwise.
Pos HaifaCryptOp(const ScanBuffer& buf) {
  int loads = 0;
  bool high09 = false;
  for (Pos i = 1;; ++i) {
    if (InRange(B(buf, i), 0xB8, 0xBF)) {
      ++loads;
      high09 = high09 || B(buf, i + 2) == 0x09;
      i += 2;
    }
    if (B(buf, i) == 0x2E && B(buf, i + 1) == 0x80) return loads == 2 && high09 ? i : 0;
    if (i > kHaifaPairSearchEnd) return 0;
  }
}

// Step 3: inc, inc di or dec, then a jnz back by 9 to 16 bytes.
bool HaifaLoopTail(const ScanBuffer& buf, Pos i0) {
  const Pos last = std::max(kHaifaShapeSearchEnd, i0 + 3);
  for (Pos i = i0 + 3; i <= last; ++i) {
    if (InRange(B(buf, i), 0x40, 0x47) && InRange(B(buf, i + 1), 0x47, 0x4F) &&
        B(buf, i + 2) == 0x75 && InRange(B(buf, i + 3), 0xF0, 0xF7)) {
      return true;
    }
  }
  return false;
}

// The Maltese Amoeba decryptor lies in the window's first 84 bytes.
constexpr Pos kMalteseEnd = 84;
constexpr Pos kLastLodsw = 76;
constexpr Pos kLastXor = 79;
constexpr Pos kStoswEnd = 82;
constexpr std::uint16_t kExcludedWindow = 64;

constexpr std::array<std::uint8_t, 15> kMalteseOpcodes = {
    0x35, 0x90, 0x91, 0x9C, 0xAB, 0xAD, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xE2};

// Step 1: enough opcodes of the decryptor and no DOS version call (mov ah,30h; int 21h).
bool MalteseOpcodesWithoutVersionCall(const ScanBuffer& buf) {
  int count = 0;
  for (Pos i = 1; i <= kMalteseEnd; ++i) {
    const std::uint8_t b = B(buf, i);
    if (std::find(kMalteseOpcodes.begin(), kMalteseOpcodes.end(), b) != kMalteseOpcodes.end()) {
      ++count;
    }
    if (b == 0xB4 && B(buf, i + 1) == 0x30 && B(buf, i + 2) == 0xCD && B(buf, i + 3) == 0x21) {
      return false;
    }
  }
  return count >= kMinOpcodes;
}

// A mov cx, si or di with an immediate from `from` on (a register move before it is stepped
// over); 0 when none lies below the window's end.
Pos NextLoad(const ScanBuffer& buf, Pos from) {
  for (Pos p = from; p < kMalteseEnd; ++p) {
    if (B(buf, p) == 0x89 || B(buf, p) == 0x8A) p += 2;
    if (p >= kMalteseEnd) return 0;
    const std::uint8_t b = B(buf, p);
    if (b == 0xB9 || b == 0xBE || b == 0xBF) return p;
  }
  return 0;
}

// The first `opcode` in from..last; 0 when none.
Pos FindByte(const ScanBuffer& buf, Pos from, Pos last, std::uint8_t opcode) {
  for (Pos p = from; p <= last; ++p) {
    if (B(buf, p) == opcode) return p;
  }
  return 0;
}

// A loop back whose distance reaches neither before the second load nor before the block.
enum class LoopTest { NoLoop, Passes, Fails };
LoopTest TestLoopAt(const ScanBuffer& buf, Pos p, Pos loadPos) {
  if (B(buf, p) != 0xE2 || B(buf, p + 1) < 0x80) return LoopTest::NoLoop;
  // The displacement negated in 8 bits: F9h gives 7, 80h stays -128.
  const auto d = static_cast<std::int8_t>(-static_cast<std::int8_t>(B(buf, p + 1)));
  return d <= loadPos && d <= p ? LoopTest::Passes : LoopTest::Fails;
}

// Step 6: the position after the last loop examined; 0 when the step fails.
Pos LoopAfterStosw(const ScanBuffer& buf, Pos q, Pos loadPos) {
  if (TestLoopAt(buf, q, loadPos) != LoopTest::Fails) return q + 1;
  for (Pos p = q + 1; p <= kMalteseEnd; ++p) {
    if (TestLoopAt(buf, p, loadPos) == LoopTest::Passes) return p + 1;
  }
  return 0;
}

}  // namespace

bool IsHaifaDecryptor(const ScanBuffer& buf) {
  int count = 0;
  for (Pos i = 1; i <= kHaifaCountEnd; ++i) count += IsHaifaOpcode(B(buf, i)) ? 1 : 0;
  if (count < kMinOpcodes) return false;
  const Pos i0 = HaifaCryptOp(buf);
  return i0 != 0 && HaifaLoopTail(buf, i0);
}

bool IsMalteseAmoebaDecryptor(const ScanBuffer& buf) {
  if (!MalteseOpcodesWithoutVersionCall(buf)) return false;
  const Pos first = NextLoad(buf, 1);
  const Pos loadPos = first == 0 ? 0 : NextLoad(buf, first + 1);
  if (loadPos == 0) return false;
  const Pos lodsw = FindByte(buf, loadPos + 1, kMalteseEnd, 0xAD);
  if (lodsw == 0 || lodsw > kLastLodsw) return false;
  const Pos xorAx = FindByte(buf, lodsw, kMalteseEnd, 0x35);
  if (xorAx == 0 || xorAx > kLastXor) return false;
  const Pos stosw = FindByte(buf, xorAx + 2, kStoswEnd, 0xAB);
  if (stosw == 0) return false;
  const Pos r = LoopAfterStosw(buf, stosw + 1, loadPos);
  if (r == 0) return false;
  std::uint16_t pos = 0;
  return !FCFraq(buf, r - 1, "8edd0e0733ffbe", 0x8E, kExcludedWindow, pos);
}
