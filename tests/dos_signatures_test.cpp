#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alloc_failure.h"
#include "core/constant.h"
#include "dos_sig_test_support.h"
#include "platform/console.h"
#include "test_support.h"

using dos_sig_test::kBuiltInCount;
using dos_sig_test::LoadBuiltInRows;
using dos_sig_test::StoredPattern;
using testsupport::OutputOfExit;
using testsupport::PutHex;
using testsupport::ScanBlock;

namespace {

std::optional<std::vector<std::uint8_t>> ParseUpperHex(std::string_view hex) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::size_t hi = kDigits.find(hex[i]);
    const std::size_t lo = kDigits.find(hex[i + 1]);
    if (hi == kDigits.npos || lo == kDigits.npos) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

std::string Scan(const ScanBuffer& buf, int len) {
  Text result = "stale";
  DOSSignatureScan(result, buf, static_cast<std::uint16_t>(len));
  return result.str();
}

// Built-in patterns used by the cases below.
constexpr std::string_view kBrain = "0081C30002E2F4A113042D0700";
constexpr std::string_view kTrivial = "077509B409BA8901CD21CD20B44E";
constexpr std::string_view kVienna = "4FCD217302EBA28B4475241F3C1F";
constexpr std::string_view kSaigon = "FBCD13CD122D04";
constexpr std::string_view kNinja = "FFEE50061EE800005E2E807CF800";

class DosSignatureTable : public ::testing::Test {
 protected:
  void SetUp() override { LoadBuiltInRows(); }
  void TearDown() override { LoadBuiltInRows(); }

