#include "heuristics_dos/resident_code.h"

#include <gtest/gtest.h>

#include <string>

#include "support/code_fixture.h"
#include "support/hash_solver.h"
#include "test_support.h"

namespace {

using codefixture::PutFirstHit;
using codefixture::PutPair;
using testsupport::PutHex;

constexpr std::uint16_t kLen = 600;
constexpr const char* kAxJnz = "3d004b75";  // CMP AX,4B00h; JNZ
constexpr const char* kAhJz = "80fc4b74";   // CMP AH,4Bh; JZ

ScanBuffer NopBlock(std::uint16_t len = kLen) { return codefixture::NopBlock(len); }

std::string Detect(const ScanBuffer& buf, std::uint16_t len = kLen, bool reportGeneric = true) {
  Text result("stale");
  DetectResidentCode(result, buf, len, reportGeneric);
  return result.str();
}

struct PairCase {
  std::uint16_t h16, h8;
  const char* want;
};

TEST(ResidentCode, FirstLoopPairs) {
  const PairCase cases[] = {
      {0x2C70, 0xE775, "Jerusalem"},
      {0x2DF0, 0xC478, "Jerusalem"},
      {0x2DF0, 0xF378, "Jerusalem"},
      {0x2DF0, 0x1234, "Jerusalem.?"},
      {0x2EBF, 0xE36E, "Lowjaw.Flagyll"},
      {0x2EC7, 0xE36E, "Lowjaw.Flagyll"},
      {0xAE22, 0x4C4E, "Phalcon"},
      {0xAE22, 0x624E, "Phalcon"},
      {0xAE22, 0x974E, "Phalcon"},
      {0x694C, 0x9AA8, "OneHalf.3577"},
      {0x52AA, 0x40EE, "[TBAV]"},
      {0x6D49, 0xA890, "[susp 1.48]"},
      {0x6E3C, 0x5FCC, "[32ext]"},
      {0x7949, 0x8166, "[Diet]"},
      {0xB095, 0xEA07, "[win95b]"},
      {0xBB80, 0x412A, "[fp"},
      {0xF14D, 0x7FB3, "[fp"},
      {0xE938, 0x60C2, "[drweb]"},
      {0xC0D0, 0x62BB, "[empty]"},
      // A listed key with an unlisted second value is an unknown pair like any other.
      {0x2C70, 0xE776, "Type_Exec1b.2C70-E776"},
      {0x52AA, 0x40EF, "Type_Exec1b.52AA-40EF"},
      {0x1234, 0x00AB, "Type_Exec1b.1234-00AB"},
      {0x2C1B, 0x7384, "Type_Exec1b.2C1B-7384"},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.want);
    ScanBuffer buf = NopBlock();
    PutFirstHit(buf, kAxJnz, 100, c.h16, c.h8);
    EXPECT_EQ(Detect(buf), c.want);
  }
}

TEST(ResidentCode, SecondLoopPairs) {
  const PairCase cases[] = {
      {0xFE5E, 0x0278, "Amazon_Queen.A"},
      {0xFE5E, 0x112C, "Amazon_Queen.A"},
      {0xFE5E, 0x11D0, "Amazon_Queen.A"},
      {0xFE5E, 0xE3FC, "Amazon_Queen.A"},
      {0xFE5E, 0xF8E8, "Amazon_Queen.A"},
      {0xFE5E, 0x0ABC, "Amazon?.[0ABC]"},
      {0xFE64, 0x81BE, "Amazon_Queen.B"},
      {0x0494, 0x0000, "NRLG"},
      {0x0494, 0xFFFF, "NRLG"},
      {0xC2A3, 0x4321, "Exec2a.C2A3"},
      {0x4BFE, 0x8C99, "Cascade"},
      {0x0CEC, 0x65C0, "[opendos]"},
      {0x2E04, 0xE21A, "[symantec]"},
      {0x30EC, 0x65C0, "[ndos]"},
      {0xEF6D, 0x432F, "[ndos]"},
      {0x3238, 0x85BC, "[Vista.DE]"},
      {0x3AC4, 0x5E24, "[sfe.pts]"},
      {0x3AC4, 0x5E85, "[sfe.pts]"},
      {0x67A0, 0x87FA, "[com,cr]"},
      {0x689A, 0x07FA, "[dos600]"},
      {0x6D34, 0x1760, "[nkd]"},
      {0xB66D, 0x47AA, "[undel]"},
      {0xB75C, 0xA268, "[rb2]"},
      {0xC7AA, 0xE3B8, "[ide]"},
      {0xD20C, 0x49D5, "[vc]"},
      {0xD4EC, 0x65C0, "[od7]"},
      {0xDCEC, 0x65C0, "[drdos]"},
      {0x0000, 0x0000, "["},
      {0x18EC, 0x65C0, "[empty]"},
      {0x225E, 0x3C14, "[empty]"},
      {0x2697, 0x2BEE, "[empty]"},
      {0x3CEC, 0x65C0, "[empty]"},
      {0x3E58, 0xC5E4, "[empty]"},
      {0x4C00, 0x87FA, "[empty]"},
      {0x5B3A, 0x07FA, "[empty]"},
      {0x64C0, 0x87BA, "[empty]"},
      {0x7248, 0x4EEA, "[empty]"},
      {0x7440, 0x87FA, "[empty]"},
      {0x9209, 0x1326, "[empty]"},
      {0xD0EC, 0x65C0, "[empty]"},
      {0xD8C9, 0x727C, "[empty]"},
      {0xE23A, 0x7B8E, "[empty]"},
      {0xF0EC, 0x65C0, "[empty]"},
      // Unlisted key: the chain ends with the generic fingerprint.
      {0x4BFF, 0x8C99, "Type_Exec2a.4BFF-8C99"},
      {0x1234, 0x0000, "Type_Exec2a.1234-0000"},
      // Listed key, unlisted second value, nothing further on: nothing.
      {0x4BFE, 0x8C98, ""},
      {0x0000, 0x0001, ""},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.want);
    ScanBuffer buf = NopBlock();
    PutFirstHit(buf, kAhJz, 100, c.h16, c.h8);
    EXPECT_EQ(Detect(buf), c.want);
  }
}

