// The script detector's byte reader: the buffered byte file under it, the leading signatures,
// line cutting and the decoding of encoded script.
#include "heuristics_script/script_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/constant.h"
#include "platform/filesys.h"
#include "support/byte_file_reads.h"
#include "support/failing_byte_file.h"
#include "support/random_text.h"
#include "test_support.h"

namespace {

using testsupport::FailingByteFile;
using testsupport::ReadAll;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(ByteFile, ReadsAcrossBufferRefillsSeeksAndKnowsItsSize) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7));
  WriteFile(dir / "f", bytes);
  ByteFile f;
  ASSERT_TRUE(f.Open(dir / "f", 64));
  EXPECT_EQ(f.Size(), 1000u);
  EXPECT_EQ(ReadAll(f), bytes);
  EXPECT_TRUE(f.AtEnd());
  std::uint8_t b = 0x5A;
  EXPECT_FALSE(f.ReadByte(b));
  EXPECT_EQ(b, 0x5A) << "a read at the end leaves the byte as it was";
  ASSERT_TRUE(f.Seek(990));
  EXPECT_FALSE(f.AtEnd());
  EXPECT_EQ(ReadAll(f), bytes.substr(990));
  ASSERT_TRUE(f.Seek(5000)) << "a seek beyond the end is no failure";
  EXPECT_TRUE(f.AtEnd());
  EXPECT_FALSE(f.Failed());
  EXPECT_TRUE(f.Close());
}

TEST(ByteFile, MissingFileDoesNotOpen) {
  TempDir dir;
  ByteFile f;
  EXPECT_FALSE(f.Open(dir / "none"));
  EXPECT_FALSE(f.IsOpen());
  IoResult();
}

TEST(ByteFile, AfterAFailedReadNothingMoreIsDelivered) {
  TempDir dir;
  WriteFile(dir / "f", std::string(300, 'x'));
  FailingByteFile f(100);
  ASSERT_TRUE(f.Open(dir / "f", 64));
  EXPECT_EQ(ReadAll(f).size(), 100u);
  EXPECT_TRUE(f.Failed());
  EXPECT_TRUE(f.AtEnd());
  EXPECT_FALSE(f.Seek(0)) << "a failed file stays failed";
  EXPECT_TRUE(f.AtEnd());
  EXPECT_NE(IoResult(), 0) << "the failure is left pending";
}

// The lines a reader gives for `bytes`, up to the end of the file (at most `max` lines).
std::vector<std::string> Lines(const std::string& bytes, ScriptLead* lead = nullptr,
                               std::vector<int>* counts = nullptr, int max = 100) {
  TempDir dir;
  WriteFile(dir / "f", bytes);
  ByteFile f;
  EXPECT_TRUE(f.Open(dir / "f", 16));
  ScriptReader reader(f);
  std::array<std::uint8_t, 4> head{};
  const ScriptLead l = reader.Start(head);
  if (lead != nullptr) *lead = l;
  std::vector<std::string> lines;
  Text line;
  while (!reader.AtEnd() && static_cast<int>(lines.size()) < max) {
    const int n = reader.ReadLine(line);
    lines.push_back(line.str());
    if (counts != nullptr) counts->push_back(n);
  }
  return lines;
}

using Strings = std::vector<std::string>;

TEST(ScriptReader, NormalisesLines) {
  std::vector<int> counts;
  EXPECT_EQ(Lines("Set fso = CreateObject(\"x\")\r\n\tdim a ' comment\nb\xE4\x81\x80\x7F", nullptr,
                  &counts),
            (Strings{"SETFSO=CREATEOBJECT(\"X\")", "", "DIMA", "B\x80\x7F"}));
  // CR ends the first line, the LF behind it the (empty) second; every byte counts.
  EXPECT_EQ(counts, (std::vector<int>{28, 1, 17, 5}));
}

TEST(ScriptReader, ApostropheCutsTheLineButNotTheReading) {
  EXPECT_EQ(Lines("a'b\nc"), (Strings{"A", "C"}));
}

