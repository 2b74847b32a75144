#include "heuristics_dos/boot_behaviour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "alloc_failure.h"
#include "core/constant.h"
#include "core/pattern_search.h"
#include "platform/console.h"
#include "support/pattern_blocks.h"
#include "test_support.h"

namespace {

using testsupport::PutHex;

// Every byte of the block gets a value that depends on its offset, so a hash taken one byte off
// gives another value. The fill (20h..5Fh, rising by one) matches no pattern of the detector on
// its own and holds no lodsw or jmp short byte.
ScanBuffer Filled() {
  ScanBuffer buf{};
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<std::uint8_t>(0x20 + i % 64);
  return buf;
}

// Writes code from `at` on: hexadecimal pairs, with "+N" tokens that skip N bytes of fill.
void PutCode(ScanBuffer& buf, std::int64_t at, std::string_view code) {
  while (!code.empty()) {
    const std::size_t end = code.find(' ');
    const std::string_view token = code.substr(0, end);
    code = end == std::string_view::npos ? std::string_view() : code.substr(end + 1);
    if (token.empty()) continue;
    if (token[0] == '+') {
      at += std::stoi(std::string(token.substr(1)));
    } else {
      PutHex(buf, at, token);
      at += static_cast<std::int64_t>(token.size() / 2);
    }
  }
}

std::string H8(const ScanBuffer& buf, std::int64_t at) {
  return HexStr(CodeHash8(buf, at), 4).str();
}
std::string H4(const ScanBuffer& buf, std::int64_t at) {
  return HexStr(CodeHash4(buf, at), 4).str();
}

// Expected tag text: "#n" stands for the 4 digits of CodeHash8 of the 8 bytes at offset
// origin + n, "%n" for CodeHash4 of the 4 bytes there (n may be negative).
std::string Expand(const ScanBuffer& buf, std::int64_t origin, std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c != '#' && c != '%') {
      out += c;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '-') ++j;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j;
    const int n = std::stoi(std::string(pattern.substr(i + 1, j - i - 1)));
    out += c == '#' ? H8(buf, origin + n) : H4(buf, origin + n);
    i = j;
  }
  return out;
}

