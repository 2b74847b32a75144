#include "heuristics_dos/int21_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/constant.h"
#include "core/scan_buffer.h"
#include "support/hash_solver.h"
#include "test_support.h"

namespace {

using testsupport::PutBytes;
using testsupport::ScanBlock;

using DetectFn = void (*)(Text&, const ScanBuffer&, std::uint16_t, bool);

enum class Hook { ExecAx, ExecAh, Close, ExtOpen };

struct HookInfo {
  const char* name;
  DetectFn detect;
  std::vector<std::uint8_t> compare;  // the compare and the jump opcode the detector looks for
};

const HookInfo& Info(Hook hook) {
  static const HookInfo kInfo[] = {
      {"ExecAx", DetectExecHookAx, {0x3D, 0x00, 0x4B, 0x74}},    // cmp ax, 4B00h; je
      {"ExecAh", DetectExecHookAh, {0x80, 0xFC, 0x4B, 0x75}},    // cmp ah, 4Bh; jne
      {"Close", DetectCloseHook, {0x80, 0xFC, 0x3E, 0x74}},      // cmp ah, 3Eh; je
      {"ExtOpen", DetectExtOpenHook, {0x80, 0xFC, 0x6C, 0x74}},  // cmp ah, 6Ch; je
  };
  return kInfo[static_cast<int>(hook)];
}

constexpr int kCodeLen = 200;
constexpr int kHookAt = 40;  // 0-based offset of the compare in the fixtures

// Code of `len` NOPs with the fill behind it.
ScanBuffer NopCode(int len = kCodeLen) {
  ScanBuffer buf = ScanBlock();
  for (int i = 0; i < len; ++i) SetByteAt(buf, i, 0x90);
  return buf;
}

// Writes the hook's compare at 0-based offset `at`, followed by code whose fingerprints are
// (h16, h8). For the three four-byte compares H16 covers the 16 bytes from the displacement
// byte and H8 the 8 bytes from the last of them; for the extended open H16 covers the 16 bytes
// from the jump opcode and H8 the 8 bytes from the byte before the compare.
void PlantHook(ScanBuffer& buf, Hook hook, int at, std::uint16_t h16, std::uint16_t h8,
               std::uint8_t jump = 0x74) {
  std::vector<std::uint8_t> compare = Info(hook).compare;
  if (hook != Hook::ExtOpen) {
    PutBytes(buf, at, compare);
    hashsolver::PutCodeHash16(buf, at + 4, h16);
    hashsolver::PutCodeHash8(buf, at + 4 + 15, h8);
    return;
  }
  compare[3] = jump;
  PutBytes(buf, at, compare);
  // H8 runs over the compare itself: only the byte before it (its low two bits count) and the
  // three bytes behind the jump opcode are free.
  bool solved = false;
  for (std::uint8_t before = 0x90; before <= 0x93 && !solved; ++before) {
    SetByteAt(buf, at - 1, before);
    try {
      hashsolver::PutCodeHash8(buf, at - 1, h8, 3);
      solved = true;
    } catch (const std::logic_error&) {
    }
  }
  if (!solved) throw std::logic_error("extended open: H8 out of reach of the free bytes");
  hashsolver::PutCodeHash16(buf, at + 3, h16);  // rewrites at + 9 .. at + 18 only
}

ScanBuffer OneHook(Hook hook, std::uint16_t h16, std::uint16_t h8) {
  ScanBuffer buf = NopCode();
  PlantHook(buf, hook, kHookAt, h16, h8);
  return buf;
}

std::string Detect(Hook hook, const ScanBuffer& buf, int len, bool reportGeneric) {
  Text result("junk from an earlier call");
  Info(hook).detect(result, buf, static_cast<std::uint16_t>(len), reportGeneric);
  return result.str();
}

struct RowCase {
  Hook hook;
  std::uint16_t h16, h8;
  const char* withGeneric;     // result with reportGeneric true
  const char* withoutGeneric;  // and false
};

// clang-format off
const RowCase kRowCases[] = {
    // Every row of the extended-open table.
    {Hook::ExtOpen, 0x15C1, 0x7EA0, "PI", "PI"},
    {Hook::ExtOpen, 0x5DBE, 0xFD0A, "Crucifix", "Crucifix"},
    {Hook::ExtOpen, 0x95BE, 0xFDA6, "Crucifix", "Crucifix"},
    {Hook::ExtOpen, 0x9A3B, 0xBEBC, "Eddy", "Eddy"},
    {Hook::ExtOpen, 0xBA3D, 0x7E6C, "Burglar", "Burglar"},
    {Hook::ExtOpen, 0xBB7F, 0x7C56, "[dosemu.20170718]", "[dosemu.20170718]"},
    {Hook::ExtOpen, 0xC3BE, 0xFD08, "Crucifix", "Crucifix"},
    {Hook::ExtOpen, 0xD5B2, 0x7E6C, "Horns", "Horns"},
    {Hook::ExtOpen, 0xD958, 0xFDC2, "[?", "[?"},
    {Hook::ExtOpen, 0xE496, 0x7C62, "Guerilla", "Guerilla"},
    {Hook::ExtOpen, 0xFBBE, 0xFDC8, "Crux", "Crux"},
    // A listed H16 with an unlisted H8, and an H8 of one row with the H16 of another.
    {Hook::ExtOpen, 0x15C1, 0x7EA1, "Type_ExtFOpen.15C1-7EA1", ""},
    {Hook::ExtOpen, 0xD5B2, 0x7C62, "Type_ExtFOpen.D5B2-7C62", ""},

    // Every row of the close table.
    {Hook::Close, 0x0D01, 0x69C3, "Digress", "Digress"},
    {Hook::Close, 0x53D8, 0xB374, "Nr. of the Beast.D", "Nr. of the Beast.D"},
    {Hook::Close, 0x57B3, 0xB109, "Crazy_Imp", "Crazy_Imp"},
    {Hook::Close, 0x62D7, 0x4026, "CodeJournal", "CodeJournal"},
    {Hook::Close, 0x6E32, 0x0B40, "ShiftObj", "ShiftObj"},
    {Hook::Close, 0x6EA6, 0x5D0E, "Grog", "Grog"},
    {Hook::Close, 0x854F, 0x823D, "Phoenix.Evil", "Phoenix.Evil"},
    {Hook::Close, 0x85DA, 0xED3F, "Writer", "Writer"},
    {Hook::Close, 0x9B32, 0x6DAC, "[vgac]", "[vgac]"},
    {Hook::Close, 0xA0A8, 0x781F, "GayRich", "GayRich"},
    {Hook::Close, 0xA10C, 0xDDE3, "SVC.4644", "SVC.4644"},
    {Hook::Close, 0xAAA6, 0x5D0E, "Grog", "Grog"},
    {Hook::Close, 0xB7E1, 0x578E, "Panadenia", "Panadenia"},
    {Hook::Close, 0xC0A0, 0x42D2, " ", " "},
    {Hook::Close, 0xCA32, 0x0B40, "Phalcon.Storm", "Phalcon.Storm"},
    {Hook::Close, 0xCA32, 0x0D40, "Objective", "Objective"},
    {Hook::Close, 0xCA32, 0xAF40, "Objective", "Objective"},
    {Hook::Close, 0xD735, 0xCE15, "Nr. of the Beast.C", "Nr. of the Beast.C"},
    {Hook::Close, 0xE23C, 0xBCF8, "_484", "_484"},
    {Hook::Close, 0xF884, 0xE611, "Enola", "Enola"},
    {Hook::Close, 0xFC81, 0x69C3, "Digress", "Digress"},
    {Hook::Close, 0xCA32, 0x0C40, "Type_FClose.CA32-0C40", ""},
    {Hook::Close, 0x0000, 0x0000, "Type_FClose.0000-0000", ""},
    // Pairs of the other tables mean nothing here.
    {Hook::Close, 0x2D5B, 0xF3E7, "Type_FClose.2D5B-F3E7", ""},
    {Hook::Close, 0x3F27, 0x1234, "Type_FClose.3F27-1234", ""},

    // The written rows of the load-and-execute (AH) table and its fallbacks.
    {Hook::ExecAh, 0x57D2, 0x0000, "Avalanche", "Avalanche"},
    {Hook::ExecAh, 0x57D2, 0xFFFF, "Avalanche", "Avalanche"},
    {Hook::ExecAh, 0xD7D2, 0x5253, "Avalanche", "Avalanche"},
    {Hook::ExecAh, 0xD7D2, 0x5254, "Type_Exec2b.D7D2-5254", ""},
    {Hook::ExecAh, 0x9BE0, 0xBE9E, "LB.Jahr", "LB.Jahr"},
    {Hook::ExecAh, 0x9BE0, 0xC09E, "LB.Fast", "LB.Fast"},
    {Hook::ExecAh, 0x9BE0, 0xBE9F, "LB.???", "LB.???"},
    {Hook::ExecAh, 0x9BE0, 0x0000, "LB.???", "LB.???"},
    {Hook::ExecAh, 0x360E, 0xCB97, "Helloween", "Helloween"},
    {Hook::ExecAh, 0x360E, 0xCC04, "Helloween", "Helloween"},
    {Hook::ExecAh, 0x360E, 0xCC05, "Type_Exec2b.360E-CC05", ""},
    {Hook::ExecAh, 0xDB38, 0x1234, "Helloween", "Helloween"},
    {Hook::ExecAh, 0xEB64, 0xF016, "QTiny.V162", "QTiny.V162"},
    {Hook::ExecAh, 0xEB66, 0xF016, "QTiny.V163", "QTiny.V163"},
    {Hook::ExecAh, 0xEB65, 0xF016, "Type_Exec2b.EB65-F016", ""},
    {Hook::ExecAh, 0x6B7A, 0x2830, "[WinXP]", "[WinXP]"},
    {Hook::ExecAh, 0xCF14, 0xB4E4, "[Bochs.09.04.2014]", "[Bochs.09.04.2014]"},
    {Hook::ExecAh, 0x1A2B, 0x3C4D, "Type_Exec2b.1A2B-3C4D", ""},
    {Hook::ExecAh, 0xC0D0, 0x62BB, "Type_Exec2b.C0D0-62BB", ""},

    // The written rows of the load-and-execute (AX) table and its fallbacks.
    {Hook::ExecAx, 0x3F27, 0x13FC, "_Antra", "_Antra"},
    {Hook::ExecAx, 0x3F27, 0x13FD, "4On", "4On"},
    {Hook::ExecAx, 0x3F27, 0x13FE, "4On.unk", "4On.unk"},
    {Hook::ExecAx, 0x3F27, 0x0000, "4On.unk", "4On.unk"},
    {Hook::ExecAx, 0x83D5, 0x2AA6, "Leech.A", "Leech.A"},
    {Hook::ExecAx, 0x83D5, 0xCD26, "Leech.A", "Leech.A"},
    {Hook::ExecAx, 0x83D5, 0xE216, "Leech.InsReal", "Leech.InsReal"},
    {Hook::ExecAx, 0x83D5, 0x1234, "Type_Leech.{1}?-1234", "Type_Leech.{1}?-1234"},
    {Hook::ExecAx, 0x83D5, 0x00AB, "Type_Leech.{1}?-00AB", "Type_Leech.{1}?-00AB"},
    {Hook::ExecAx, 0x16F7, 0x0000, "Storm", "Storm"},
    {Hook::ExecAx, 0x16F7, 0xBEEF, "Storm", "Storm"},
    {Hook::ExecAx, 0x4782, 0x5A4F, "[", "["},
    {Hook::ExecAx, 0x52AA, 0x40EE, "[", "["},
    {Hook::ExecAx, 0x4782, 0x40EE, "Type_Exec1a.4782-40EE", ""},
    {Hook::ExecAx, 0x2D5B, 0xF3E7, " ", " "},
    {Hook::ExecAx, 0x755B, 0xF3E7, " ", " "},
    {Hook::ExecAx, 0x915B, 0xF3E7, " ", " "},
    {Hook::ExecAx, 0xD95B, 0xF3E7, " ", " "},
    {Hook::ExecAx, 0xF95B, 0xF3E7, " ", " "},
    {Hook::ExecAx, 0x8F66, 0x1759, " ", " "},
    {Hook::ExecAx, 0x2D5B, 0xF3E8, "Type_Exec1a.2D5B-F3E8", ""},
    {Hook::ExecAx, 0x895B, 0xF3E7, "[ZIP100]", "[ZIP100]"},
    {Hook::ExecAx, 0xC15B, 0xF3E7, "[ZIP100]", "[ZIP100]"},
    {Hook::ExecAx, 0xC0D0, 0x62BB, "[TBAV]", "[TBAV]"},
    {Hook::ExecAx, 0xC0D0, 0x62BC, "Type_Exec1a.C0D0-62BC", ""},
    {Hook::ExecAx, 0x7AFD, 0x617C, "Jerusalem", "Jerusalem"},
    {Hook::ExecAx, 0xF67D, 0x54BC, "", ""},
    {Hook::ExecAx, 0x0000, 0x0000, "", ""},
    {Hook::ExecAx, 0xF67D, 0x54BD, "Type_Exec1a.F67D-54BD", ""},
    {Hook::ExecAx, 0x0000, 0x0001, "Type_Exec1a.0000-0001", ""},
    {Hook::ExecAx, 0xC0A0, 0x42D2, "Type_Exec1a.C0A0-42D2", ""},
};
// clang-format on

TEST(Int21Hooks, PairsOfTheTablesAndTheirFallbacks) {
  for (const RowCase& c : kRowCases) {
    const ScanBuffer buf = OneHook(c.hook, c.h16, c.h8);
    SCOPED_TRACE(std::string(Info(c.hook).name) + " " + HexStr(c.h16, 4).str() + "-" +
                 HexStr(c.h8, 4).str());
    EXPECT_EQ(Detect(c.hook, buf, kCodeLen, true), c.withGeneric);
    EXPECT_EQ(Detect(c.hook, buf, kCodeLen, false), c.withoutGeneric);
  }
}

// Fixtures of nothing but the compare: the fingerprints read the fill behind it (FF01 and FFAB,
// the fingerprints of fill bytes), or the bytes written here.
TEST(Int21Hooks, LiteralCodeGivesTheGenericKeyOfItsFingerprints) {
  struct Case {
    Hook hook;
    const char* hex;
    int len;
    const char* want;
  } cases[] = {
      {Hook::ExecAx, "3D 00 4B 74", 3, "Type_Exec1a.FF01-FFAB"},
      {Hook::ExecAh, "80 FC 4B 75", 4, "Type_Exec2b.FF01-FFAB"},
      {Hook::Close, "80 FC 3E 74", 4, "Type_FClose.FF01-FFAB"},
      // H16 = 74 then fifteen FF; H8 = 90 80 FC 6C 74 FF FF FF.
      {Hook::ExtOpen, "90 80 FC 6C 74", 5, "Type_ExtFOpen.7F01-8DEB"},
      // The compare at position 1: the byte before the block counts as FF (low bits 3).
      {Hook::ExtOpen, "80 FC 6C 74 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 19,
       "Type_ExtFOpen.0000-3900"},
      {Hook::ExtOpen, "80 FC 6C 75 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 19,
       "Type_ExtFOpen.8000-3940"},
      // A compare of another function, or a jump of another kind, is not the hook.
      {Hook::ExecAh, "80 FC 4B 74", 4, ""},
      {Hook::Close, "80 FC 3E 75", 4, ""},
      {Hook::ExecAx, "3D 00 4C 74", 5, ""},
      {Hook::ExtOpen, "80 FC 6D 74", 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Info(c.hook).name) + " " + c.hex);
    EXPECT_EQ(Detect(c.hook, ScanBlock(0, c.hex), c.len, true), c.want);
  }
}

