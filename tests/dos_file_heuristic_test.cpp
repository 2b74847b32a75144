#include "heuristics_dos/dos_file_heuristic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/constant.h"
#include "support/pattern_blocks.h"
#include "test_support.h"

namespace {

using testsupport::PutHex;
using testsupport::ScanBlock;

constexpr std::uint16_t kLen = 200;

// The block of a window of `len` bytes: nops where nothing is written, the fill byte behind it,
// and `pieces` of code from offset 0 on, each followed by one nop.
ScanBuffer Window(const std::vector<std::string>& pieces, std::uint16_t len = kLen) {
  ScanBuffer buf = ScanBlock();
  for (std::int64_t i = 0; i < len; ++i) SetByteAt(buf, i, 0x90);
  std::int64_t at = 0;
  for (const std::string& piece : pieces) {
    const auto bytes = testsupport::HexBytes(piece);
    testsupport::PutBytes(buf, at, bytes);
    at += static_cast<std::int64_t>(bytes.size()) + 1;
  }
  return buf;
}

std::string Detect(const ScanBuffer& buf, std::uint16_t len = kLen, bool debug = false) {
  Text result("left over");
  DosFileHeuristic(result, buf, len, debug);
  return result.str();
}

// The flag text of the debug form with every fingerprint "[XXXX]" written as one blank; empty
// when the debug form is not given. A bracket that does not hold four upper-case hexadecimal
// digits stays and so shows.
std::string Codes(const ScanBuffer& buf, std::uint16_t len = kLen) {
  const std::string r = Detect(buf, len, true);
  if (r.rfind("Type2_", 0) != 0) return r.empty() ? "" : "<not a debug form: " + r + ">";
  return std::regex_replace(r.substr(6), std::regex(R"(\[[0-9A-F]{4}\])"), " ");
}

// Flags enough for a verdict without any other (Ex5ba, Ex5bb, Ex21s, Ex27s, fDA1: 54
// characters), none of which the opcode scan sees; the same as one stretch of code.
const std::vector<std::string> kBase = {"80fc5b74", "80fc5b75", "3d213574", "3d273574", "80fcc872"};
const std::string kBaseHex = "80fc5b74 90 80fc5b75 90 3d213574 90 3d273574 90 80fcc872";
const std::string kBaseCodes = "Ex5ba Ex5bb Ex21s Ex27s fDA1 ";

std::vector<std::string> BasePlus(std::vector<std::string> more) {
  std::vector<std::string> v = kBase;
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

TEST(DosFileHeuristic, ShortWindowsAreNotJudged) {
  // Six flags of 10 and 11 characters (64) in the first 24 bytes: the smallest window judged.
  const ScanBuffer buf =
      ScanBlock(0, "80fc5b74 80fc5b75 3d213574 3d273574 80fc5675 80fc4374 90909090 90909090");
  EXPECT_EQ(Detect(buf, 32), "Heuristic: DOS.File(17%)");
  EXPECT_EQ(Detect(buf, 31), "");
  EXPECT_EQ(Detect(buf, 0), "");
  EXPECT_EQ(Detect(ScanBlock(), 8192), "");
  ScanBuffer zeros{};
  EXPECT_EQ(Detect(zeros, 8192), "");
}

TEST(DosFileHeuristic, TranslationFileIsCleanWhenItsMagicStartsEarly) {
  const std::string magic = "3CB86418CAEF9C95CD211CBF60A1BDDDA7000000";
  struct Case {
    std::int64_t offset;
    const char* tail;
    const char* want;
  };
  const Case cases[] = {
      {0, "", "[qm,11.01.2023]"},
      {28, "", "[qm,11.01.2023]"},  // position 29
      {29, "", ""},                 // position 30
      {0, "01", ""},                // A7h 00h 00h 01h behind the magic
  };
  for (const Case& c : cases) {
    ScanBuffer buf = Window({}, 100);
    PutHex(buf, 50, kBaseHex);
    PutHex(buf, c.offset, magic);
    PutHex(buf, c.offset + 19, c.tail);
    const std::string got = Detect(buf, 100);
    if (*c.want != '\0') {
      EXPECT_EQ(got, c.want) << c.offset;
      EXPECT_EQ(Detect(buf, 100, true), c.want) << "the debug form changes nothing";
    } else {
      EXPECT_EQ(got.rfind("Heuristic: DOS.File(", 0), 0u) << c.offset << ": " << got;
    }
  }
  // The magic is tested before the length of the window only when the window is long enough.
  ScanBuffer early = ScanBlock(0, magic);
  EXPECT_EQ(Detect(early, 32), "[qm,11.01.2023]");
  EXPECT_EQ(Detect(early, 31), "");
}

TEST(DosFileHeuristic, PercentageGrowsWithTheFlagText) {
  struct Case {
    std::vector<std::string> pieces;
    const char* codes;
    std::size_t flagLength;
    const char* want;
  };
  const Case cases[] = {
      // Fi1a, gi21, Ex5ba, Ex21s and two entries of the opcode scan: 52 characters.
      {{"b8023dcd21", "b82135cd21", "80fc5b74", "3d213574", "b43dcd21", "b43fcd21"},
       "Fi1a gi21 Ex5ba Ex21s i3D90i3F90",
       52,
       ""},
      {{"b8023dcd21", "b82135cd21", "80fc5b74", "3d213574", "3d273574"},
       "Fi1a gi21 Ex5ba Ex21s Ex27s ",
       53,
       "Heuristic: DOS.File(13%)"},
      // Flags of nine characters count as well: Re1 among them.
      {{"b8023dcd21", "b82135cd21", "b82125cd21", "b80042cd21", "bf0001", "b43dcd21", "b43fcd21",
        "b440cd21", "b44ecd21"},
       "Re1 Fi04 Fi1a gi21 si21 i3D90i3F90i4090i4E90",
       69,
       "Heuristic: DOS.File(20%)"},
  };
  for (const Case& c : cases) {
    const ScanBuffer buf = Window(c.pieces);
    EXPECT_EQ(Detect(buf), c.want) << c.codes;
    const std::string debug = Detect(buf, kLen, true);
    if (*c.want == '\0') {
      EXPECT_EQ(debug, "") << "the debug form needs the same length";
    } else {
      EXPECT_EQ(debug.size(), 6 + c.flagLength) << debug;
      EXPECT_EQ(Codes(buf), c.codes);
    }
  }
}

TEST(DosFileHeuristic, FullFlagTextGivesHundredPercentAndIsCut) {
  // Every pattern test once, each in its own stretch: far more than 255 characters.
  std::vector<std::string> all;
  for (const DosPatternTest& t : DosFilePatternTests()) all.emplace_back(t.pattern);
  const ScanBuffer buf = Window(all, 2000);
  EXPECT_EQ(Detect(buf, 2000), "Heuristic: DOS.File(100%)");
  const std::string debug = Detect(buf, 2000, true);
  ASSERT_EQ(debug.size(), 255u);
  EXPECT_EQ(debug.rfind("Type2_Re1[", 0), 0u) << debug;
  EXPECT_EQ(Codes(buf, 2000).rfind("Re1 Re2 MZ1a MZ1b MZ2a MZ2b Mz01 Fi02 Fi6b ", 0), 0u)
      << Codes(buf, 2000);
}

TEST(DosFileHeuristic, PatternFlagIsHashedFiveBytesBehindTheMatch) {
  // mov di, 0100h at offset 0: the search gives position 4, the hash covers positions 9 to 16
  // (offsets 8 to 15), here seven zeros and a one: fingerprint 0001h.
  ScanBuffer buf = Window({"bf0001" + std::string(24, '0') + "01"});
  PutHex(buf, 20, kBaseHex);
  EXPECT_EQ(Detect(buf, kLen, true).rfind("Type2_Re1[0001]Ex5ba[", 0), 0u)
      << Detect(buf, kLen, true);
  // mov cx behind mov si, 0100h: its flag is hashed two bytes further on (offsets 10 to 17).
  ScanBuffer si = Window({"be000190b9" + std::string(24, '0') + "01"});
  PutHex(si, 20, kBaseHex);
  const std::string got = Detect(si, kLen, true);
  EXPECT_EQ(got.rfind("Type2_Re2[", 0), 0u) << got;
  EXPECT_NE(got.find("MCX[0001]"), std::string::npos) << got;
}

TEST(DosFileHeuristic, OneCodeGivesBothVectorFlags) {
  EXPECT_EQ(Codes(Window(BasePlus({"b82435cd21"}))), "gi24a gi24b " + kBaseCodes);
}

TEST(DosFileHeuristic, MovSiFollowUps) {
  struct Case {
    const char* code;
    const char* codes;
  };
  const Case cases[] = {
      {"be0001 56 b91000", "Re2 PuSI MCX "},  // mov si, 0100h; push si; mov cx, 0010h
      {"be0001 b91000", "Re2 "},              // mov si, 0100h; mov cx, 0010h
      {"be0001 56 90", "Re2 PuSI "},
      {"be0001 90 b9", "Re2 MCX "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Codes(Window(BasePlus({c.code}))), c.codes + kBaseCodes) << c.code;
  }
}

TEST(DosFileHeuristic, ShortFlagTextEndsBeforeTheOpcodeScan) {
  // Ten "mov ah, fn; int 21h" would give 50 characters in the opcode scan.
  std::vector<std::string> calls(10, "b43dcd21");
  std::vector<std::string> re1 = {"bf0001"}, fi02 = {"b8003dcd21"};
  re1.insert(re1.end(), calls.begin(), calls.end());
  fi02.insert(fi02.end(), calls.begin(), calls.end());
  EXPECT_EQ(Detect(Window(re1)), "");                           // 9 characters
  EXPECT_EQ(Detect(Window(fi02)), "Heuristic: DOS.File(16%)");  // 10 + 50
  EXPECT_EQ(Codes(Window(fi02)), "Fi02 i3D90i3D90i3D90i3D90i3D90i3D90i3D90i3D90i3D90i3D90");
}

TEST(DosFileHeuristic, PatternWindows) {
  // A match may start at offsets 0 to len - 10, or to len - 2 for the two tests that search the
  // whole length; bytes behind the length are read from the block.
  struct Case {
    const char* pattern;
    int back;  // start offset = len - back
    std::string codes;
  };
  const Case cases[] = {
      {"bf0001", 10, "Re1 " + kBaseCodes},
      {"bf0001", 9, kBaseCodes},
      {"be0001", 2, "Re2 " + kBaseCodes},
      {"be0001", 1, kBaseCodes},
      {"31f631c9c3", 2, kBaseCodes + "Ret1 "},
      {"31f631c9c3", 1, kBaseCodes},
      // The opcode scan sees the call to the next instruction in both.
      {"e800005e81ee", 10, kBaseCodes + "C+SI cj5E "},
      {"e800005e81ee", 9, kBaseCodes + "cj5E "},
  };
  for (const Case& c : cases) {
    ScanBuffer buf = Window(kBase);
    PutHex(buf, kLen - c.back, c.pattern);
    EXPECT_EQ(Codes(buf), c.codes) << c.pattern << " at len - " << c.back;
  }
}

TEST(DosFileHeuristic, OpcodeScanEntries) {
  struct Case {
    const char* code;
    const char* codes;  // after the base flags
  };
  const Case cases[] = {
      // mov ah, fn; int 21h with the byte behind it, and a handle taken into bx.
      {"b43dcd218bd8", "i3D8Bfh1 "},
      {"b43dcd2193", "i3D93fh2 "},
      {"b41acd21", "i1A90"},
      {"b4ffcd21", "iFF90"},
      {"b43bcd21", "i3B90"},
      {"b450cd21", "i5090"},
      {"b43acd21", ""},
      {"b451cd21", ""},
      {"b430cd21", ""},
      // mov ah, fn; mov cx or dx twice; int 21h, and the same with mov ax.
      {"b43fb90000ba0000cd21", "fah "},
      {"b8003db90000ba0000cd21", "fax "},
      {"b842bab90000ba0000cd21", ""},
      {"b43fba0000cd21", "fdx "},
      {"b441ba0000cd21", ""},
      // call or jmp to the next instruction, with the byte behind.
      {"e8000041", "cj41 "},
      {"e9000000", "cj00 "},
      {"e8000100", ""},
      // cmp al, imm8; jz or jnz
      {"3c0d74", "c0D "},
      {"3c2075", "c20 "},
      {"3c0d76", ""},
      // cmp byte [si], M, Z or E9h; pop bp and an imm8 arithmetic right behind
      {"803c4d", "csi4D "},
      {"803c5a", "csi5A "},
      {"803ce9", "csiE9 "},
      {"803c4d5d83", "csi4D SubBP "},
      {"803c4d5d", "csi4D "},
      {"803c41", ""},
      {"5d83", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Codes(Window(BasePlus({c.code}))), kBaseCodes + c.codes) << c.code;
  }
}

TEST(DosFileHeuristic, CompareEntriesFollowTheirPatternFlags) {
  struct Case {
    const char* code;
    const char* codes;
  };
  const Case cases[] = {
      {"80fc3d74", "Ex5ba Ex5bb Ex21s Ex27s fDA1 fI1 Cmp3D "},
      {"80fc4b75", "Ex3 Ex5ba Ex5bb Ex21s Ex27s fDA1 Cmp4B "},
      {"80fc3e74", "Ex3e Ex5ba Ex5bb Ex21s Ex27s fDA1 Cmp3E "},
      {"80fc3e72", "Ex5ba Ex5bb Ex21s Ex27s fDA1 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Codes(Window(BasePlus({c.code}))), c.codes) << c.code;
  }
}

TEST(DosFileHeuristic, ScanStepsOverMatchedInstructions) {
  // The second mov ah, fn; int 21h starts where the first one's step ends: the rest of that
  // cycle looks at it, the next cycle starts one byte behind it, so it is not seen.
  EXPECT_EQ(Codes(Window(BasePlus({"b43dcd21b43fcd21"}))), kBaseCodes + "i3DB4");
  EXPECT_EQ(Codes(Window(BasePlus({"b43dcd2190b43fcd21"}))), kBaseCodes + "i3D90i3F90");
  // A call inside the bytes that a match steps over is not seen.
  EXPECT_EQ(Codes(Window(BasePlus({"b43fb90000bab43dcd21"}))), kBaseCodes + "fah ");
  // Checks later in the same cycle see the position after the step.
  EXPECT_EQ(Codes(Window(BasePlus({"b43dcd21e8000041"}))), kBaseCodes + "i3DE8cj41 ");
}

TEST(DosFileHeuristic, OpcodeScanEndsAtLengthLessSeven) {
  // The last cycle starts at position len - 7 (offset len - 8).
  for (const int back : {8, 7}) {
    ScanBuffer buf = Window(kBase, 100);
    PutHex(buf, 100 - back, "3c0d74");
    EXPECT_EQ(Codes(buf, 100), kBaseCodes + (back == 8 ? "c0D " : "")) << back;
  }
}

TEST(DosFileHeuristic, OpcodeScanStopsOncePast220) {
  // Thirty calls to the next instruction, 10 characters each, after 54 of flags: after 16 the
  // text holds 214 characters, the 17th takes it past 220 and ends the scan at 224.
  std::vector<std::string> calls(30, "e8000041");
  const std::string codes = Codes(Window(BasePlus(calls), 400), 400);
  std::string want = kBaseCodes;
  for (int i = 0; i < 17; ++i) want += "cj41 ";
  EXPECT_EQ(codes, want);
  EXPECT_EQ(Detect(Window(BasePlus(calls), 400), 400, true).size(), 6u + 54 + 17 * 10);
}

TEST(DosFileHeuristic, FamilyMarkersOpenTheFlagText) {
  // A junk-padded decryptor: the marker "FamFCW|" when the window less 8 lies in 150 to 5,000.
  const std::string fcw = "90909090909090 B80010 B98000 BE0001 3104 46 E2FB";
  ScanBuffer a = Window({}, 158);
  PutHex(a, 0, fcw);
  PutHex(a, 40, kBaseHex);
  EXPECT_EQ(Codes(a, 158), "FamFCW|PSMPC2.4499Re2 " + kBaseCodes);
  EXPECT_EQ(Codes(a, 157), "PSMPC2.4499Re2 " + kBaseCodes);
  // A decryptor engine named with "Type_" by the first recogniser keeps its name less "Type_".
  ScanBuffer e = Window({}, 200);
  PutHex(e, 0,
         "00000000000000 B9D303 BA0101 BB0101 BD0101 BE0101 BA0101 BA0101 BA0101 BA0101 BA0101 "
         "BA0101 90909090909090 E2D1");
  PutHex(e, 60, kBaseHex);
  EXPECT_EQ(Codes(e), "EbbelWoi (979)" + kBaseCodes);
  // A kit decryptor: its name less "Type_".
  ScanBuffer b = Window({"BE0001 B91000 3104 4646 E2FA"});
  PutHex(b, 40, kBaseHex);
  EXPECT_EQ(Codes(b).rfind("PSMPC2.4566Re2 Ex5ba", 0), 0u) << Codes(b);
}

TEST(DosFileHeuristic, OnePassSearchGivesWhatEachSearchGives) {
  // Random windows made of pieces of the patterns (whole, cut short or with a byte changed) and
  // random bytes: every test's position is that of its own search.
  const auto tests = DosFilePatternTests();
  std::vector<std::string_view> patterns;
  for (const auto& t : tests) patterns.push_back(t.pattern);
  std::mt19937 gen(20240611);
  for (int round = 0; round < 300; ++round) {
    const ScanBuffer buf = testsupport::RandomPatternBlock(gen, patterns, round);
    const auto len = static_cast<std::uint16_t>(32 + gen() % 8200);
    std::array<std::uint16_t, kDosPatternTestCount> got{};
    DosFilePatternPositions(buf, len, got);
    for (std::size_t i = 0; i < tests.size(); ++i) {
      const auto first = static_cast<std::uint8_t>(HexDigitValue(tests[i].pattern[0]) * 16 +
                                                   HexDigitValue(tests[i].pattern[1]));
      const auto window = static_cast<std::uint16_t>(tests[i].wholeLength ? len : len - 8);
      std::uint16_t want = 0;
      FCFraq(buf, 0, tests[i].pattern, first, window, want);
      ASSERT_EQ(got[i], want) << "round " << round << " test " << tests[i].flag << " len " << len;
    }
  }
}

}  // namespace