std::string Boot(const ScanBuffer& buf, std::uint16_t len) {
  std::string result;
  ZKR_BootVir6(result, buf, len);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Every test of the detector, each pattern on its own: the entry it writes (tag, writer, hash
// positions) and its weight. The code lies at offset 16; a known weight of 0 to 3 from the
// stack-and-source tests (mov sp, 7C00h; mov si, 7C00h; call next, weight 1 each) is added far
// behind it, so the row's weight w shows as a result with 3 - w of them and none with 2 - w.

constexpr std::int64_t kAt = 16;
constexpr std::uint16_t kRowLen = 1100;

struct Row {
  int test;               // the number of the test the row is for, which fixes the entry order
  std::string_view code;  // at kAt
  std::string_view tags;  // expected entries, hash offsets counted from kAt
  int weight;
};

constexpr Row kRows[] = {
    // Ma1: each first-level pattern with int 12h behind it (the byte behind the match is the
    // immediate or fill); sub word [0413h] is also Ma10.
    {1, "832e130405 +1 cd12", "Ma1[#5]{#9}m(#1)Ma10[#5]", 3},
    {1, "a11304 +1 cd12", "Ma1[#4]{#7}m(#0)", 2},
    {1, "bb1304 +1 cd12", "Ma1[#4]{#7}m(#0)", 2},
    {1, "bf1304832d05 cd12", "Ma1[#6]{#9}m(#2)", 2},
    {1, "bb40008edb832e130005 cd12", "Ma1[#10]{#13}m(#6)", 2},
    {1, "fe0e1304 +1 cd12", "Ma1[#5]{#8}m(#1)", 2},
    {1, "a11304 +1 d3e0", "Ma1[#4]{#7}m(#0)", 2},
    {1, "a11304 +1 a31304", "Ma1[#4]{#8}m(#0)", 2},
    {1, "a11304 +47 cd12", "Ma1[#4]{#53}m(#0)", 2},  // window 48: last start position
    {1, "a11304 +48 cd12", "", 0},
    {1, "a11304 +31 d3e0", "Ma1[#4]{#37}m(#0)", 2},  // window 32
    {1, "a11304 +32 d3e0", "", 0},
    {2, "bf13048b05 +1 8905", "Ma2[#6]{#9}", 1},
    {2, "bf13048b05 +19 8905", "Ma2[#6]{#27}", 1},  // window 20
    {2, "bf13048b05 +20 8905", "", 0},
    {2, "bf13048b05 8905", "", 0},  // the byte directly behind the match is not searched
    {3, "bb13048b07 +1 8907", "Ma3[#6]{#9}", 1},
    {3, "bb13048b07 +15 8907", "Ma3[#6]{#23}", 1},  // window 16
    {3, "bb13048b07 +16 8907", "", 0},
    {4, "b8014acd2f", "Ma4[#6]", 2},
    {5, "8b1e1304 +1 891e1304", "Ma5[#5]{#10}", 1},
    {6, "26a11300 +1 26a31300", "Ma6[#5]{#10}", 1},
    {6, "26a11300 +63 26a31300", "Ma6[#5]{#72}", 1},  // window 64
    {6, "26a11300 +64 26a31300", "", 0},
    {7, "8b3e1304 +1 893e1304", "Ma7[#5]{#10}", 1},
    {8, "bb130081c30004832f", "Ma8[#10]", 2},
    {9, "81eeedfbff0c", "Ma9[#7]", 2},
    {10, "832e1304", "Ma10[#5]", 1},
    {11, "8b161304", "Ma11a[#5]", 1},
    {12, "89161304", "Ma11b[#5]", 1},
    {13, "8b9e0000ffe3", "JBX(#3)", 0},
    {14, "ea0000c007", "JFr(#2)", 0},
    {15, "9c2eff1e", "CFr[%5%7]", 0},
    {16, "bf4c008b05 +1 8b4502", "S13a[#6]{#10}", 2},
    {17, "bf4c008b0d +1 8b5d02", "S13d[#6]{#10}", 2},
    {18, "a33c008c063e00", "S13b[#8]", 2},
    {18, "8b444c8b5c4e", "S13b[#7]", 2},
    {18, "a14c008b1e4e00", "S13b[#8]", 2},
    {18, "891e4c008c1e4e00", "S13b[#9]", 2},
    {18, "891e4c008c064e00", "S13b[#9]", 2},
    {19, "8b0e4c00 +1 8b0e4e00", "S13c[#5]{#10}", 2},
    {20, "ba8000 +1 cd13", "Lo1[#4]{#7}", 1},
    {20, "ba8000 +31 cd13", "Lo1[#4]{#37}", 1},  // window 32
    {20, "ba8000 +32 cd13", "", 0},
    {21, "a14c00 +1 a14e00", "L13a[#4]{#8}", 1},
    {22, "66a14c00", "L13b[#5]", 1},
    {23, "c4064c00", "L13c[#5]", 1},
    {23, "c5064c00", "L13c[#5]", 1},
    {24, "be4c00a5a5", "L13d[#6]", 1},
    {25, "b106d3e0 +1 8ec0", "Me1[#5]{#8}", 1},
    {25, "b30686d9d3e0 +1 8ec0", "Me1[#7]{#10}", 1},
    {25, "b1068bc3d3e0 +1 8ec0", "Me1[#7]{#10}", 1},
    {25, "b90602d3e0 +1 8ec0", "Me1[#6]{#9}", 1},
    // Me2 without an earlier second-level search: its follow hash repeats its own hash.
    {26, "c1e006", "Me2[#4]{#4}", 1},
    {26, "b106d3e78ec7", "Me2[#7]{#7}", 1},
    {26, "298c13888b841388", "Me2[#9]{#9}", 1},
    {27, "cd12 +1 bb4000f7e3", "Me3[#3]{#9}", 2},
    {27, "cd12 +1 a31304", "Me3[#3]{#7}", 2},
    {27, "cd12 +1 48a31304", "Me3[#3]{#8}", 2},
    {27, "cd12 +31 a31304", "Me3[#3]{#37}", 2},  // window 32
    {27, "cd12 +32 a31304", "", 0},
    // int 12h directly followed by shl ax, 6: only Me2.
    {27, "cd12 c1e006", "Me2[#6]{#6}", 1},
    {28, "be1304 +1 ff0c", "Me4[#4]{#7}", 1},
    {28, "be1304 ff0c", "", 0},  // dec word [si] directly behind: not searched
    {29, "be13048b04", "Me5[#6]", 1},
    {33, "33c0509d", "AD1[#5]", 1},
    {33, "9c5880cc01509d", "AD1[#8]", 1},
    {34, "9c5880e4fe509d", "AD2[#8]", 1},
    {35, "26a10400 +1 26a10600", "AD3[#5]{#10}", 1},
    {36, "3d004b", "Do1[#4]", 1},
    {37, "302446e2fb", "De1(#2)", 1},
    {38, "8a073405 880743", "De2(#0){#8}", 2},
    {39, "301c46e2fb", "De3(#2)", 2},
    {39, "26300743e2fa", "De3(#3)", 2},
    {39, "d24e0045e2fa", "De3(#3)", 2},
    {39, "2e313c03fe4681fe", "De3(#5)", 2},
    {40, "2e30044640e2f9c3", "De4[%9%11]", 2},
    {41, "f7174343e2fa", "De5(#3)", 2},
    // A disk compare without a DOS version call before it counts for boot code and is hashed
    // over the block's first 8 bytes; with the call, for a DOS program, hashed behind the call.
    {42, "80fc02", "BS1[#-16]", 1},
    {42, "80fa80", "BS1[#-16]", 1},
    {42, "80fe00", "BS1[#-16]", 1},
    {42, "83f901", "BS1[#-16]", 1},
    {42, "b430cd21 +1 80fc02", "Dos1[#5]", 0},
    {42, "80fc02 +1 b430cd21", "BS1[#-16]", 1},  // the call behind the compare does not count
    {43, "80fc03", "BS2[#-16]", 1},
    {43, "b430cd21 +1 80fc03", "Dos2[#5]", 0},
    {44, "3d0102", "BS3[#4]", 1},
    {45, "b404cd1a", "Ti1[#5]", 1},
    {45, "b40432c9cd1a", "Ti1[#7]", 1},
};

struct BaseEntry {
  std::int64_t at;
  std::string_view code;
  std::string_view tags;
};
constexpr BaseEntry kBase[] = {
    {1000, "bc007c", "St1[#4]"}, {1010, "be007c", "Re1[#4]"}, {1020, "e80000", "Re2[#4]"}};

// The result for the row's code with the first `baseWeight` base entries.
std::string RowResult(const Row& row, int baseWeight, std::string& expectedTags) {
  ScanBuffer buf = Filled();
  PutCode(buf, kAt, row.code);
  for (int i = 0; i < baseWeight; ++i) PutCode(buf, kBase[i].at, kBase[i].code);
  std::string base;
  for (int i = 0; i < baseWeight; ++i) base += Expand(buf, kBase[i].at, kBase[i].tags);
  const std::string own = Expand(buf, kAt, row.tags);
  expectedTags = row.test < 30 ? own + base : base + own;
  return Boot(buf, kRowLen);
}

TEST(BootBehaviour, EveryTestWritesItsEntryWithItsWeight) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.code));
    std::string tags;
    const int enough = row.weight >= 3 ? 0 : 3 - row.weight;
    const std::string found = RowResult(row, enough, tags);
    EXPECT_EQ(found, "Type_Boot6." + tags);
    if (row.weight <= 2) {
      const std::string short_of_three = RowResult(row, 2 - row.weight, tags);
      EXPECT_EQ(short_of_three, "");
    }
  }
}