TEST(ScriptReader, LongLineIsCutAt251Characters) {
  const std::string kept = std::string(300, 'a') + std::string(300, 'b');
  const auto lines = Lines(kept + "\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(251, 'A'));
  EXPECT_EQ(lines[1], std::string(49, 'A') + std::string(202, 'B'));
  EXPECT_EQ(lines[2], std::string(98, 'B'));
}

TEST(ScriptReader, LineEndsAfter30001BytesOfAnyKind) {
  std::vector<int> counts;
  EXPECT_EQ(Lines("ab" + std::string(29999, ' ') + "cd", nullptr, &counts), (Strings{"AB", "CD"}));
  EXPECT_EQ(counts, (std::vector<int>{30001, 2}));
  EXPECT_EQ(Lines("ab" + std::string(29998, ' ') + "cd"), (Strings{"ABC", "D"}));
  EXPECT_EQ(Lines("ab" + std::string(29997, ' ') + "cd"), (Strings{"ABCD"}));
}

TEST(ScriptReader, ALineReadAtTheEndIsR) {
  TempDir dir;
  WriteFile(dir / "f", "x\n");
  ByteFile f;
  ASSERT_TRUE(f.Open(dir / "f"));
  ScriptReader reader(f);
  std::array<std::uint8_t, 4> head{};
  reader.Start(head);
  Text line;
  reader.ReadLine(line);
  EXPECT_EQ(line, "X");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(line), 1);
  EXPECT_EQ(line, "R");
}

// Lines of plain text with the bytes each took, as the rules state them byte by byte: the
// reference for the reader, which takes its bytes in runs.
using CountedLines = std::vector<std::pair<std::string, int>>;

CountedLines ReferenceLines(const std::string& bytes) {
  CountedLines out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::string line;
    int n = 0;
    for (;;) {
      const auto value = static_cast<std::uint8_t>(bytes[pos++]);
      const auto c = static_cast<std::uint8_t>(UpCaseChar(static_cast<char>(value)));
      if (c >= 0x21 && c <= 0x80) line += static_cast<char>(c);
      ++n;
      if (pos == bytes.size() || value == 0x0D || value == 0x0A || line.size() > 250 || n > 30000) {
        break;
      }
    }
    out.emplace_back(line.substr(0, line.find('\'')), n);
  }
  return out;
}

// The lines of `f` up to its end; with `start`, behind the leading signature.
CountedLines ReadLines(ByteFile& f, bool start = true) {
  ScriptReader reader(f);
  std::array<std::uint8_t, 4> head{};
  if (start) reader.Start(head);
  CountedLines out;
  Text line;
  while (!reader.AtEnd()) {
    const int n = reader.ReadLine(line);
    out.emplace_back(line.str(), n);
  }
  return out;
}

TEST(ScriptReader, RunsGiveTheLinesAndCountsOfTheByteByByteRules) {
  std::mt19937 rng(20);
  TempDir dir;
  for (const std::size_t buffer : {std::size_t{7}, std::size_t{64}, std::size_t{65536}}) {
    for (int round = 0; round < 25; ++round) {
      // A line end first, so that the four leading bytes name no signature.
      const std::string bytes = std::string("\n") + testsupport::RandomText(rng, 60, false);
      WriteFile(dir / "f", bytes);
      ByteFile f;
      ASSERT_TRUE(f.Open(dir / "f", buffer));
      ASSERT_EQ(ReadLines(f), ReferenceLines(bytes)) << "buffer " << buffer << " round " << round;
    }
  }
}

// Lines are taken sixteen bytes at a time: each piece that ends, cuts or fills a line, or is
// kept whole, is put at every place of a block, behind 0 to 16 blanks, and read from buffers
// that hold less than a block, a few blocks and the whole file.
TEST(ScriptReader, EveryPlaceInABlockGivesTheLinesOfTheByteByByteRules) {
  const auto join = [](std::initializer_list<std::string> pieces) {
    std::string s;
    for (const std::string& piece : pieces) s += piece;
    return s;
  };
  const std::string letters = "aBcDeFgHiJkLmNoPqRsTuVwXyZ";
  const std::string allKept = join({letters, "0123456789{|}~\x7F\x80!`@[", letters});
  const std::string edges = "\x20\x21\x40\x41\x5A\x5B\x60\x61\x7A\x7B\x7F\x80\x81\x84\x94\xE4\xFF";
  std::string amongBlanks;
  for (int i = 0; i < 200; ++i) amongBlanks += (i % 3 == 0) ? " a" : "bc";
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"all kept, mixed case", join({allKept, allKept, "\n", allKept})},
      {"apostrophe", join({"ab'cd'ef\n", allKept, "'", allKept, "\r\n", allKept})},
      {"apostrophe behind blanks", join({"x", std::string(20, ' '), "'yz\nq'"})},
      {"line ends", join({"abc\ndef\rghi\r\njkl\n\nmno\r\r", allKept, "\n"})},
      {"text end byte is dropped", join({"ab\x1A", "cd\x1A\x1A\n\x1A", allKept})},
      {"bytes around the kept range and the letters", join({edges, edges, "\n", edges})},
      {"line fills up inside a block",
       join({std::string(260, 'a'), "\n", std::string(251, 'b'), std::string(251, 'c'), "d\n"})},
      {"line fills up among blanks", join({amongBlanks, "\n"})},
      {"apostrophe as the 251st character",
       join({std::string(250, 'a'), "'b\n", std::string(249, 'a'), "'b'c\n"})},
  };
  TempDir dir;
  for (const Case& c : cases) {
    for (std::size_t lead = 0; lead <= 16; ++lead) {
      for (std::size_t shift = 0; shift < 16; shift += 3) {
        // A line end first, so that the four leading bytes name no signature; the blanks move
        // the pieces to another place of their block.
        const std::string bytes =
            join({"\n", std::string(lead, ' '), std::string(shift, 'k'), " ", c.body});
        const CountedLines expected = ReferenceLines(bytes);
        WriteFile(dir / "f", bytes);
        for (const std::size_t buffer : {std::size_t{5}, std::size_t{48}, std::size_t{65536}}) {
          ByteFile f;
          ASSERT_TRUE(f.Open(dir / "f", buffer));
          ASSERT_EQ(ReadLines(f), expected)
              << c.name << ", lead " << lead << ", shift " << shift << ", buffer " << buffer;
        }
      }
    }
  }
}

