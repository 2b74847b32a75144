#include "heuristics_dos/tiny_virus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/pattern_search.h"
#include "support/hash_solver.h"
#include "test_support.h"

namespace {

using testsupport::HexBytes;
using testsupport::PutHex;
using testsupport::ScanBlock;

// `len` bytes of NOPs with the given pieces of code on them, the fill behind.
ScanBuffer Code(int len, const std::vector<std::pair<int, std::string>>& pieces) {
  ScanBuffer buf = ScanBlock();
  for (int i = 0; i < len; ++i) SetByteAt(buf, i, 0x90);
  for (const auto& [at, hex] : pieces) PutHex(buf, at, hex);
  return buf;
}

// An overwriting virus of 70 bytes: find first, open, write; mov cx,42 at 40; a *.COM mask at
// 60. Its family bytes (24..39) are NOPs, whose fingerprint FF70 is not in the table.
constexpr int kBodyLen = 70;
std::vector<std::pair<int, std::string>> Body(const std::string& mask = "2A2E434F4D00") {
  return {{4, "B44EBA9E00CD21"},       // mov ah,4Eh; mov dx,9Eh; int 21h
          {11, "B8023DBA9E00CD2193"},  // mov ax,3D02h; mov dx,9Eh; int 21h; xchg bx,ax
          {40, "B92A00"},              // mov cx,42
          {43, "B440CD21"},            // mov ah,40h; int 21h
          {60, mask}};
}

ScanBuffer BodyWith(const std::vector<std::pair<int, std::string>>& more,
                    const std::string& mask = "2A2E434F4D00") {
  auto pieces = Body(mask);
  pieces.insert(pieces.end(), more.begin(), more.end());
  return Code(kBodyLen, pieces);
}

Text Judge(ScanBuffer buf, std::uint16_t len, bool reportGeneric = false) {
  Text r = "stale";
  TinyVirusHeuristic(r, buf, reportGeneric, len);
  return r;
}

TEST(TinyVirus, OverwritingBodyIsNamedAfterItsSizeOperand) {
  EXPECT_EQ(Judge(BodyWith({}), kBodyLen), "DOS.Trivial(42)");
  EXPECT_EQ(Judge(BodyWith({}), kBodyLen, true), "DOS.Trivial_ZKRMini-FF70(42)");
}

TEST(TinyVirus, FamilyWordAndTable) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> more;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"mov di,100h; movsb sets Marks 3", {{20, "BF0001A4"}}, "DOS.Tiny(42)"},
      {"set vector 21h", {{20, "B82135CD21"}}, "DOS.Mini:SillyR{Gen}(42)"},
      {"create new file", {{20, "B45BCD21"}}, "DOS.Mini:Companion(42)"},
      {"resident and companion", {{16, "B82135CD21"}, {21, "B45BCD21"}}, "DOS.Mini:Companion(42)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Judge(BodyWith(c.more), kBodyLen), c.expected) << c.what;

  ScanBuffer cobalt = BodyWith({});
  hashsolver::PutCodeHash16(cobalt, 24, 0x9B33);
  EXPECT_EQ(Judge(cobalt, kBodyLen), "DOS.Cobalt(42)");
  EXPECT_EQ(Judge(cobalt, kBodyLen, true), "DOS.Cobalt(42)") << "no fingerprint for a family";
  ScanBuffer leprosy = BodyWith({});
  hashsolver::PutCodeHash16(leprosy, 24, 0x3722);
  EXPECT_EQ(Judge(leprosy, kBodyLen), "DOS.Leprosy(42)");
}

TEST(TinyVirus, SizeOperandBounds) {
  const std::pair<const char*, const char*> cases[] = {
      {"B91800", "DOS.Trivial"}, {"B91900", "DOS.Trivial(25)"}, {"B9E703", "DOS.Trivial(999)"},
      {"B9E803", "DOS.Trivial"}, {"B12A00", "DOS.Trivial(42)"}, {"B1E700", "DOS.Trivial(231)"},
  };
  for (const auto& [operand, expected] : cases) {
    EXPECT_EQ(Judge(BodyWith({{40, operand}}), kBodyLen), expected) << operand;
  }
}

TEST(TinyVirus, FamilyBytesBeforeOffset0CountAsFF) {
  // mov cx,42 at offset 3: its 16 family bytes are 13 bytes of FF before the block and 3 NOPs.
  ScanBuffer buf = BodyWith({{3, "B92A00"}, {40, "909090"}});
  EXPECT_EQ(Judge(buf, kBodyLen, true), "DOS.Trivial_ZKRMini-FBF8(42)");
}