// ---------------------------------------------------------------------------------------------

TEST(BootBehaviour, WeightBelowThreeGivesNothingAndEntriesFollowTheTestOrder) {
  // The code lies in the opposite order of the tests: call next, mov si, mov sp.
  ScanBuffer buf = Filled();
  PutCode(buf, 10, "be007c");
  PutCode(buf, 20, "bc007c");
  EXPECT_EQ(Boot(buf, 64), "");
  PutCode(buf, 0, "e80000");
  EXPECT_EQ(Boot(buf, 64), "Type_Boot6.St1[C707]Re1[73A0]Re2[1E88]");
}

TEST(BootBehaviour, LengthBelow32GivesNothingAnd32SearchesTwentyFourBytes) {
  ScanBuffer head = Filled();
  PutCode(head, 0, "be3412b9 4646e2f7");  // weight 3 on its own, whatever the length
  EXPECT_EQ(Boot(head, 31), "");
  EXPECT_EQ(Boot(head, 0), "");
  EXPECT_EQ(Boot(head, 32), "Type_Boot6.Kuarahy[6DA4]");

  // With 32 bytes the window is 24: a match may start at position 23, not at 24.
  for (const auto& [at, found] : {std::pair{22, true}, std::pair{23, false}}) {
    SCOPED_TRACE(at);
    ScanBuffer buf = Filled();
    PutCode(buf, 0, "bc007c");
    PutCode(buf, 8, "be007c");
    PutCode(buf, at, "e80000");
    EXPECT_EQ(
        Boot(buf, 32),
        found ? Expand(buf, 0, "Type_Boot6.St1[#4]Re1[#12]") + Expand(buf, at, "Re2[#4]") : "");
  }
}

