#include <gtest/gtest.h>

#include <algorithm>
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
  // The cut counts bytes, whatever they are: it may fall inside a letter (U+20AC, E2 82 AC).
  EXPECT_EQ(Text(std::string(253, 'e') + "\xe2\x82\xac").str(), std::string(253, 'e') + "\xe2\x82");
}

// Cuts of "ab" + letter + "cd" at every byte: a cut inside the letter moves back to its start
// when the front is kept, on to its end when the tail is kept; every other cut stays.
TEST(LetterCuts, ValidLettersOfTwoThreeAndFourBytesAtEveryOffset) {
  for (const std::string letter : {"\xc3\xa9", "\xd0\x96", "\xe2\x82\xac", "\xe6\x97\xa5",
                                   "\xef\xbf\xbd", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"}) {
    const std::string s = "ab" + letter + "cd";
    const std::size_t end = 2 + letter.size();
    for (std::size_t n = 0; n <= s.size() + 1; ++n) {
      const bool inside = n > 2 && n < end;
      EXPECT_EQ(FrontCutAtLetter(s, n), inside ? 2 : std::min(n, s.size()))
          << letter.size() << " " << n;
      EXPECT_EQ(TailCutAtLetter(s, n), inside ? end : std::min(n, s.size()))
          << letter.size() << " " << n;
    }
  }
}

// A byte of no valid UTF-8 sequence is a letter of its own: no cut near one moves, and ASCII
// text never does.
TEST(LetterCuts, BytesOfNoValidSequenceAndAsciiStay) {
  for (const std::string& s : {std::string("abcdef"),
                               std::string("a\x80\x9b\xbf"
                                           "b"),
                               std::string("a\xe2\x82"),  // a letter cut off at the end
                               std::string("\x82\xac"
                                           "bc"),  // ... and at the start
                               std::string("a\xc0\xaf"
                                           "b"),  // an overlong form
                               std::string("a\xe0\x80\xaf"
                                           "b"),  // ... of three bytes
                               std::string("a\xed\xa0\x80"
                                           "b"),  // a surrogate
                               std::string("a\xf4\x90\x80\x80"
                                           "b"),  // above U+10FFFF
                               std::string("a\xf8\x88\x80\x80"
                                           "b"),  // no lead byte at all
                               std::string("a\xe2"
                                           "bc\xc3"
                                           "d")}) {  // a lead without its tail
    for (std::size_t n = 0; n <= s.size(); ++n) {
      EXPECT_EQ(FrontCutAtLetter(s, n), n) << testing::PrintToString(s) << " " << n;
      EXPECT_EQ(TailCutAtLetter(s, n), n) << testing::PrintToString(s) << " " << n;
    }
  }
  // A stray tail byte after a whole letter is a letter of its own too.
  const std::string stray = "\xc3\xa9\xa9x";
  const std::size_t front[] = {0, 0, 2, 3, 4};
  const std::size_t tail[] = {0, 2, 2, 3, 4};
  for (std::size_t n = 0; n <= stray.size(); ++n) {
    EXPECT_EQ(FrontCutAtLetter(stray, n), front[n]) << n;
    EXPECT_EQ(TailCutAtLetter(stray, n), tail[n]) << n;
  }
}

// The Text of a shown line: at most 255 characters, never a part of a letter.
TEST(LetterCuts, WholeLettersAndCutAtLetter) {
  const std::string euro = "\xe2\x82\xac";
  const struct {
    std::string text;
    std::string kept;
  } cases[] = {
      {std::string(252, 'e') + euro + "z", std::string(252, 'e') + euro},
      {std::string(253, 'e') + euro, std::string(253, 'e')},
      {std::string(254, 'e') + euro, std::string(254, 'e')},
      {std::string(255, 'e') + euro, std::string(255, 'e')},
      {std::string(251, 'e') + "\xf0\x9f\x98\x80z", std::string(251, 'e') + "\xf0\x9f\x98\x80"},
      {std::string(252, 'e') + "\xf0\x9f\x98\x80", std::string(252, 'e')},
      {std::string(300, 'a'), std::string(255, 'a')},
      {"short " + euro, "short " + euro},
  };
  for (const auto& c : cases) EXPECT_EQ(Text::WholeLetters(c.text), c.kept) << c.kept.size();

  Text t("ab" + euro + "cd");
  t.CutAtLetter(4);
  EXPECT_EQ(t, "ab");
  t = Text("ab" + euro + "cd");
  t.CutAtLetter(5);
  EXPECT_EQ(t, "ab" + euro);
  t.CutAtLetter(9);
  EXPECT_EQ(t, "ab" + euro);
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