TEST(ScriptReader, LineEndsOfEveryKind) {
  struct Case {
    const char* bytes;
    CountedLines lines;
  };
  const Case cases[] = {
      {"\nab\r\ncd", {{"", 1}, {"AB", 3}, {"", 1}, {"CD", 2}}},
      {"\nab\ncd", {{"", 1}, {"AB", 3}, {"CD", 2}}},
      {"\nab\rcd", {{"", 1}, {"AB", 3}, {"CD", 2}}},
      {"\nab\n\r", {{"", 1}, {"AB", 3}, {"", 1}}},
      {"\nab\r", {{"", 1}, {"AB", 3}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir / "f", c.bytes);
    ByteFile f;
    ASSERT_TRUE(f.Open(dir / "f", 4));
    EXPECT_EQ(ReadLines(f), c.lines) << c.bytes;
  }
}

TEST(ScriptReader, LongRunsOfDroppedBytesAreCountedWhole) {
  // 30,001 bytes end a line wherever they fall in a run; a run of zeros with letters between
  // gives those letters.
  const std::string zeros(70000, '\0');
  EXPECT_EQ(ReferenceLines(zeros), (CountedLines{{"", 30001}, {"", 30001}, {"", 70000 - 60002}}));
  TempDir dir;
  const std::string bytes =
      std::string("\n") + zeros + "ab" + zeros.substr(0, 100) + "c\x80\x81 d\r\n";
  WriteFile(dir / "f", bytes);
  ByteFile f;
  ASSERT_TRUE(f.Open(dir / "f"));
  EXPECT_EQ(ReadLines(f), (CountedLines{{"", 1},
                                        {"", 30001},
                                        {"", 30001},
                                        {"ABC\x80"
                                         "D",
                                         70000 - 60002 + 2 + 100 + 6},
                                        {"", 1}}));
}

TEST(ScriptReader, AReadFailurePartWayEndsTheLineWithWhatWasRead) {
  struct Case {
    std::int64_t failAt;
    CountedLines lines;
  };
  // Bytes: a line end, "ab", 5,000 zeros, "cd" and a line end.
  const Case cases[] = {
      {2, {{"", 1}, {"A", 1}}},
      {1000, {{"", 1}, {"AB", 999}}},
      {5004, {{"", 1}, {"ABC", 5003}}},
      {5006, {{"", 1}, {"ABCD", 5005}}},
  };
  TempDir dir;
  WriteFile(dir / "f", std::string("\nab") + std::string(5000, '\0') + "cd\n");
  for (const Case& c : cases) {
    FailingByteFile f(c.failAt);
    ASSERT_TRUE(f.Open(dir / "f", 64));
    EXPECT_EQ(ReadLines(f, false), c.lines) << c.failAt;
    EXPECT_TRUE(f.Failed()) << c.failAt;
    IoResult();
  }
}

struct LeadCase {
  const char* name;
  std::string head;
  std::size_t textAt;
  ScriptLead lead;
};

class LeadingSignature : public ::testing::TestWithParam<LeadCase> {};

TEST_P(LeadingSignature, TextStartsBehindIt) {
  const LeadCase& c = GetParam();
  std::string bytes = c.head + std::string(c.textAt - c.head.size(), '\n');
  ScriptLead lead{};
  // A line just before the start shows that nothing before it is read.
  bytes[c.textAt - 2] = 'z';
  const auto lines = Lines(bytes + "abc\n", &lead, nullptr, 5000);
  EXPECT_EQ(lead, c.lead);
  ASSERT_FALSE(lines.empty());
  if (c.lead == ScriptLead::Plain) {
    EXPECT_EQ(lines.front(), "MSFS");
    EXPECT_EQ(lines[lines.size() - 2], "Z");
    EXPECT_EQ(lines.back(), "ABC");
  } else {
    EXPECT_EQ(lines, Strings{"ABC"});
  }
}

INSTANTIATE_TEST_SUITE_P(Leads, LeadingSignature,
                         ::testing::Values(LeadCase{"Ole2", std::string("\xD0\xCF\x11\xE0", 4),
                                                    3168, ScriptLead::Ole2},
                                           LeadCase{"TypeLib", "MSFT", 1016, ScriptLead::TypeLib},
                                           LeadCase{"Plain", "MSFS", 1016, ScriptLead::Plain}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptReader, ShortCompoundDocumentGivesNoLine) {
  ScriptLead lead{};
  EXPECT_TRUE(Lines(std::string("\xD0\xCF\x11\xE0", 4) + "set a = b\n", &lead).empty());
  EXPECT_EQ(lead, ScriptLead::Ole2);
}

// Encoded script: a 12-byte header that is skipped, then bytes decoded by the row that the
// position picks (rows 0 2 1 0 2 1 ... for positions 0 1 2 3 4 5).
const std::string kEncodedHead = "#@~^QQQQQQ==";

TEST(ScriptReader, DecodesByTheRowOfEachPosition) {
  ScriptLead lead{};
  // 0x20 and 0x7F in rows 0, 2, 1, 0, 2, 1; a TAB in row 0 (position 6 picks row 2: 0x6E).
  EXPECT_EQ(Lines(kEncodedHead + "\x20\x20\x20\x7F\x7F\x7F\x09", &lead), (Strings{".-26EWN"}));
  EXPECT_EQ(lead, ScriptLead::Encoded);
}

TEST(ScriptReader, CarriageReturnOfRowTwoNeitherEndsNorEntersTheLine) {
  // Position 0 (row 0): 0x41 -> 'w'; position 1 (row 2): CR -> 0x06; position 2 (row 1): 0x41
  // -> 'B'; position 3 (row 0): CR ends the line; position 4 (row 2): 0x41 -> 'E'.
  std::vector<int> counts;
  EXPECT_EQ(Lines(kEncodedHead + "\x41\x0D\x41\x0D\x41", nullptr, &counts), (Strings{"WB", "E"}));
  EXPECT_EQ(counts, (std::vector<int>{4, 1}));
}

TEST(ScriptReader, EscapePairsCountOnceAndHighBytesPassUnchanged) {
  // '@' (0x40) decodes to the escape mark in every row; the pair moves the position once, so
  // the 0x20 behind the pairs is read at position 5 (row 1: '2').
  std::vector<int> counts;
  EXPECT_EQ(Lines(kEncodedHead + "@!@$@*\x80@&\x20", nullptr, &counts), (Strings{"<@>\x80", "2"}));
  EXPECT_EQ(counts, (std::vector<int>{5, 1}));
  // An escape pair for CR ends the line too; an unknown second byte stays as read.
  EXPECT_EQ(Lines(kEncodedHead + "@#@q"), (Strings{"", "Q"}));
}

TEST(ScriptReader, DecodePositionWrapsAfter64) {
  // 63 bytes that pass unchanged, then 0x20 at position 63 (row 2: '-') and 64 (row 0: '.').
  const auto lines = Lines(kEncodedHead + std::string(63, '\x90') + "\x20\x20");
  EXPECT_EQ(lines, (Strings{"-."}));
}

TEST(ScriptReader, EncodedLineReadAtTheEndIsTheDecodedR) {
  // Position 0 picks row 0, where 0x72 decodes to 'i'.
  TempDir dir;
  WriteFile(dir / "f", kEncodedHead);
  ByteFile f;
  ASSERT_TRUE(f.Open(dir / "f"));
  ScriptReader reader(f);
  std::array<std::uint8_t, 4> head{};
  reader.Start(head);
  EXPECT_TRUE(reader.AtEnd());
  Text line;
  reader.ReadLine(line);
  EXPECT_EQ(line, "I");
}

}  // namespace