TEST(BootBehaviour, IntTwelveWithShiftFindsMe2OnItsOwnAndMe3) {
  ScanBuffer buf = Filled();
  PutCode(buf, 100, "cd12 48 c1e006");
  const std::string me2 = H8(buf, 107);  // shl ax, 6 ends at 105
  EXPECT_EQ(Boot(buf, 200), "Type_Boot6.Me2[" + me2 + "]{" + me2 + "}Me3[" + H8(buf, 103) + "]{" +
                                H8(buf, 107) + "}");
}

TEST(BootBehaviour, Me2TakesThePositionOfTheLatestSecondLevelSearch) {
  struct Case {
    std::string_view between;      // code of a test between the L13a test and Me2
    std::string_view betweenTags;  // its entry
    std::string_view me2;          // Me2's entry, counted from its own code
  };
  const Case cases[] = {
      // Nothing between: the follow hash lies Pos2 of the L13a search (4) behind Me2's match.
      {"", "", "Me2[#4]{#8}"},
      // mov cl, 6; shl ax, cl without a mov es, ax: Me1's failed search leaves Pos2 = 0.
      {"b106d3e0", "", "Me2[#4]{#4}"},
      // With a mov es, ax behind it, Me1's search leaves its own Pos2 (3).
      {"b106d3e0 +1 8ec0", "Me1[#5]{#8}", "Me2[#4]{#7}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.between));
    ScanBuffer buf = Filled();
    PutCode(buf, 16, "a14c00 +1 a14e00");
    PutCode(buf, 80, c.between);
    PutCode(buf, 120, "c1e006");
    PutCode(buf, 160, "bc007c");
    EXPECT_EQ(Boot(buf, 300), "Type_Boot6." + Expand(buf, 16, "L13a[#4]{#8}") +
                                  Expand(buf, 80, c.betweenTags) + Expand(buf, 120, c.me2) +
                                  Expand(buf, 160, "St1[#4]"));
  }
}

TEST(BootBehaviour, FirstListedPatternFoundSetsTheAnchorEvenWhenALaterOneWouldSucceed) {
  // mov ax, [0413h] with int 12h behind it comes first in the code, but sub word [0413h] comes
  // first in the list: its match is the anchor and has no second-level pattern behind it.
  ScanBuffer buf = Filled();
  PutCode(buf, 16, "a11304 +1 cd12");
  PutCode(buf, 200, "832e130405");
  PutCode(buf, 1000, "bc007c");
  PutCode(buf, 1010, "be007c");
  EXPECT_EQ(Boot(buf, kRowLen), "Type_Boot6." + Expand(buf, 200, "Ma10[#5]") +
                                    Expand(buf, 1000, "St1[#4]") + Expand(buf, 1010, "Re1[#4]"));
}

TEST(BootBehaviour, HeadLoopOfCodeThatBeginsMovSiMovCx) {
  struct Case {
    std::string_view code;  // at offset 0
    bool found;
  };
  const Case cases[] = {
      {"be3412b9 4646e2f7", true},
      {"be3412b9 +26 4646e2f7", true},   // the loop starts at position 31 of the 32
      {"be3412b9 +27 4646e2f7", false},  // at position 32
      {"bf3412b9 4646e2f7", false},      // mov di
      {"be3412ba 4646e2f7", false},      // mov dx
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code));
    ScanBuffer buf = Filled();
    PutCode(buf, 0, c.code);
    EXPECT_EQ(Boot(buf, 500), c.found ? "Type_Boot6.Kuarahy[" + H8(buf, 1) + "]" : "");
  }
}

TEST(BootBehaviour, LodswOrJumpBehindDecWordSiAddsAnEntryEach) {
  struct Case {
    std::string_view behind;  // the bytes directly behind dec word [si]
    std::string_view tags;    // behind the Me4 entry, hashes counted from the code's start
  };
  const Case cases[] = {
      {"adad", "Lodsw0[#6]Lodsw1[#6]"},
      {"eb", "Lodsw0[#6]"},
      {"20 ad 21 eb", "Lodsw1[#6]Lodsw3[#6]"},
      {"20 21 22 23 ad ad", "Lodsw4[#6]"},  // the sixth byte is not looked at
      {"20 21 22 23 24 ad", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.behind));
    ScanBuffer buf = Filled();
    PutCode(buf, 40, "be1304 fc ff0c");
    PutCode(buf, 46, c.behind);
    const std::string expected = Expand(buf, 40, "Me4[#4]{#7}") + Expand(buf, 40, c.tags);
    EXPECT_EQ(Boot(buf, 200), c.tags.empty() ? "" : "Type_Boot6." + expected);
  }
}