  // Adds extension-like rows after the built-in ones and rebuilds the index.
  static void AddRows(const std::vector<std::pair<std::string, std::string>>& rows) {
    for (const auto& [pattern, name] : rows) AddDOSSignature(pattern, name);
    BuildDOSSignatureIndex();
  }
};

// --- The built-in rows ---

TEST(DosBuiltInRows, AreWellFormedSortedUniqueAndPrefixFree) {
  static constexpr std::string_view kNameChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!&()+,-./:?_{}";
  std::vector<std::vector<std::uint8_t>> patterns;
  for (const DosSignatureRow& row : kBuiltInDosSignatures) {
    SCOPED_TRACE(row.name);
    const auto bytes = ParseUpperHex(row.pattern);
    ASSERT_TRUE(bytes.has_value()) << "not upper-case hexadecimal pairs: " << row.pattern;
    EXPECT_GE(bytes->size(), 7u);
    EXPECT_LE(bytes->size(), 14u);
    EXPECT_GE(row.name.size(), 2u);
    EXPECT_LE(row.name.size(), kDosSigNameLen);
    EXPECT_EQ(row.name.find_first_not_of(kNameChars), std::string_view::npos);
    patterns.push_back(*bytes);
  }
  for (std::size_t k = 1; k < patterns.size(); ++k) {
    EXPECT_TRUE(patterns[k - 1] < patterns[k])
        << "rows " << k << " and " << k + 1 << " are not in ascending order or are equal";
  }
  for (std::size_t a = 0; a < patterns.size(); ++a) {
    for (std::size_t b = 0; b < patterns.size(); ++b) {
      if (a == b) continue;
      const auto& shorter = patterns[a];
      const auto& longer = patterns[b];
      EXPECT_FALSE(shorter.size() <= longer.size() &&
                   std::equal(shorter.begin(), shorter.end(), longer.begin()))
          << "row " << a + 1 << " is a prefix of row " << b + 1;
    }
  }
}

TEST_F(DosSignatureTable, HoldsTheBuiltInRowsInOrder) {
  ASSERT_EQ(wDosSigs, kBuiltInCount);
  for (int row = 1; row <= kBuiltInCount; ++row) {
    EXPECT_EQ(StoredPattern(row), kBuiltInDosSignatures[row - 1].pattern);
    EXPECT_EQ(SigName[row], kBuiltInDosSignatures[row - 1].name);
  }
}

TEST_F(DosSignatureTable, ReportsEachBuiltInRowWithItsPrefix) {
  const struct {
    std::string_view pattern;
    std::string_view expected;
  } kCases[] = {
      {"0032E4CD155E1AC08DBC13002CAC", "Boot.Deadboot.A"},
      {kBrain, "Boot.Brain"},
      {kTrivial, "DOS.Trivial"},
      {kVienna, "DOS.Vienna.VHP.C"},
      {"8BECCC8B6EFA81ED", "DOS.PS-MPC.A"},
      {"E800000E0E1F0789E58B7600", "DOS.Honey"},
      {kSaigon, "Boot.Saigon"},
      {kNinja, "DOS.Ninja.1421"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    ScanBuffer buf = ScanBlock(300, c.pattern);
    EXPECT_EQ(Scan(buf, 8192), c.expected);
    // A change in the pattern's last byte leaves no match.
    const int last = 300 + static_cast<int>(c.pattern.size() / 2) - 1;
    SetByteAt(buf, last, ByteAt(buf, last) ^ 0x01);
    EXPECT_EQ(Scan(buf, 8192), "");
  }
}

// --- Adding rows ---

TEST_F(DosSignatureTable, AddStoresBytesLengthAndCutName) {
  const struct {
    std::string_view pattern;
    std::string_view name;
    std::string_view storedBytes;
    std::string_view storedName;
  } kCases[] = {
      {"B44ECD21", "Test.A", "B44ECD21", "Test.A"},
      {"b44ecd21", "Lower", "B44ECD21", "Lower"},
      {"B44ECD2", "Odd", "B44ECD", "Odd"},
      // An odd last character is ignored even when it is no hexadecimal digit.
      {"B44ECD21Z", "OddBad", "B44ECD21", "OddBad"},
      {"B", "One", "", "One"},
      {"", "", "", ""},
      {"0102030405060708090A0B0C0D0E", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0102030405060708090A0B0C0D0E",
       "ABCDEFGHIJKLMNOPQRSTUVWX"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    LoadBuiltInRows();
    AddDOSSignature(c.pattern, c.name);
    const int w = kBuiltInCount + 1;
    ASSERT_EQ(wDosSigs, w);
    EXPECT_EQ(StoredPattern(w), c.storedBytes);
    EXPECT_EQ(SigName[w], c.storedName);
    for (int m = SigLen[w]; m < kDosSigBytes; ++m) EXPECT_EQ(SigBytes[w][m], 0) << m;
    EXPECT_EQ(SigName[w + 1], "<!!!__BUG__!!!>");
    EXPECT_EQ(SigName[w + 2].str(), "!!!Internal_Bug:" + std::to_string(w + 2));
  }
}

// A slot that held a longer row (the table built a second time in one process) keeps no byte of
// it past the new row's pattern.
TEST_F(DosSignatureTable, AddClearsTheBytesALongerRowLeftInTheSlot) {
  AddDOSSignature("0102030405060708090A0B0C0D0E", "Long");
  wDosSigs = static_cast<std::uint16_t>(kBuiltInCount);
  AddDOSSignature("B44ECD21", "Short");
  const int w = kBuiltInCount + 1;
  EXPECT_EQ(StoredPattern(w), "B44ECD21");
  for (int m = SigLen[w]; m < kDosSigBytes; ++m) EXPECT_EQ(SigBytes[w][m], 0) << m;
}

TEST_F(DosSignatureTable, ResetWritesGuardNamesIntoEverySlotOnly) {
  const auto bytes = SigBytes;
  const auto lengths = SigLen;
  const auto firstRows = FirstRowByWord;
  ResetDOSSignatureNames();
  EXPECT_EQ(SigName[1], "!!!Internal_Bug:1");
  EXPECT_EQ(SigName[7], "!!!Internal_Bug:7");
  EXPECT_EQ(SigName[kBuiltInCount + 1], "!!!Internal_Bug:9");
  EXPECT_EQ(SigName[1000], "!!!Internal_Bug:1.000");
  EXPECT_EQ(SigName[5850], "!!!Internal_Bug:5.850");
  EXPECT_EQ(wDosSigs, kBuiltInCount);
  EXPECT_EQ(SigBytes, bytes);
  EXPECT_EQ(SigLen, lengths);
  EXPECT_EQ(FirstRowByWord, firstRows);
}

// --- The index ---

TEST_F(DosSignatureTable, IndexCoversFirstAndSecondWords) {
  // Words are little-endian: pattern bytes E8 00 form the word 0x00E8.
  EXPECT_TRUE(FirstWordSeen[0x00E8]);
  EXPECT_EQ(FirstRowByWord[0x00E8], 6);
  EXPECT_EQ(LastRowByWord[0x00E8], 6);
  EXPECT_FALSE(FirstWordSeen[0xE800]);
  EXPECT_EQ(FirstRowByWord[0x3200], 1);  // .Deadboot.A: 00 32
  EXPECT_EQ(FirstRowByWord[0x8100], 2);  // .Brain: 00 81
  EXPECT_TRUE(SecondWordSeen[0xCDE4]);   // .Deadboot.A: bytes 3-4 E4 CD
  EXPECT_TRUE(SecondWordSeen[0x0650]);   // Ninja.1421: bytes 3-4 50 06
  EXPECT_FALSE(SecondWordSeen[0x5006]);
  // A word that begins no row keeps an empty range.
  EXPECT_FALSE(FirstWordSeen[0x1234]);
  EXPECT_EQ(FirstRowByWord[0x1234], kBuiltInCount);
  EXPECT_EQ(LastRowByWord[0x1234], 1);

  // An extension row of an earlier first word widens that word's range over the rows between.
  AddRows({{"E800AABB", "Ext.E8"}});
  EXPECT_EQ(FirstRowByWord[0x00E8], 6);
  EXPECT_EQ(LastRowByWord[0x00E8], kBuiltInCount + 1);
  EXPECT_TRUE(SecondWordSeen[0xBBAA]);
  EXPECT_EQ(FirstRowByWord[0x1234], kBuiltInCount + 1);
}

// --- The scan: offsets and bounds ---

struct BoundsCase {
  const char* what;
  std::string_view pattern;
  int offset;
  int len;
  std::string_view expected;
};

TEST_F(DosSignatureTable, ScanTriesExactlyTheOffsetsOfItsLength) {
  const BoundsCase kCases[] = {
      {"13 bytes are not searched, though a 7-byte pattern fits", kSaigon, 0, 13, ""},
      {"14 bytes: first offset", kSaigon, 0, 14, "Boot.Saigon"},
      {"14 bytes: last offset 8", kSaigon, 8, 14, "Boot.Saigon"},
      {"14 bytes: offset 9 is not tried", kSaigon, 9, 14, ""},
      {"14 bytes: a 14-byte pattern at offset 8 is read to byte 21", kVienna, 8, 14,
       "DOS.Vienna.VHP.C"},
      {"length 0", kSaigon, 0, 0, ""},
      {"8,176: last offset 8,170", kVienna, 8170, 8176, "DOS.Vienna.VHP.C"},
      {"8,176: offset 8,171 is not tried", kVienna, 8171, 8176, ""},
      {"8,177: last offset 8,157", kVienna, 8157, 8177, "DOS.Vienna.VHP.C"},
      {"8,177: offset 8,158 is not tried", kVienna, 8158, 8177, ""},
      {"8,185: last offset 8,165", kSaigon, 8165, 8185, "Boot.Saigon"},
      {"8,185: offset 8,166 is not tried", kSaigon, 8166, 8185, ""},
      {"8,192: last offset 8,172", kVienna, 8172, 8192, "DOS.Vienna.VHP.C"},
      {"8,192: offset 8,173 is not tried", kVienna, 8173, 8192, ""},
      {"8,192: a 7-byte pattern at 8,173 lies wholly in the block but is not tried", kSaigon, 8173,
       8192, ""},
  };
  for (const BoundsCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ScanBuffer buf = ScanBlock(c.offset, c.pattern);
    EXPECT_EQ(Scan(buf, c.len), c.expected);
  }
}

TEST_F(DosSignatureTable, ScanReadsEightBytesPastItsLengthIntoTheFill) {
  // A 14-byte row whose last 8 bytes are the 0xFF fill.
  AddRows({{"010203040506FFFFFFFFFFFFFFFF", "Ext.Fill"}});
  const int len = 100;
  ScanBuffer buf = ScanBlock(len - 6, "010203040506");
  EXPECT_EQ(Scan(buf, len), "DOS.Ext.Fill");

  // Bytes left from an earlier read in place of the fill.
  ScanBuffer left = buf;
  PutHex(left, len, "0000000000000000");
  EXPECT_EQ(Scan(left, len), "");
  // The eighth byte past the length is still compared.
  ScanBuffer eighth = buf;
  PutHex(eighth, len + 7, "00");
  EXPECT_EQ(Scan(eighth, len), "");
  // Seven bytes before the end the pattern is not tried.
  ScanBuffer late = ScanBlock(len - 5, "010203040506");
  EXPECT_EQ(Scan(late, len), "");
}

// --- The scan: which row wins ---

TEST_F(DosSignatureTable, ScanReportsTheLowestOffset) {
  const struct {
    std::string_view first;
    std::string_view second;
    std::string_view expected;
  } kCases[] = {
      {kNinja, kTrivial, "DOS.Ninja.1421"},
      {kTrivial, kNinja, "DOS.Trivial"},
      {kSaigon, kBrain, "Boot.Saigon"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    ScanBuffer buf = ScanBlock(10, c.first);
    PutHex(buf, 50, c.second);
    EXPECT_EQ(Scan(buf, 8192), c.expected);
  }
}

TEST_F(DosSignatureTable, ScanReportsTheLowestRowAtOneOffset) {
  // The first 10 bytes of Vienna.VHP.C as an extension row, after the built-in row.
  AddRows({{"4FCD217302EBA28B4475", "Ext.Vienna10"}});
  ScanBuffer whole = ScanBlock(40, kVienna);
  EXPECT_EQ(Scan(whole, 8192), "DOS.Vienna.VHP.C");
  ScanBuffer part = ScanBlock(40, "4FCD217302EBA28B4475");
  EXPECT_EQ(Scan(part, 8192), "DOS.Ext.Vienna10");

  const struct {
    std::string_view firstAdded;
    std::string_view secondAdded;
    std::string_view expected;
  } kCases[] = {
      {"B44ECD21", "B44ECD2100", "DOS.Ext.Row9"},
      {"B44ECD2100", "B44ECD21", "DOS.Ext.Row9"},
  };
  for (const auto& c : kCases) {
    LoadBuiltInRows();
    AddRows({{std::string(c.firstAdded), "Ext.Row9"}, {std::string(c.secondAdded), "Ext.Row10"}});
    ScanBuffer buf = ScanBlock(0, "B44ECD2100");
    EXPECT_EQ(Scan(buf, 8192), c.expected) << c.firstAdded;
  }
}

TEST_F(DosSignatureTable, ScanSkipsRowsOfAnotherFirstWordInARange) {
  // Row 9 begins with E8 00 like row 6, so the range of E8 00 spans .Saigon (row 7), whose
  // bytes 3-7 the buffer holds after E8 00; the row's own first two bytes rule it out.
  AddRows({{"E8001234", "Ext.E8"}});
  ScanBuffer buf = ScanBlock(20, "E80013CD122D04");
  EXPECT_EQ(Scan(buf, 8192), "");
  PutHex(buf, 20, "E8001234");
  EXPECT_EQ(Scan(buf, 8192), "DOS.Ext.E8");
}

TEST_F(DosSignatureTable, ScanNeedsBothIndexWordsButNotFromOneRow) {
  // A row of 2 bytes compares only its first word, so the buffer's bytes 3-4 just have to be the
  // second word of some row: its own (00 00, as its pattern bytes 3-4 are 0) or another's.
  AddRows({{"AABB", "Ext.Short"}});
  const struct {
    std::string_view bytes;
    std::string_view expected;
  } kCases[] = {
      {"AABB0000", "DOS.Ext.Short"},
      {"AABB5006", "DOS.Ext.Short"},  // bytes 3-4 of Ninja.1421
      {"AABB13CD", "DOS.Ext.Short"},  // bytes 3-4 of .Saigon
      {"AABB1234", ""},
  };
  for (const auto& c : kCases) {
    ScanBuffer buf = ScanBlock(0, c.bytes);
    EXPECT_EQ(Scan(buf, 8192), c.expected) << c.bytes;
  }
}

TEST_F(DosSignatureTable, ScanPrefixesByTheNamesFirstCharacter) {
  const struct {
    std::string_view name;
    std::string_view expected;
  } kCases[] = {
      {"", "DOS."},
      {".", "Boot."},
      {".Ext.Boot", "Boot.Ext.Boot"},
      {"Ext.File.", "DOS.Ext.File."},
  };
  for (const auto& c : kCases) {
    LoadBuiltInRows();
    AddRows({{"B44ECD21", std::string(c.name)}});
    ScanBuffer buf = ScanBlock(0, "B44ECD21");
    EXPECT_EQ(Scan(buf, 8192), c.expected);
  }
}

TEST_F(DosSignatureTable, ScanReportsAFailureDuringTheSearchAndPassesItOn) {
  std::string console;
  ScanBuffer buf = ScanBlock(0, kVienna);
  Text result = "stale";
  ConsoleCaptureTo(&console);
  // Building the result "DOS.Vienna.VHP.C" (longer than the text's inline room) allocates.
  EXPECT_THROW(
      {
        alloc_failure::FailNextAllocation();
        DOSSignatureScan(result, buf, 8192);
      },
      std::bad_alloc);
  alloc_failure::Disarm();
  ConsoleCaptureTo(nullptr);
  EXPECT_EQ(console, "[!] Exception: DOSSignatureScan\n");
  EXPECT_EQ(result, "");
  // The same scan without the failure succeeds.
  DOSSignatureScan(result, buf, 8192);
  EXPECT_EQ(result, "DOS.Vienna.VHP.C");
}

// --- Ending the process ---

using DosSignatureTableDeathTest = dos_sig_test::TempDirTest;

TEST_F(DosSignatureTableDeathTest, TheRowAfterTheLastSlotEndsTheProgram) {
  for (int w = kBuiltInCount + 1; w <= MaxDosSigs - 1; ++w) {
    AddDOSSignature("0000", "Row." + std::to_string(w));
  }
  ASSERT_EQ(wDosSigs, 5849);
  EXPECT_EQ(SigName[5849], "Row.5849");
  EXPECT_EQ(SigName[5850], "<!!!__BUG__!!!>");
  EXPECT_EQ(OutputOfExit([] { AddDOSSignature("0001", "Row.5850"); }, 1),
            "--=[ WAY TOO MUCH DOS SIGNATURES! ]=------------------------\n"
            "5850: Row.5849\n");
}

TEST_F(DosSignatureTableDeathTest, APairThatIsNotHexadecimalEndsTheProgram) {
  const struct {
    std::string_view pattern;
    std::string_view name;
    std::string_view lastTwoLines;
  } kCases[] = {
      {"B44G", "Bad.A", "SIG=B44G  Name=Bad.A  Nr.: 9\nPos= 4, Err=3, Program terminated!\n"},
      {"B4G4", "Bad.B", "SIG=B4G4  Name=Bad.B  Nr.: 9\nPos= 4, Err=2, Program terminated!\n"},
      {"XB44", "Bad.C", "SIG=XB44  Name=Bad.C  Nr.: 9\nPos= 2, Err=2, Program terminated!\n"},
      {"B44ECD21 0", "", "SIG=B44ECD21 0  Name=  Nr.: 9\nPos= 10, Err=2, Program terminated!\n"},
      // The message shows the whole name, not the 24 characters the table would keep.
      {"B44ECD2\t", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
       "SIG=B44ECD2\t  Name=ABCDEFGHIJKLMNOPQRSTUVWXYZ  Nr.: 9\n"
       "Pos= 8, Err=3, Program terminated!\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(OutputOfExit([&c] { AddDOSSignature(c.pattern, c.name); }, 1),
              "--=[ DOS Signature Extension ]=------------------------\n"
              "ERROR: Wrong Signature in the file sorvane.ext/dse!\n" +
                  std::string(c.lastTwoLines));
  }
}

}  // namespace