TEST(ResidentCode, LiteralHandlers) {
  // CMP AH,4Bh; JZ followed by zeros: the pair (0000, 0000) is the clean name "[".
  const ScanBuffer zeros =
      testsupport::ScanBlock(0, "80fc4b74 000000000000000000000000000000000000000000000000");
  EXPECT_EQ(Detect(zeros, 64), "[");
  // CMP AX,4B00h; JNZ followed by zeros is passed over, and nothing else is there.
  const ScanBuffer axZeros =
      testsupport::ScanBlock(0, "3d004b75 000000000000000000000000000000000000000000000000");
  EXPECT_EQ(Detect(axZeros, 64), "");
  // Fifteen zeros and a 1 behind the anchor: the 1 is the last byte of the 16-byte stretch and
  // the first of the 8-byte one, so the pair is (0001, 4000).
  const ScanBuffer one =
      testsupport::ScanBlock(0, "3d004b75 000000000000000000000000000000 01 00000000000000");
  EXPECT_EQ(Detect(one, 64), "Type_Exec1b.0001-4000");
}

TEST(ResidentCode, GenericPairsOnlyWhenAsked) {
  // First loop: an unlisted pair is passed over, the search goes on to a listed one.
  ScanBuffer buf = NopBlock();
  PutFirstHit(buf, kAxJnz, 40, 0x1234, 0x5678);
  PutHex(buf, 300, kAxJnz);
  PutPair(buf, 300 - 40 - 1, 0x694C, 0x9AA8);  // where the second search reads its pair
  EXPECT_EQ(Detect(buf, kLen, false), "OneHalf.3577");
  EXPECT_EQ(Detect(buf, kLen, true), "Type_Exec1b.1234-5678");
  // Second loop: an unlisted key ends the chain either way, so the later hit is never seen.
  ScanBuffer ah = NopBlock();
  PutFirstHit(ah, kAhJz, 40, 0x1234, 0x5678);
  PutHex(ah, 300, kAhJz);
  PutPair(ah, 300 - 40 - 1, 0x4BFE, 0x8C99);
  EXPECT_EQ(Detect(ah, kLen, false), "");
  EXPECT_EQ(Detect(ah, kLen, true), "Type_Exec2a.1234-5678");
}