TEST(TinyVirus, WithoutASizeOperandTheFamilyBytesEndAtTheWindow) {
  // No B1/B9 from offset 3 up to offset 70: the fingerprint is taken over 54..69.
  ScanBuffer buf = BodyWith({{40, "909090"}, {20, "2A2E434F4D00"}}, "909090909090");
  hashsolver::PutCodeHash16(buf, 54, 0x4E81);
  EXPECT_EQ(Judge(buf, kBodyLen), "DOS.Pebble");
}

TEST(TinyVirus, MarksMixesCountingAndBits) {
  // Four counting gate shapes make Marks 4; OR 3 then gives 7, which is not 3.
  const std::vector<std::pair<int, std::string>> fourGates = {
      {70, "E800005D83"},        {80, "B80057CD21"}, {90, "B41ACD21"},
      {100, "BA8200B8023DCD21"}, {120, "2A2E2A00"},  {130, "BF0001A4"}};
  auto threeGates = fourGates;
  threeGates[4].second = "90909090";
  auto build = [](const std::vector<std::pair<int, std::string>>& more) {
    auto pieces = Body();
    pieces.insert(pieces.end(), more.begin(), more.end());
    return Code(200, pieces);
  };
  EXPECT_EQ(Judge(build(fourGates), 200), "DOS.Trivial(42)");
  EXPECT_EQ(Judge(build(threeGates), 200), "DOS.Tiny(42)");
}

TEST(TinyVirus, MarksOfOneWithManyCallsIsNotNamed) {
  // Three calls in the body, six more here: nine; one XOR byte sets Marks to 1.
  const std::string sixCalls = "CD21CD21CD21CD21CD21CD21";
  auto build = [](const std::string& calls, bool xorByte) {
    auto pieces = Body();
    pieces.push_back({100, calls});
    if (xorByte) pieces.push_back({150, "33C0"});
    return Code(200, pieces);
  };
  EXPECT_EQ(Judge(build(sixCalls, false), 200), "DOS.Trivial(42)");
  EXPECT_EQ(Judge(build(sixCalls, true), 200), "");
  EXPECT_EQ(Judge(build(sixCalls.substr(2), true), 200), "DOS.Trivial(42)") << "eight calls";
}

TEST(TinyVirus, FixedStartShapes) {
  const std::pair<const char*, const char*> cases[] = {
      {"018BEA84", ""},
      {"BE8100E8", ""},
      {"E85C00E9E301", "Mini.Leprosy.Xabaras"},
      {"91B382FE0F882E87", "Trivial.Rename"},
      {"BACCCCC6060001E9", "Mini.Scramble"},
      {"B180E7708BC1E2FA", "CMOS.Trojan"},
      {"B000B9FF0033D2CD", "QZap.Trojan"},
      {"B002B9FF0033D2CD", "Nine.a.Trojan"},
      {"5993844E4F3C8040", "Trivial.22"},
      {"91B44EBA1A01CD21", "Trivial.26"},
      {"B701CD26", "Trojan.Kyjak.CD26h"},
      {"FC0E1FBA290AB802", ""},
  };
  for (const auto& [start, expected] : cases) {
    ScanBuffer buf = BodyWith({});
    PutHex(buf, 0, start);
    EXPECT_EQ(Judge(buf, kBodyLen), expected) << start;
  }
  // What follows the two shapes that clear the code would be named on its own.
  for (const char* start : {"028BEA84", "FD0E1FBA290AB802"}) {
    ScanBuffer buf = BodyWith({});
    PutHex(buf, 0, start);
    EXPECT_EQ(Judge(buf, kBodyLen), "DOS.Trivial(42)") << start;
  }
}

TEST(TinyVirus, FixedShapesWithSearches) {
  const std::pair<std::vector<std::pair<int, std::string>>, const char*> cases[] = {
      {{{0, "446976696465204F766572666C6F77"}}, "Destroyed:Divide_Overflow"},
      {{{0, "446976696465204F7665727275"}}, ""},
      {{{0, "B80103"}, {20, "B101B280CD13"}}, "Int13h-HDD.Trojan"},
      {{{0, "BB0103"}, {20, "B101B280CD13"}}, ""},
      {{{0, "BB0103"}, {20, "B90100BA8000CD13"}, {40, "B80203"}}, "Int13h-HDD.Trojan"},
      {{{0, "BB0103"}, {20, "B90100BA8000CD13"}}, ""},
      {{{0, "B002B9100033CD26"}}, "DOS.Trojan_26h"},
      {{{0, "B002B910003390CD26"}}, "DOS.Trojan_26h"},
      {{{0, "B002B910003399CD26"}}, "DOS.Trojan_26h"},
      {{{0, "B002B910003391CD26"}}, ""},
  };
  for (const auto& [pieces, expected] : cases) {
    EXPECT_EQ(Judge(Code(60, pieces), 60), expected) << pieces[0].second;
  }
}