TEST(Int21Hooks, ExtendedOpenTakesOnlyAJumpIfEqualOrNotEqual) {
  ScanBuffer je = NopCode();
  PlantHook(je, Hook::ExtOpen, kHookAt, 0x5DBE, 0xFD0A, 0x74);
  EXPECT_EQ(Detect(Hook::ExtOpen, je, kCodeLen, false), "Crucifix");
  ScanBuffer jne = NopCode();
  PlantHook(jne, Hook::ExtOpen, kHookAt, 0x5DBE, 0xFD0A, 0x75);
  EXPECT_EQ(Detect(Hook::ExtOpen, jne, kCodeLen, false), "Crucifix");

  // cmp ah, 6Ch; jb: nothing, and the listed hook behind it is not looked at.
  ScanBuffer jb = NopCode();
  PutBytes(jb, 10, {0x80, 0xFC, 0x6C, 0x72});
  PlantHook(jb, Hook::ExtOpen, kHookAt, 0x5DBE, 0xFD0A);
  EXPECT_EQ(Detect(Hook::ExtOpen, jb, kCodeLen, true), "");
  EXPECT_EQ(Detect(Hook::ExtOpen, jb, kCodeLen, false), "");
}

// The three detectors that judge one hit: an unlisted first hit hides a listed second one.
TEST(Int21Hooks, SingleHitDetectorsJudgeOnlyTheFirstHit) {
  struct Case {
    Hook hook;
    std::uint16_t firstH8;  // the extended open's H8 is tied to its compare bytes
    std::uint16_t h16, h8;  // a listed pair for the second hit
    const char* generic;
  } cases[] = {
      {Hook::Close, 0x2222, 0x6EA6, 0x5D0E, "Type_FClose.1111-2222"},
      {Hook::ExecAh, 0x2222, 0x9BE0, 0xBE9E, "Type_Exec2b.1111-2222"},
      {Hook::ExtOpen, 0x7A00, 0x9A3B, 0xBEBC, "Type_ExtFOpen.1111-7A00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Info(c.hook).name);
    ScanBuffer buf = NopCode();
    PlantHook(buf, c.hook, 20, 0x1111, c.firstH8);
    PlantHook(buf, c.hook, 100, c.h16, c.h8);
    EXPECT_EQ(Detect(c.hook, buf, kCodeLen, true), c.generic);
    EXPECT_EQ(Detect(c.hook, buf, kCodeLen, false), "");
  }
}

TEST(Int21Hooks, ExecAxJudgesEveryHitUntilOneGivesAText) {
  ScanBuffer buf = NopCode();
  PlantHook(buf, Hook::ExecAx, 10, 0x1111, 0x2222);
  PlantHook(buf, Hook::ExecAx, 50, 0x3333, 0x4444);
  PlantHook(buf, Hook::ExecAx, 90, 0x7AFD, 0x617C);
  PlantHook(buf, Hook::ExecAx, 130, 0xC0D0, 0x62BB);
  EXPECT_EQ(Detect(Hook::ExecAx, buf, kCodeLen, false), "Jerusalem");
  EXPECT_EQ(Detect(Hook::ExecAx, buf, kCodeLen, true), "Type_Exec1a.1111-2222");
  // The listed hit must lie in the window.
  EXPECT_EQ(Detect(Hook::ExecAx, buf, 92, false), "");  // its M is 91
  EXPECT_EQ(Detect(Hook::ExecAx, buf, 93, false), "Jerusalem");
}

TEST(Int21Hooks, ExecAxEndsAtAFallbackABlankOrAStopRow) {
  struct Case {
    std::uint16_t h16, h8;
    const char* want;
  } cases[] = {
      {0x3F27, 0x1234, "4On.unk"}, {0x83D5, 0x1234, "Type_Leech.{1}?-1234"},
      {0x2D5B, 0xF3E7, " "},       {0x8F66, 0x1759, " "},
      {0xF67D, 0x54BC, ""},        {0x0000, 0x0000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexStr(c.h16, 4).str() + "-" + HexStr(c.h8, 4).str());
    ScanBuffer buf = NopCode();
    PlantHook(buf, Hook::ExecAx, 10, 0x1111, 0x2222);
    PlantHook(buf, Hook::ExecAx, 50, c.h16, c.h8);
    PlantHook(buf, Hook::ExecAx, 100, 0x7AFD, 0x617C);
    EXPECT_EQ(Detect(Hook::ExecAx, buf, kCodeLen, false), c.want);
  }
}

TEST(Int21Hooks, ExecAxStopsAtZeroCodeBehindTheJump) {
  // cmp ax, 4B00h; je followed by 23 zero bytes, then a listed hook.
  ScanBuffer buf = NopCode();
  PutBytes(buf, 10, {0x3D, 0x00, 0x4B, 0x74});
  PutBytes(buf, 14, std::vector<std::uint8_t>(23, 0x00));
  PlantHook(buf, Hook::ExecAx, 60, 0x7AFD, 0x617C);
  EXPECT_EQ(Detect(Hook::ExecAx, buf, kCodeLen, true), "");
  EXPECT_EQ(Detect(Hook::ExecAx, buf, kCodeLen, false), "");
  // One byte other than zero in the 23 and the search goes on.
  SetByteAt(buf, 14 + 22, 0x01);
  EXPECT_EQ(Detect(Hook::ExecAx, buf, kCodeLen, false), "Jerusalem");
}

// After an unlisted hit at M the search goes on at M + 5: a compare that begins on the jump's
// displacement byte is passed over, one that begins right behind it is found.
TEST(Int21Hooks, ExecAxGoesOnBehindTheDisplacementByte) {
  for (const int gap : {4, 5}) {
    SCOPED_TRACE(gap);
    ScanBuffer buf = NopCode();
    PutBytes(buf, 20, {0x3D, 0x00, 0x4B, 0x74});
    PlantHook(buf, Hook::ExecAx, 20 + gap, 0x7AFD, 0x617C);
    const std::string first = Detect(Hook::ExecAx, buf, kCodeLen, true);
    EXPECT_EQ(first.substr(0, 12), "Type_Exec1a.");
    EXPECT_EQ(Detect(Hook::ExecAx, buf, kCodeLen, false), gap == 5 ? "Jerusalem" : "");
  }
}

// M may lie at 1 .. Len - 1, for the AX compare at 1 .. Len - 2.
TEST(Int21Hooks, LastPositionOfTheCompareInTheWindow) {
  struct Case {
    Hook hook;
    std::uint16_t h16, h8;
    const char* name;
    int lastM;  // relative to Len
  } cases[] = {
      {Hook::ExecAx, 0x7AFD, 0x617C, "Jerusalem", -2},
      {Hook::ExecAh, 0xEB64, 0xF016, "QTiny.V162", -1},
      {Hook::Close, 0x0D01, 0x69C3, "Digress", -1},
      {Hook::ExtOpen, 0x9A3B, 0xBEBC, "Eddy", -1},
  };
  for (const Case& c : cases) {
    const ScanBuffer buf = OneHook(c.hook, c.h16, c.h8);
    const int m = kHookAt + 1;  // 1-based position of the compare
    for (int len = m - 3; len <= m + 3; ++len) {
      SCOPED_TRACE(std::string(Info(c.hook).name) + " Len " + std::to_string(len));
      const bool inWindow = m <= len + c.lastM;
      EXPECT_EQ(Detect(c.hook, buf, len, false), inWindow ? c.name : "");
    }
  }
}

// A window too short for any position must not wrap around to a 64K window.
TEST(Int21Hooks, TinyWindowsFindNothing) {
  for (const Hook hook : {Hook::ExecAx, Hook::ExecAh, Hook::Close, Hook::ExtOpen}) {
    ScanBuffer buf = NopCode();
    PlantHook(buf, hook, kHookAt, 0x1111, hook == Hook::ExtOpen ? 0x7A00 : 0x2222);
    for (const int len : {0, 1, 2}) {
      SCOPED_TRACE(std::string(Info(hook).name) + " Len " + std::to_string(len));
      EXPECT_EQ(Detect(hook, buf, len, true), "");
    }
  }
  // A compare at position 1 with Len 2: found by the single-hit detectors only.
  EXPECT_EQ(Detect(Hook::Close, ScanBlock(0, "80 FC 3E 74"), 2, true), "Type_FClose.FF01-FFAB");
  EXPECT_EQ(Detect(Hook::ExecAx, ScanBlock(0, "3D 00 4B 74"), 2, true), "");
  EXPECT_EQ(Detect(Hook::ExecAx, ScanBlock(0, "3D 00 4B 74"), 3, true), "Type_Exec1a.FF01-FFAB");
}

// At the end of the block the compare's last bytes and the fingerprints read FF beyond it.
TEST(Int21Hooks, FingerprintsBeyondTheBlockReadTheFillByte) {
  constexpr int kEnd = static_cast<int>(kScanBufferSize);
  ScanBuffer buf = ScanBlock();
  for (int i = 0; i < kEnd; ++i) SetByteAt(buf, i, 0x90);
  PutBytes(buf, kEnd - 4, {0x80, 0xFC, 0x3E, 0x74});
  EXPECT_EQ(Detect(Hook::Close, buf, 0xFFFF, true), "Type_FClose.FF01-FFAB");
  PutBytes(buf, kEnd - 4, {0x80, 0xFC, 0x4B, 0x75});
  EXPECT_EQ(Detect(Hook::ExecAh, buf, kEnd, true), "Type_Exec2b.FF01-FFAB");
  PutBytes(buf, kEnd - 4, {0x3D, 0x00, 0x4B, 0x74});
  EXPECT_EQ(Detect(Hook::ExecAx, buf, kEnd, true), "Type_Exec1a.FF01-FFAB");
  // 90 80 FC 6C 74 FF FF FF as H8, 74 and fifteen FF as H16.
  PutBytes(buf, kEnd - 4, {0x80, 0xFC, 0x6C, 0x74});
  EXPECT_EQ(Detect(Hook::ExtOpen, buf, kEnd, true), "Type_ExtFOpen.7F01-8DEB");
  // The compare cut by the end of the block: its missing bytes read FF.
  PutBytes(buf, kEnd - 4, {0x90, 0x90, 0x80, 0xFC});
  EXPECT_EQ(Detect(Hook::ExtOpen, buf, 0xFFFF, true), "");
}

// Each detector answers its own compare only.
TEST(Int21Hooks, EachDetectorTakesOnlyItsOwnCompare) {
  const Hook hooks[] = {Hook::ExecAx, Hook::ExecAh, Hook::Close, Hook::ExtOpen};
  for (const Hook planted : hooks) {
    ScanBuffer buf = NopCode();
    PlantHook(buf, planted, kHookAt, 0x1111, planted == Hook::ExtOpen ? 0x7A00 : 0x2222);
    for (const Hook run : hooks) {
      SCOPED_TRACE(std::string(Info(planted).name) + " run by " + Info(run).name);
      EXPECT_EQ(Detect(run, buf, kCodeLen, true).empty(), run != planted);
    }
  }
}

}  // namespace
