#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/constant.h"

namespace {

TEST(Text, EveryJoinIsCutAt255) {
  const Text a(std::string(200, 'a'));
  EXPECT_EQ((a + std::string(100, 'b')).size(), 255u);
  EXPECT_EQ((std::string(300, 'x') + Text("y")).size(), 255u);
  Text b(std::string(254, 'c'));
  b += "de";
  EXPECT_EQ(b.size(), 255u);
  EXPECT_EQ(b[254], 'd');
  EXPECT_EQ(Text(std::string(400, 'z')).size(), 255u);
}

struct FmtCase {
  std::int64_t n;
  const char* grouped;
  const char* trimmed;
};

TEST(FmtThousands, TableOfCases) {
  const FmtCase cases[] = {
      {0, "  0", "0"},           {5, "  5", "5"},
      {42, " 42", "42"},         {999, "999", "999"},
      {-5, " -5", "-5"},         {-12345, "-12345", "-12345"},
      {1000, "1.000", "1.000"},  {1234, "1.234", "1.234"},
      {5189, "5.189", "5.189"},  {35049, "35.049", "35.049"},
      {100000, "100.000", "100.000"}, {1000001, "1.000.001", "1.000.001"},
      {2147483647, "2.147.483.647", "2.147.483.647"},
      {2148532225, "2.148.532.225", "2.148.532.225"},
      {INT64_MAX, "9.223.372.036.854.775.807", "9.223.372.036.854.775.807"},
  };
  for (const FmtCase& c : cases) {
    EXPECT_EQ(FmtThousands(c.n), c.grouped) << c.n;
    EXPECT_EQ(FmtThousandsTrim(c.n), c.trimmed) << c.n;
  }
}

TEST(HexStr, TableOfCases) {
  EXPECT_EQ(HexStr(0x1F, 2), "1F");
  EXPECT_EQ(HexStr(0x12345, 4), "2345");
  EXPECT_EQ(HexStr(7, 16), "0000000000000007");
  EXPECT_EQ(HexStr(0xDEADBEEF, 16), "00000000DEADBEEF");
  EXPECT_EQ(HexStr(0xABCDEF01, 8), "ABCDEF01");
  EXPECT_EQ(HexStr(0xA, 1), "A");
  EXPECT_EQ(HexStr(5, 0), "");
}

TEST(Trims, LeadingTabStaysTrailingTabGoes) {
  EXPECT_EQ(LTrim("  \xff\tab "), "\tab ");
  EXPECT_EQ(RTrim(" ab\t \xff\t"), " ab");
  EXPECT_EQ(LTrim(""), "");
  EXPECT_EQ(RTrim("   "), "");
  EXPECT_EQ(DelSpaces(" a b  c "), "abc");
}

TEST(CaseFolding, AsciiAndThreeUmlauts) {
  EXPECT_EQ(UpperStr("abc xyz \x81\x84\x94"), "ABC XYZ \x9A\x8E\x99");
  EXPECT_EQ(LowerStr("ABC XYZ \x9A\x8E\x99"), "abc xyz \x81\x84\x94");
  // Every other byte passes unchanged.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool umlaut = c == 0x81 || c == 0x84 || c == 0x94 || c == 0x9A || c == 0x8E || c == 0x99;
    if (!letter && !umlaut) {
      EXPECT_EQ(UpCaseChar(ch), ch) << c;
      EXPECT_EQ(LoCaseChar(ch), ch) << c;
    }
  }
  EXPECT_EQ(Capitalize("hELLO wORLD"), "Hello world");
  EXPECT_EQ(Capitalize(""), "");
  EXPECT_EQ(Capitalize("\x9A" "BER"), "\x9A" "ber");
}

TEST(DeleteHelpers, TableOfCases) {
  Text s("abcabc");
  DelSubStr(s, "bc");
  EXPECT_EQ(s, "aabc");
  DelSubStr(s, "zz");
  EXPECT_EQ(s, "aabc");

  Text ctrl(std::string("a\x01:b\x1f\x7f\x80\xff" "c:", 10));
  DelCtrlChars(ctrl);
  EXPECT_EQ(ctrl, "ab\x7f" "c");

  Text generic("Type_Boot6.[1A2B]!#$%&()*/:?\\{}~x_y.z");
  DelBadFileChars(generic);
  EXPECT_EQ(generic, "Type_Boot6.1A2Bx_y.z");
  EXPECT_EQ(MinInt(-3, 2), -3);
}

}  // namespace