TEST(TinyVirus, DivideOverflowTextIsSearchedInTheWindow) {
  // A match may start anywhere but at the window's last byte and run on behind it.
  ScanBuffer buf = Code(60, {{0, "446976696465204F766572666C6F77"}});
  EXPECT_EQ(Judge(buf, 2), "Destroyed:Divide_Overflow");
  EXPECT_EQ(Judge(buf, 1), "");
}

TEST(TinyVirus, FileMasksOpenTheGate) {
  const std::pair<const char*, bool> cases[] = {
      {"2A2E434F4D00", true},     // *.COM
      {"3F2E4300", true},         // ?.C
      {"292E45584500", true},     // ).EXE
      {"2A2E437B00", true},       // *.C{ : the second byte may be 7Bh
      {"782E45584500", false},    // x.EXE
      {"2A2E434F4D5800", false},  // *.COMX: no zero within four bytes
      {"2A2E20434F4D00", false},  // *. COM
      {"2A2E7B4F4D00", false},    // *.{OM
      {"2A2E437C00", false},      // *.C|
      {"2A2E432000", false},      // *.C and a blank before the zero
  };
  for (const auto& [mask, named] : cases) {
    EXPECT_EQ(Judge(BodyWith({}, mask), kBodyLen), named ? "DOS.Trivial(42)" : "") << mask;
  }
}

TEST(TinyVirus, MaskDotCountsUpToOffsetLenMinus1) {
  // The body without its mask, a "*.C" and zero whose dot is at offset 61.
  ScanBuffer buf = BodyWith({}, "2A2E4300");
  EXPECT_EQ(Judge(buf, 62), "DOS.Trivial(42)");
  EXPECT_EQ(Judge(buf, 61), "");
}

TEST(TinyVirus, MaskAtTheStart) {
  const std::pair<const char*, bool> cases[] = {
      {"2A2E636F", true}, {"2A2E434F", true}, {"2A2E436F", true},  {"2A2E634F", true},
      {"2A2E652A", true}, {"2A2E2A00", true}, {"2A2E4578", false}, {"2A2E2A20", false},
  };
  for (const auto& [start, named] : cases) {
    ScanBuffer buf = BodyWith({}, "909090909090");
    PutHex(buf, 0, start);
    EXPECT_EQ(!Judge(buf, kBodyLen).empty(), named) << start;
  }
}

TEST(TinyVirus, WithoutGateNothingIsNamedAndNothingRewritten) {
  ScanBuffer buf = BodyWith({{20, "B73D93"}, {30, "B9023D9177"}}, "909090909090");
  const ScanBuffer before = buf;
  Text r = "stale";
  TinyVirusHeuristic(r, buf, true, kBodyLen);
  EXPECT_EQ(r, "");
  EXPECT_EQ(buf, before);
}

TEST(TinyVirus, RewritesInPlace) {
  ScanBuffer buf = Code(60, {{10, "B73D93"}, {20, "B9023D9177"}, {50, "2A2E434F4D00"}});
  Text r;
  TinyVirusHeuristic(r, buf, false, 60);
  const auto at = [&](int from, int n) {
    return std::vector<std::uint8_t>(buf.begin() + from, buf.begin() + from + n);
  };
  EXPECT_EQ(at(10, 3), HexBytes("90B43D"));
  EXPECT_EQ(at(20, 5), HexBytes("90B83D3D3D"));
}

// The detectors after this one in the window search the rewritten bytes, even when an earlier
// search built the block's position index before the rewrite.
TEST(TinyVirus, LaterSearchesSeeTheRewrittenBytes) {
  ScanBuffer buf = Code(60, {{10, "B73D93"}, {20, "B9023D9177"}, {50, "2A2E434F4D00"}});
  std::uint16_t pos = 0;
  ASSERT_TRUE(FCFraq(buf, 0, "b73d93", 0xB7, 8000, pos));
  ASSERT_TRUE(buf.HasPositions());
  Text r;
  TinyVirusHeuristic(r, buf, false, 60);
  EXPECT_FALSE(FCFraq(buf, 0, "b73d93", 0xB7, 8000, pos));
  EXPECT_TRUE(FCFraq(buf, 0, "b43d", 0xB4, 8000, pos));
  EXPECT_EQ(pos, 14);
  EXPECT_TRUE(FCFraq(buf, 0, "b83d3d3d", 0xB8, 8000, pos));
  EXPECT_EQ(pos, 26);
}