TEST(BootBehaviour, ReadsBehindTheLengthAndBehindTheBlock) {
  // int 13h lies behind the length: the second-level window reads the block as it lies.
  ScanBuffer buf = Filled();
  PutCode(buf, 0, "bc007c");
  PutCode(buf, 10, "be007c");
  PutCode(buf, 50, "ba8000");
  PutCode(buf, 70, "cd13");
  EXPECT_EQ(Boot(buf, 64),
            "Type_Boot6." + Expand(buf, 50, "Lo1[#4]{#23}") + Expand(buf, 0, "St1[#4]Re1[#14]"));

  // mov sp, 7C00h as the last match of a full block: its hash takes 6 bytes of the block and
  // two bytes of 0xFF for the bytes behind it.
  ScanBuffer end = Filled();
  PutCode(end, 0, "be007c +7 e80000");
  PutCode(end, 8182, "bc007c");
  std::uint32_t v = 0;
  for (int i = 8186; i < 8194; ++i) v = (v * 4 + (i < 8192 ? end[i] : 0xFF)) & 0xFFFF;
  const std::string expected =
      "Type_Boot6.St1[" + HexStr(v, 4).str() + "]" + Expand(end, 0, "Re1[#4]Re2[#14]");
  EXPECT_EQ(Boot(end, 8192), expected);
  // A length beyond the block changes nothing: the bytes behind it read as 0xFF.
  EXPECT_EQ(Boot(end, 65535), expected);
}

TEST(BootBehaviour, FailureWhileTheTagsGrowReturnsTheBareTagsGatheredSoFar) {
  ScanBuffer buf = Filled();
  PutCode(buf, 0, "bc007c");
  PutCode(buf, 10, "be007c");
  PutCode(buf, 20, "e80000");
  const std::string entries[] = {"St1[" + H8(buf, 4) + "]", "Re1[" + H8(buf, 14) + "]",
                                 "Re2[" + H8(buf, 24) + "]"};
  const int pos1Of[] = {4, 14, 24};
  ASSERT_EQ(Boot(buf, 64), "Type_Boot6." + entries[0] + entries[1] + entries[2]);

  // The tags grow in place until they outgrow the string's inner room; the allocation then
  // made is the one that fails.
  const std::size_t room = std::string().capacity();
  std::string bare;
  int failing = 0;
  while (failing < 3 && bare.size() + entries[failing].size() <= room) bare += entries[failing++];
  if (failing == 3) GTEST_SKIP() << "the tags never leave the string's inner room";

  std::string result = "stale";
  const std::string out = testsupport::ConsoleOutputOf([&] {
    alloc_failure::FailNextAllocation();
    ZKR_BootVir6(result, buf, 64);
    alloc_failure::Disarm();
  });
  EXPECT_EQ(result, bare);
  const std::vector<std::string> lines = testsupport::Lines(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1],
            "[!] >>>>>> FATAL:  std::bad_alloc error raised, with message: std::bad_alloc");
  EXPECT_EQ(lines[2], "[!] @ZKR_BootVir6: Found: \"" + bare + "\"  " +
                          std::to_string(pos1Of[failing]) + "/0/56");
}

// Random blocks made of pieces of the first-level patterns (whole, cut short or with a byte
// changed), some read short: every pattern's position is that of its own search.
TEST(BootBehaviour, FirstLevelPatternsFoundTogetherAreWhereEachSearchFindsThem) {
  const std::vector<std::string_view> patterns = BootFirstLevelPatterns();
  ASSERT_GT(patterns.size(), 40u);
  std::mt19937 gen(20240612);
  int found = 0;
  for (int round = 0; round < 300; ++round) {
    const ScanBuffer buf = testsupport::RandomPatternBlock(gen, patterns, round);
    const auto len = static_cast<std::uint16_t>(32 + gen() % 8161);
    const std::vector<std::uint16_t> got = BootFirstLevelPositions(buf, len);
    ASSERT_EQ(got.size(), patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      const auto first = static_cast<std::uint8_t>(HexDigitValue(patterns[i][0]) * 16 +
                                                   HexDigitValue(patterns[i][1]));
      std::uint16_t want = 0;
      FCFraq(buf, 0, patterns[i], first, static_cast<std::uint16_t>(len - 8), want);
      ASSERT_EQ(got[i], want) << "round " << round << " pattern " << patterns[i] << " len " << len;
      found += want != 0 ? 1 : 0;
    }
  }
  EXPECT_GT(found, 1000);
}

}  // namespace