TEST(ResidentCode, LaterSearchesReadTheirPairFromTheBlocksStart) {
  // A first hit at 40 is passed over; the second search starts at 45, so an anchor at 300
  // gives the position 260 and the pair read at offsets 259 and 274, not behind the anchor.
  struct Case {
    const char* anchor;
    std::uint16_t firstH16, firstH8;  // passed over
    std::uint16_t h16, h8;
    const char* want;
  };
  const Case cases[] = {
      {kAxJnz, 0x0000, 0x0000, 0x2C70, 0xE775, "Jerusalem"},
      {kAxJnz, 0x2C1B, 0x7383, 0x2EBF, 0xE36E, "Lowjaw.Flagyll"},
      {kAhJz, 0x4BFE, 0x0001, 0x4BFE, 0x8C99, "Cascade"},
      {kAhJz, 0xFE64, 0x0000, 0xFE5E, 0x0ABC, "Amazon?.[0ABC]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ScanBuffer buf = NopBlock();
    PutFirstHit(buf, c.anchor, 40, c.firstH16, c.firstH8);
    PutHex(buf, 300, c.anchor);
    PutPair(buf, 259, c.h16, c.h8);
    EXPECT_EQ(Detect(buf), c.want);
    // The same pair right behind the second anchor is not what the search reads.
    ScanBuffer behind = NopBlock();
    PutFirstHit(behind, c.anchor, 40, c.firstH16, c.firstH8);
    PutFirstHit(behind, c.anchor, 300, c.h16, c.h8);
    EXPECT_NE(Detect(behind), c.want);
  }
}

TEST(ResidentCode, FirstLoopComesBeforeTheSecond) {
  ScanBuffer buf = NopBlock();
  PutFirstHit(buf, kAhJz, 40, 0x4BFE, 0x8C99);
  PutFirstHit(buf, kAxJnz, 200, 0x2C70, 0xE775);
  EXPECT_EQ(Detect(buf), "Jerusalem");
  // An ignored first-loop pair leaves the second loop its turn.
  ScanBuffer ignored = NopBlock();
  PutFirstHit(ignored, kAhJz, 40, 0x4BFE, 0x8C99);
  PutFirstHit(ignored, kAxJnz, 200, 0x2C1B, 0x7383);
  EXPECT_EQ(Detect(ignored), "Cascade");
}

TEST(ResidentCode, ScreamingFistNameEndsTheChain) {
  // A first-shape ScreamingFist decryptor (hash BCE8) before a Jerusalem handler.
  ScanBuffer buf = NopBlock();
  PutHex(buf, 10, "5d8bf556b0 55 11000002 3c 03 01 02 2e3004 e2f9c3");
  hashsolver::PutCodeHash8(buf, 16, 0xBCE8, 5);
  PutFirstHit(buf, kAxJnz, 200, 0x2C70, 0xE775);
  EXPECT_EQ(Detect(buf), "ScreamingFist.512");
  // A zero fingerprint of the decryptor empties the result, and the loops do not run.
  ScanBuffer zero = NopBlock();
  PutHex(zero, 10, "5d8bf556b0 55 0000000000000000 2e3004 e2f9c3");
  PutFirstHit(zero, kAxJnz, 200, 0x2C70, 0xE775);
  EXPECT_EQ(Detect(zero), "");
}

TEST(ResidentCode, ScreamingFistSeesTheWholeWindowTheLoopsLessTwentyFour) {
  // With len 100 the loops search up to G = 76: an anchor may start at G - 3.
  for (const int at : {73, 74}) {
    ScanBuffer buf = NopBlock(100);
    PutFirstHit(buf, kAhJz, at, 0x4BFE, 0x8C99);
    EXPECT_EQ(Detect(buf, 100), at == 73 ? "Cascade" : "") << at;
  }
  // The ScreamingFist check finds its anchor at len - 2.
  ScanBuffer fist = NopBlock(100);
  PutHex(fist, 98, "5d8bf556b0 55 0300033a03010102 2e3004 e2f9c3");
  EXPECT_EQ(Detect(fist, 100), "ScreamingFist-I.789");
}

TEST(ResidentCode, ShortWindows) {
  const ScanBuffer zeros =
      testsupport::ScanBlock(0, "80fc4b74 000000000000000000000000000000000000000000000000");
  // Below 28 bytes nothing runs; with 28 the loops search G - 1 = 3 bytes: starts 0 and 1.
  EXPECT_EQ(Detect(zeros, 27), "");
  EXPECT_EQ(Detect(zeros, 28), "[");
  EXPECT_EQ(Detect(zeros, 0), "");
  ScanBuffer shifted = testsupport::ScanBlock();
  PutHex(shifted, 1, "80fc4b74 000000000000000000000000000000000000000000000000");
  EXPECT_EQ(Detect(shifted, 28), "[");
  ScanBuffer late = testsupport::ScanBlock();
  PutHex(late, 2, "80fc4b74 000000000000000000000000000000000000000000000000");
  EXPECT_EQ(Detect(late, 28), "");
  EXPECT_EQ(Detect(late, 29), "[");
}

TEST(ResidentCode, NothingInCleanOrFilledBlocks) {
  EXPECT_EQ(Detect(NopBlock()), "");
  EXPECT_EQ(Detect(testsupport::ScanBlock(), 8192), "");
  const ScanBuffer zeros{};
  EXPECT_EQ(Detect(zeros, 8192), "");
  EXPECT_EQ(Detect(testsupport::ScanBlock(), 65535), "");
}

TEST(ResidentCode, ManyPassedOverHitsEndAtTheWindow) {
  // Every hit passed over: the searches step through the whole block and stop.
  ScanBuffer buf{};
  for (int m = 0; m + 4 <= 8192; m += 40) PutHex(buf, m, kAxJnz);
  EXPECT_EQ(Detect(buf, 8192, false), "");
}

}  // namespace