TEST(TinyVirus, RewritesStopAtTheWindowsEnd) {
  // The last offset weighed is 39: a mov cx; xchg there overwrites up to offset 43.
  ScanBuffer buf = Code(44, {{2, "2A2E434F4D00"}, {39, "B9113391"}});
  Text r;
  TinyVirusHeuristic(r, buf, false, 40);
  EXPECT_EQ(ByteAt(buf, 39), 0x90);
  EXPECT_EQ(ByteAt(buf, 43), 0x33);
  ScanBuffer later = Code(44, {{2, "2A2E434F4D00"}, {40, "B9113391"}});
  const ScanBuffer before = later;
  TinyVirusHeuristic(r, later, false, 40);
  EXPECT_EQ(later, before);
}

TEST(TinyVirus, RewrittenShapesAreWeighed) {
  // mov bh,3Dh; xchg bx,ax; int 21h; xchg bx,ax becomes mov ah,3Dh; int 21h; xchg bx,ax.
  const std::vector<std::pair<int, std::string>> pieces = {
      {10, "B73D93CD2193"}, {30, "CD21"}, {40, "CD21"}, {60, "2A2E434F4D00"}};
  EXPECT_EQ(Judge(Code(66, pieces), 66), "DOS.Trivial");
  auto noRewrite = pieces;
  noRewrite[0].second = "B63D93CD2193";
  EXPECT_EQ(Judge(Code(66, noRewrite), 66), "");
}

TEST(TinyVirus, Burger) {
  ScanBuffer burger = BodyWith({});
  PutHex(burger, 50, "90B8000026A2112226A3");
  EXPECT_EQ(Judge(burger, kBodyLen), "Burger");

  ScanBuffer variant = Code(100, {{10, "90B8000026A311229090"}, {80, "2A2E434F4D00"}});
  hashsolver::PutCodeHash16(variant, 16, 0xBEEF);
  EXPECT_EQ(Judge(variant, 100), "Type_Burger.BEEF") << "even without generic names";

  ScanBuffer beyond = Code(300, {{230, "90B8000026A2112226A3"}, {80, "2A2E434F4D00"}});
  EXPECT_EQ(Judge(beyond, 300), "") << "behind the 222 bytes weighed";
}

TEST(TinyVirus, OpenThenWriteAndReturnIsOverwriting) {
  ScanBuffer near = Code(60, {{10, "BA8200B8023DCD21"}, {30, "B440CD21C3"}});
  EXPECT_EQ(Judge(near, 60), "Trivial.Overwriting");
  ScanBuffer far = Code(60, {{10, "BA8200B8023DCD21"}, {31, "B440CD21C3"}});
  EXPECT_EQ(Judge(far, 60), "");
}

// Score 2, two calls, five breakpoints: too little for the score, but named when the code
// opens, reads, writes and closes in this order.
std::vector<std::pair<int, std::string>> ChainPieces() {
  return {{10, "B8023D"}, {20, "B43F"}, {30, "B440"},       {40, "B43E"},        {50, "BB0100"},
          {60, "CD21"},   {70, "CD21"}, {80, "CCCCCCCCCC"}, {90, "2A2E434F4D00"}};
}

TEST(TinyVirus, OpenReadWriteCloseChainNamesWeakCode) {
  EXPECT_EQ(Judge(Code(100, ChainPieces()), 100), "DOS.Trivial");
  auto noRead = ChainPieces();
  noRead[1].second = "9090";
  EXPECT_EQ(Judge(Code(100, noRead), 100), "");
  // The write is looked for from the second byte behind the read.
  auto adjacent = ChainPieces();
  adjacent[1].second = "B43FB440";
  adjacent[2].second = "9090";
  EXPECT_EQ(Judge(Code(100, adjacent), 100), "");
  // A subtraction from a score of 0 leaves it at 0: still 2 in the end.
  auto downFirst = ChainPieces();
  downFirst.push_back({5, "BB0100"});
  EXPECT_EQ(Judge(Code(100, downFirst), 100), "DOS.Trivial");
}

TEST(TinyVirus, WholeBufferPatternsReachBeyondTheWindow) {
  // Score 3 and three calls: not enough on their own.
  const std::vector<std::pair<int, std::string>> base = {
      {10, "B43E"}, {20, "B440"}, {30, "B44E"},         {40, "CD21"},
      {50, "CD21"}, {60, "CD21"}, {200, "2A2E434F4D00"}};
  auto with = [&](int at, const char* hex) {
    auto pieces = base;
    pieces.push_back({at, hex});
    return Code(1100, pieces);
  };
  EXPECT_EQ(Judge(Code(1100, base), 1100), "");
  EXPECT_EQ(Judge(with(1000, "B80001FFE0"), 1100), "DOS.Trivial");
  EXPECT_EQ(Judge(with(1000, "B8000150C3"), 1100), "") << "searched in the window only";
  EXPECT_EQ(Judge(with(100, "B8000150C3"), 1100), "DOS.Trivial");
}

}  // namespace
