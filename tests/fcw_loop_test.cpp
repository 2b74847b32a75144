#include "heuristics_dos/fcw_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/constant.h"
#include "support/hash_solver.h"
#include "test_support.h"

namespace {

// Positions count from 1 at the block's start, as the decryptor shapes are written.
using Pos = std::int64_t;
using testsupport::PutHex;
using testsupport::ScanBlock;

constexpr std::uint16_t kLen = 200;

std::string Detect(const ScanBuffer& buf, bool generic, std::uint16_t len = kLen) {
  Text result("left over");
  DetectFcwLoop(result, buf, len, generic);
  return result.str();
}

void PutByte(ScanBuffer& buf, Pos at, std::uint8_t value) { SetByteAt(buf, at - 1, value); }

// The register-mask digit of register r (0 = AX ... 7 = DI).
constexpr std::uint16_t Digit(int r) { return static_cast<std::uint16_t>(1u << (2 * (7 - r))); }

// A decryptor whose first-level key is k and whose eight bytes before the loop hash to h8: the
// registers of a mask loaded from 8 on (those of `need` among them, CX with `cx`), filler, the
// eight bytes solved, and the loop at 60. Fewer than two loads get a load of 0 added.
ScanBuffer FcwFixture(std::uint16_t k, std::uint16_t h8, std::uint16_t need = 0,
                      std::uint16_t cx = 0x0202) {
  constexpr Pos kLoop = 60;
  for (int set = 0; set < 256; ++set) {
    std::uint16_t mask = 0;
    for (int r = 0; r < 8; ++r)
      mask = static_cast<std::uint16_t>(mask + ((set >> r & 1) ? Digit(r) : 0));
    if ((mask & need) != need) continue;
    for (const std::uint8_t op : {0xE2, 0x75}) {
      for (int disp = 0xC0; disp <= 0xFF; ++disp) {
        if (static_cast<std::uint16_t>(mask + op + 256 * disp) != k) continue;
        ScanBuffer buf = ScanBlock(0, "");
        for (Pos i = 1; i < kLoop; ++i) PutByte(buf, i, 0x00);
        Pos at = 8;
        const auto load = [&](int r, std::uint16_t value) {
          PutByte(buf, at, static_cast<std::uint8_t>(0xB8 + r));
          PutByte(buf, at + 1, static_cast<std::uint8_t>(value & 0xFF));
          PutByte(buf, at + 2, static_cast<std::uint8_t>(value >> 8));
          at += 3;
        };
        int loads = 0;
        for (int r = 0; r < 8; ++r) {
          if ((set >> r & 1) == 0) continue;
          load(r, r == 1 ? cx : static_cast<std::uint16_t>(0x0101 * (r + 1)));
          ++loads;
        }
        for (int r = 0; r < 8 && loads < 2; ++r) {
          if ((set >> r & 1) != 0) continue;
          load(r, 0);
          ++loads;
        }
        PutByte(buf, kLoop, op);
        PutByte(buf, kLoop + 1, static_cast<std::uint8_t>(disp));
        hashsolver::PutCodeHash8(buf, kLoop - 9, h8);
        return buf;
      }
    }
  }
  throw std::logic_error("no fixture for the key");
}

TEST(FcwLoop, WrittenExampleAndLengthWindow) {
  // Seven nops, mov ax, mov cx, mov si, xor [si],ax, inc si, loop back 5.
  const ScanBuffer buf = ScanBlock(0, "90909090909090 B80010 B98000 BE0001 3104 46 E2FB");
  EXPECT_EQ(Detect(buf, true), "Type_FamFCW.4BE6-FBA6");
  EXPECT_EQ(Detect(buf, false), "");
  const std::pair<std::uint16_t, const char*> lengths[] = {
      {149, ""}, {150, "Type_FamFCW.4BE6-FBA6"}, {5000, "Type_FamFCW.4BE6-FBA6"}, {5001, ""}};
  for (const auto& [len, want] : lengths) EXPECT_EQ(Detect(buf, true, len), want) << len;
}

TEST(FcwLoop, ScanStartsAtPosition8) {
  // A load and loops in bytes 1 to 7 change nothing.
  const ScanBuffer buf = ScanBlock(0, "B83412 E2F0 75C8 B80010 B98000 BE0001 3104 46 E2FB");
  EXPECT_EQ(Detect(buf, true), "Type_FamFCW.4BE6-FBA6");
}

TEST(FcwLoop, LoadsOfZeroCountButSetNoMaskDigit) {
  // mov ax,1000h; mov cx,0; inc si; loop: two loads, mask 4000h.
  const ScanBuffer two = ScanBlock(0, "00000000000000 B80010 B90000 46 E2FB");
  const std::string h8 = HexStr(CodeHash8(two, 15 - 9), 4).str();
  EXPECT_EQ(Detect(two, true), "Type_FamFCW.3BE2-" + h8);
  // One load only: nothing.
  EXPECT_EQ(Detect(ScanBlock(0, "00000000000000 B80010 909090 46 E2FB"), true), "");
}

TEST(FcwLoop, LoopSearchEndsAtPosition113) {
  for (const Pos loop : {113, 114}) {
    ScanBuffer buf = ScanBlock(0, "00000000000000 B80010 B98000");
    for (Pos i = 14; i < loop; ++i) PutByte(buf, i, 0x00);
    PutByte(buf, loop, 0xE2);
    PutByte(buf, loop + 1, 0xFB);
    const std::string want = loop == 113 ? "Type_FamFCW.4BE2-0000" : "";
    EXPECT_EQ(Detect(buf, true), want) << loop;
  }
}

TEST(FcwLoop, FirstLevelRows) {
  struct Case {
    std::uint16_t k, h8;
    const char* want;
  };
  const Case cases[] = {
      {0x3779, 0xDF2F, "Aurea"},
      {0x0022, 0x613C, "Raubkopie (1888a)"},
      {0x0075, 0x918B, "ShowBoy/CallHere"},
      {0x06E2, 0xE61F, "Khizhnjak.A"},
      {0x06E2, 0xF4FB, "Khizhnjak.A"},
      {0x06E6, 0xF523, "Khizhnjak.A"},
      {0x06E2, 0x7521, "[png]"},
      {0x06E6, 0x157E, "[png]"},
      {0x39E6, 0xE1BC, "[RecZKRM2/19.01.2023]"},
      {0x4AE2, 0x129D, "VCL.FCW"},
      {0x4AE2, 0x3EF9, "VCL.FCW"},
      {0x4375, 0x3A43, "OneHalf.Wire.35xx"},
      {0x0AE6, 0x45EF, "[Secure]"},
      {0x0AE6, 0xD2BB, "[Secure]"},
      {0xE375, 0x4501, "Leprosy"},
      {0xE375, 0xFFFF, "Leprosy"},
      {0x4C27, 0x00DF, "Jerusalem.FCW"},
      {0x4C27, 0xA0DF, "Jerusalem.FCW"},
  };
  for (const Case& c : cases) {
    const ScanBuffer buf = FcwFixture(c.k, c.h8);
    const std::string what = HexStr(c.k, 4).str() + "/" + HexStr(c.h8, 4).str();
    EXPECT_EQ(Detect(buf, false), c.want) << what;
    EXPECT_EQ(Detect(buf, true), c.want) << what;
  }
  // Near misses of the range and low-bits rows fall to the generic name.
  EXPECT_EQ(Detect(FcwFixture(0xE375, 0x4500), true), "Type_FamFCW.E375-4500");
  EXPECT_EQ(Detect(FcwFixture(0x4C27, 0x00DE), true), "Type_FamFCW.4C27-00DE");
}

TEST(FcwLoop, TagsWhenNoRowMatched) {
  struct Case {
    std::uint16_t k;
    bool generic;
    const char* want;
  };
  const Case cases[] = {
      {0x06E2, true, "Type_Khizhnjak{1}-06E2/1234"},
      {0x06E6, true, "Type_Khizhnjak{1}-06E6/1234"},
      {0x06E2, false, ""},
      {0x07E2, true, "Type_Khizhnjak{2}-1234"},
      {0x07F2, true, "Tdss-{1234}"},
      {0x0AF7, true, "Tdss-{1234}"},
      {0x0AF7, false, ""},
      {0x0879, false, "Jarek?1234"},
      {0x08E6, false, "Type_Lawine-1234"},
      {0x0AE6, false, "Type_Fam2W.1234?"},
      {0x0BE2, true, "Type_HeurFCW-0be2.1234"},
      {0x2A75, true, "Type_Fam1aW.1234"},
      {0x2AE2, true, "Type_Fam1bW.1234"},
      {0x3179, false, "Type_HeurFCW-3179.1234"},
      {0x39E6, false, "Type_AOS.Gen{1234}"},
      {0x3B75, true, "Type_PureNew? [1234]"},
      {0x3E75, true, "Type_HeurFCW-3E75.1234"},
      {0x4276, true, "Type_HeurFCW-4276.1234"},
      {0x4375, true, "Type_OneHalf-Boot_1234"},
      {0x4375, false, ""},
      {0x4376, false, "Type_Heur-4376.1234"},
      {0x46E2, true, "Type_HeurFCW46e2-1234"},
      {0x49E6, false, "Type_HeurFCW-49e6.1234"},
      {0x49E7, false, "Type_HeurFCW-49e7.1234"},
      {0x4AE2, false, "Type_FamFCW_4ae2-1234"},
      {0x4AE2, true, "Type_FamFCW_4ae2-1234"},
      {0x4DE6, false, "Type_FamFCW_4de6-1234"},
      {0xF47A, false, "Type_FamFCW_f47a-1234"},
      {0xFDE6, true, "Type_Fam.FDE6-1234"},
      {0xFDE6, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Detect(FcwFixture(c.k, 0x1234), c.generic), c.want)
        << HexStr(c.k, 4).str() << " " << c.generic;
  }
}

TEST(FcwLoop, Vv3RulesOfKey0AE7) {
  constexpr std::uint16_t kCx = Digit(1);
  struct Case {
    std::uint16_t h8;
    bool pattern;
    const char* want;
  };
  const Case cases[] = {
      {0xEAAA, false, "VV3.A.2.077"},
      {0x284E, false, "VV3.A.2.077"},
      {0xEAAA, true, "VV3.B.2.077"},
      {0x1234, true, "VV3.B.2.077"},
      {0x95E3, true, "[DellRMK]"},
      {0x95E3, false, "[DellRMK]"},
      {0x1234, false, "Type_Fam3W.1234?0800"},
  };
  for (const Case& c : cases) {
    ScanBuffer buf = FcwFixture(0x0AE7, c.h8, kCx, 0x0800);
    if (c.pattern) PutHex(buf, 0, "0E07FCAC34");
    EXPECT_EQ(Detect(buf, false), c.want) << HexStr(c.h8, 4).str() << " " << c.pattern;
  }
}

// Eleven loads (CX first, then DX, BX, BP, SI, DI and five more of DX), seven nops and the loop
// at 48. `di` false loads DX instead of DI, leaving the mask at 1514h.
ScanBuffer EbbelWoi(const char* cx, const char* loop, bool di = true,
                    const char* gap = "90909090909090") {
  std::string hex = std::string("00000000000000 B9") + cx + " BA0101 BB0101 BD0101 BE0101 " +
                    (di ? "BF0101" : "BA0101") + " BA0101 BA0101 BA0101 BA0101 BA0101 " + gap +
                    loop;
  return ScanBlock(0, hex);
}

TEST(FcwLoop, EbbelWoiEngine) {
  EXPECT_EQ(Detect(EbbelWoi("D303", "E2D1"), false), "EbbelWoi.QUXd");
  EXPECT_EQ(Detect(EbbelWoi("DC03", "E2DA"), false), "EbbelWoi.QUXa");
  // Mask 1514h: no fixed name; the key E6F6h is above 1515h, so the generic name with CX.
  EXPECT_EQ(Detect(EbbelWoi("D303", "E2D1", false), true), "Type_EbbelWoi (979)");
  EXPECT_EQ(Detect(EbbelWoi("D303", "E2D1", false), false), "");
  // Six junk bytes: neither, and with eleven loads no generic default either.
  EXPECT_EQ(Detect(EbbelWoi("D303", "E2D1", true, "909090909090 00"), true), "");
  // CX out of range; a jump back by about 3.5 KB marks the Natas engine.
  const ScanBuffer natas = EbbelWoi("5002", "E2D1", false, "E960F1 90909090");
  const std::string h8 = HexStr(CodeHash8(natas, 48 - 9), 4).str();
  EXPECT_EQ(Detect(natas, true), "Type_Natas/FCW.E6F6-" + h8);
  EXPECT_EQ(Detect(natas, false), "");
  EXPECT_EQ(Detect(EbbelWoi("5002", "E2D1", false, "E940F1 90909090"), true), "");
}

}  // namespace
