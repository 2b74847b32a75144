#include "heuristics_dos/screaming_fist.h"

#include <gtest/gtest.h>

#include <string>

#include "support/hash_solver.h"
#include "test_support.h"

namespace {

using testsupport::PutHex;

constexpr std::uint16_t kLen = 400;

// A block of NOPs over the window, fill behind it.
ScanBuffer NopBlock(std::uint16_t len = kLen) {
  ScanBuffer buf = testsupport::ScanBlock();
  for (int i = 0; i < len; ++i) SetByteAt(buf, i, 0x90);
  return buf;
}

// A first-shape decryptor at m: the anchor, an XOR at m + 14 and a LOOP at m + 17, with the
// hash of the eight bytes at m + 6 set to h and the word at m + 7 to w.
void PutStageA(ScanBuffer& buf, int m, std::uint16_t h, std::uint16_t w,
               const std::string& anchor = "5d8bf556b0", const std::string& xorShape = "2e3004",
               const std::string& loopShape = "e2f9c3") {
  PutHex(buf, m, anchor);
  PutHex(buf, m + 14, xorShape);
  PutHex(buf, m + 17, loopShape);
  SetByteAt(buf, m + 6, 0x11);
  SetByteAt(buf, m + 7, static_cast<std::uint8_t>(w & 0xFF));
  SetByteAt(buf, m + 8, static_cast<std::uint8_t>(w >> 8));
  hashsolver::PutCodeHash8(buf, m + 6, h, 5);
  ASSERT_EQ(CodeHash8(buf, m + 6), h);
  ASSERT_EQ(WordAt(buf, m + 7), w);
}

// A second-shape decryptor at m: hash of the eight bytes at m + 1 (the anchor's last four bytes
// and four more) set to h (the anchor's bytes allow 8800..DCAB), the word at m + 12 to w, the LOOP
// at m + 14.
void PutStageB(ScanBuffer& buf, int m, std::uint16_t h, std::uint16_t w) {
  PutHex(buf, m, "5e568beea0");
  hashsolver::PutCodeHash8(buf, m + 1, h, 4);
  SetByteAt(buf, m + 12, static_cast<std::uint8_t>(w & 0xFF));
  SetByteAt(buf, m + 13, static_cast<std::uint8_t>(w >> 8));
  PutHex(buf, m + 14, "46e2f3c3");
  ASSERT_EQ(CodeHash8(buf, m + 1), h);
}

std::string Detect(const ScanBuffer& buf, std::uint16_t len = kLen, bool reportGeneric = true) {
  Text result("stale");
  DetectScreamingFist(result, buf, len, reportGeneric);
  return result.str();
}

TEST(ScreamingFist, LiteralDecryptorsOfBothShapes) {
  // MOV AL,55h; the eight hashed bytes give 06D6 and hold the size word 0300h.
  const ScanBuffer a = testsupport::ScanBlock(10, "5d8bf556b0 55 0300033a03010102 2e3004 e2f9c3");
  EXPECT_EQ(Detect(a, 60), "ScreamingFist-I.789");
  // MOV AL,[000Bh] with hash 8ACE over the anchor's tail; size word 03E8h.
  const ScanBuffer b = testsupport::ScanBlock(10, "5e568beea0 0b000302 909090 e803 46e2f3c3");
  EXPECT_EQ(Detect(b, 60), "ScreamingFist-II.1.031");
}

TEST(ScreamingFist, FirstShapeTable) {
  struct Case {
    std::uint16_t h, w;
    const char* want;
  };
  const Case cases[] = {
      {0x06D6, 0x0300, "ScreamingFist-I.789"},      {0x0ED6, 0x0000, "ScreamingFist-I.21"},
      {0xC6D6, 0x1000, "ScreamingFist-I.4.117"},    {0xCED6, 0xFFFF, "ScreamingFist-I.65.556"},
      {0x86D6, 0x1234, "ScreamingFist-III"},        {0x8ED6, 0x0300, "ScreamingFist-III"},
      {0xBCE8, 0x0200, "ScreamingFist.512"},        {0x712E, 0x0345, "ScreamingFist.837"},
      {0x75C0, 0x0357, "ScreamingFist.855"},        {0x6747, 0x0001, "ScreamingFist.8xx"},
      {0xE6E7, 0xABCD, "ScreamingFist.8xx"},        {0x06D7, 0x0300, "Type_ScrFistv1.06D7-0300"},
      {0x0000, 0x0000, "Type_ScrFistv1.0000-0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ScanBuffer buf = NopBlock();
    PutStageA(buf, 50, c.h, c.w);
    EXPECT_EQ(Detect(buf), c.want);
  }
}

TEST(ScreamingFist, SecondShapeTable) {
  struct Case {
    std::uint16_t h, w;
    const char* want;
  };
  const Case cases[] = {
      {0x8ACE, 0x03E8, "ScreamingFist-II.1.031"},
      {0x8ACE, 0xFFFF, "ScreamingFist-II.65.566"},
      {0x8ACF, 0x03E8, "Type_ScrFistv2.8ACF-03E8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ScanBuffer buf = NopBlock();
    PutStageB(buf, 120, c.h, c.w);
    EXPECT_EQ(Detect(buf), c.want);
  }
}

TEST(ScreamingFist, GenericNamesOnlyWhenAsked) {
  ScanBuffer a = NopBlock();
  PutStageA(a, 50, 0x1234, 0x0300);
  EXPECT_EQ(Detect(a, kLen, false), "");
  ScanBuffer named = NopBlock();
  PutStageA(named, 50, 0xBCE8, 0x0300);
  EXPECT_EQ(Detect(named, kLen, false), "ScreamingFist.512");
  ScanBuffer b = NopBlock();
  PutStageB(b, 50, 0x9999, 0x0300);
  EXPECT_EQ(Detect(b, kLen, false), "");
}

TEST(ScreamingFist, SecondShapeReplacesTheFirstOnesVerdict) {
  ScanBuffer buf = NopBlock();
  PutStageA(buf, 40, 0xBCE8, 0x0300);
  PutStageB(buf, 200, 0x8ACE, 0x03E8);
  EXPECT_EQ(Detect(buf), "ScreamingFist-II.1.031");
  ScanBuffer generic = NopBlock();
  PutStageA(generic, 40, 0xBCE8, 0x0300);
  PutStageB(generic, 200, 0xA0A0, 0x03E8);
  EXPECT_EQ(Detect(generic), "Type_ScrFistv2.A0A0-03E8");
  // Without generic names an unlisted second shape leaves the first one's name.
  EXPECT_EQ(Detect(generic, kLen, false), "ScreamingFist.512");
}

TEST(ScreamingFist, OtherXorAndLoopShapes) {
  const char* xors[] = {"2e3004", "2e3014"};
  const char* loops[] = {"e2f9c3", "e2edc3", "e2f8c3"};
  for (const char* x : xors) {
    for (const char* l : loops) {
      SCOPED_TRACE(std::string(x) + " " + l);
      ScanBuffer buf = NopBlock();
      PutStageA(buf, 50, 0x712E, 0, "5d8bf556b0", x, l);
      EXPECT_EQ(Detect(buf), "ScreamingFist.837");
    }
  }
  for (const char* bad : {"2e3005", "2f3004"}) {
    ScanBuffer buf = NopBlock();
    PutStageA(buf, 50, 0x712E, 0, "5d8bf556b0", bad);
    EXPECT_EQ(Detect(buf), "") << bad;
  }
  ScanBuffer noLoop = NopBlock();
  PutStageA(noLoop, 50, 0x712E, 0, "5d8bf556b0", "2e3004", "e2f7c3");
  EXPECT_EQ(Detect(noLoop), "");
}

TEST(ScreamingFist, EveryAnchorOfTheFirstShape) {
  for (const char* anchor : {"5d8bf556b0", "555e2e8a86", "5d558bf52e", "5e562e8a84"}) {
    ScanBuffer buf = NopBlock();
    PutStageA(buf, 50, 0x75C0, 0, anchor);
    EXPECT_EQ(Detect(buf), "ScreamingFist.855") << anchor;
  }
}

TEST(ScreamingFist, OnlyTheFirstAnchorInListOrderIsExamined) {
  // The first anchor without its XOR, the second one complete before it: nothing.
  ScanBuffer buf = NopBlock();
  PutStageA(buf, 20, 0x75C0, 0, "555e2e8a86");
  PutHex(buf, 200, "5d8bf556b0");
  EXPECT_EQ(Detect(buf), "");
  // Both complete: the first anchor of the list wins, though it lies further on.
  PutStageA(buf, 200, 0xBCE8, 0);
  EXPECT_EQ(Detect(buf), "ScreamingFist.512");
}

TEST(ScreamingFist, ShapesAreSearchedIn32BytesBehindTheAnchor) {
  // The window starts at m + 5; a shape may start at its 31st byte (m + 35), not its 32nd.
  for (const int at : {35, 36}) {
    ScanBuffer buf = NopBlock();
    PutStageA(buf, 50, 0x712E, 0);
    PutHex(buf, 50 + 14, "909090");
    PutHex(buf, 50 + at, "2e3004");
    EXPECT_EQ(Detect(buf), at == 35 ? "ScreamingFist.837" : "") << at;
  }
  for (const int at : {35, 36}) {
    ScanBuffer buf = NopBlock();
    PutStageB(buf, 50, 0x8ACE, 0x03E8);
    PutHex(buf, 50 + 14, "90909090");
    PutHex(buf, 50 + at, "46e2f3c3");
    EXPECT_EQ(Detect(buf), at == 35 ? "ScreamingFist-II.1.031" : "") << at;
  }
}

TEST(ScreamingFist, AnchorNearTheWindowsEnd) {
  // The anchor may start at len - 2, its tail and the shapes lying in the block behind the
  // window; at len - 1 it is not seen.
  for (const int back : {2, 1}) {
    ScanBuffer buf = NopBlock(100);
    PutStageA(buf, 100 - back, 0xBCE8, 0);
    EXPECT_EQ(Detect(buf, 100), back == 2 ? "ScreamingFist.512" : "") << back;
  }
}

TEST(ScreamingFist, NothingInCleanOrFilledBlocks) {
  EXPECT_EQ(Detect(NopBlock()), "");
  EXPECT_EQ(Detect(testsupport::ScanBlock(), 8192), "");
  ScanBuffer zeros{};
  EXPECT_EQ(Detect(zeros, 8192), "");
}

}  // namespace
