/*
 * Tests of ScanDosCode and DeltaCallSuffix on NOP windows with a CMP AH,4Bh; JZ hit at offset 100,
 * whose two hashes PutFirstHit sets. Scan runs the dispatcher, and WriteQxv writes sorvane.qxv
 * into the fixture's folder. The tests cover looking up generic "Type_Exec2a." keys, the
 * "+C0[....]" delta-call suffix, texts that need no lookup, rereading the file on every key, and
 * the program ending when the file is missing.
 */
#include "heuristics_dos/dos_code_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/code_fixture.h"
#include "support/hash_solver.h"
#include "support/signame_fixture.h"
#include "test_support.h"

namespace {

using codefixture::PutFirstHit;
using sigtest::SelfTestRecord;
using sigtest::SigFileTest;
using sigtest::WriteSigFile;
using testsupport::PutHex;

// Also the size the lookup gets, so a window of 600 bytes shows as "/600" in "Zulu.Exec/600".
constexpr std::uint16_t kLen = 600;
constexpr const char* kAhJz = "80fc4b74";  // CMP AH,4Bh; JZ

// A window whose resident chain gives "Type_Exec2a." + the pair (an unlisted CodeHash16).
ScanBuffer GenericBlock(std::uint16_t h16, std::uint16_t h8) {
  ScanBuffer buf = codefixture::NopBlock(kLen);
  PutFirstHit(buf, kAhJz, 100, h16, h8);
  return buf;
}

std::string Scan(const ScanBuffer& buf, bool reportGeneric, std::uint16_t len = kLen) {
  // Preset so that an empty expected result proves ScanDosCode replaces the text rather than
  // leaving it.
  Text result("stale");
  ScanDosCode(result, buf, len, reportGeneric);
  return result.str();
}

void WriteQxv(const std::string& dir, const std::vector<SigNameRecord>& records) {
  // Every file written here starts with the self-test record, ahead of the test's own records.
  std::vector<SigNameRecord> all = {SelfTestRecord()};
  all.insert(all.end(), records.begin(), records.end());
  WriteSigFile(dir, "sorvane.qxv", all);
}

using DosCodeDispatcher = SigFileTest;

TEST_F(DosCodeDispatcher, GenericKeysAreLookedUp) {
  WriteQxv(Dir(), {{"Type_Exec2a.1234-5678", "Exec.Resolved"},
                   {"Type_Exec2a.ab12-5678", "Lower.Case"},
                   {"Type_Exec2a.2222-3333", "Zulu.Exec"}});
  struct Case {
    std::uint16_t h16, h8;
    bool reportGeneric;
    const char* want;
  };
  const Case cases[] = {
      {0x1234, 0x5678, true, "Exec.Resolved"},
      {0x1234, 0x5678, false, "Exec.Resolved"},
      {0x1234, 0x5679, true, "Type_Exec2a.1234-5679"},
      {0x1234, 0x5679, false, ""},
      // Keys compare case-sensitively: the file's lower-case digits never match.
      {0xAB12, 0x5678, true, "Type_Exec2a.AB12-5678"},
      // The lookup gets the window's length as the size.
      {0x2222, 0x3333, false, "Zulu.Exec/600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Scan(GenericBlock(c.h16, c.h8), c.reportGeneric), c.want);
  }
  // Neither lookups nor the key texts print anything to the console.
  EXPECT_EQ(console_, "");
}

TEST_F(DosCodeDispatcher, DeltaCallCompletesTheKey) {
  WriteQxv(Dir(), {{"Type_Exec2a.1234-5678", "Without.Call"},
                   {"Type_Exec2a.1234-5678+C0[1234]", "With.Call"}});
  // CALL $+3; POP SI; SUB SI,... : the bytes 7 to 10 from the call give 1234.
  ScanBuffer buf = GenericBlock(0x1234, 0x5678);
  // The call sits at 300 and its hashed bytes start 7 bytes on, at 307, which the next line
  // checks.
  PutHex(buf, 300, "e80000 5e 81ee0301 02030490");
  ASSERT_EQ(ByteAt(buf, 307), 0x01);
  EXPECT_EQ(Scan(buf, false), "With.Call");
  ScanBuffer other = GenericBlock(0x1234, 0x5678);
  // Only the last hashed byte changes (04 to 05), so the key ends in [1235]. No record has that
  // key, so reportGeneric shows it raw.
  PutHex(other, 300, "e80000 5e 81ee0301 02030590");
  EXPECT_EQ(Scan(other, true), "Type_Exec2a.1234-5678+C0[1235]");
  // Without the call the key has no suffix and matches the shorter record.
  EXPECT_EQ(Scan(GenericBlock(0x1234, 0x5678), true), "Without.Call");
}

TEST_F(DosCodeDispatcher, TextsWithoutGenericKeysNeedNoLookup) {
  // No qxv file exists here: a lookup would end the test program.
  struct Case {
    std::uint16_t h16, h8;
    const char* want;
  };
  const Case cases[] = {
      {0x4BFE, 0x8C99, "Cascade"},
      {0x0CEC, 0x65C0, "[opendos]"},
      {0x18EC, 0x65C0, "[empty]"},
      {0xFE5E, 0x0ABC, "Amazon?.[0ABC]"},
  };
  for (const Case& c : cases) {
    for (const bool reportGeneric : {true, false}) {
      EXPECT_EQ(Scan(GenericBlock(c.h16, c.h8), reportGeneric), c.want);
    }
  }
  const ScanBuffer zeros =
      testsupport::ScanBlock(0, "80fc4b74 000000000000000000000000000000000000000000000000");
  // Zeros behind the hit give a text of just "[", with no generic key and so no lookup.
  EXPECT_EQ(Scan(zeros, true, 64), "[");
  EXPECT_EQ(Scan(codefixture::NopBlock(kLen), true), "");
  // Windows without the hit give an empty text, including the all-zero block.
  EXPECT_EQ(Scan(testsupport::ScanBlock(), true, 8192), "");
  const ScanBuffer allZero{};
  EXPECT_EQ(Scan(allZero, true, 8192), "");
  // Short windows give nothing.
  for (const std::uint16_t len : {0, 7, 27}) EXPECT_EQ(Scan(zeros, true, len), "") << len;
}

TEST_F(DosCodeDispatcher, EveryGenericKeyReadsTheFileAgain) {
  const ScanBuffer buf = GenericBlock(0x1234, 0x5678);
  WriteQxv(Dir(), {{"Type_Exec2a.1234-5678", "First.Name"}});
  // The second write changes the result with no reload step, so the file is read for each key.
  EXPECT_EQ(Scan(buf, true), "First.Name");
  WriteQxv(Dir(), {{"Type_Exec2a.1234-5678", "Second.Name"}});
  EXPECT_EQ(Scan(buf, true), "Second.Name");
}

using DosCodeDispatcherDeathTest = SigFileTest;

TEST_F(DosCodeDispatcherDeathTest, GenericKeyWithoutTheFileEndsTheProgram) {
  const ScanBuffer buf = GenericBlock(0x1234, 0x5678);
  // The lambda must end the process with exit status 9, and its output must name the missing file.
  const std::string out = testsupport::OutputOfExit([&] { Scan(buf, false); }, 9);
  EXPECT_NE(out.find("Signature file sorvane.qxv not found!"), std::string::npos) << out;
}

TEST(DeltaCallSuffix, SearchWindowEndsEighteenBytesBeforeTheEnd) {
  struct Case {
    int at;  // offset of E8 00 00
    std::uint16_t len;
    const char* want;
  };
  // A call at offset 0 needs a length of 18. With length 100 the last offset found is 82 (100 -
  // 18), and 83 is missed.
  const Case cases[] = {
      {0, 18, "+C0[1234]"},
      {1, 18, ""},
      {0, 17, ""},
      {0, 16, ""},
      {0, 0, ""},
      {82, 100, "+C0[1234]"},
      {83, 100, ""},
      {0, 8192, "+C0[1234]"},
      {8100, 8192, "+C0[1234]"},
  };
  for (const Case& c : cases) {
    ScanBuffer buf = testsupport::ScanBlock();
    PutHex(buf, c.at, "e80000 5e 81ee03 01020304");
    EXPECT_EQ(DeltaCallSuffix(buf, c.len).str(), c.want) << c.at << " " << c.len;
  }
}

TEST(DeltaCallSuffix, FirstCallCountsAndItsBytesAreHashed) {
  ScanBuffer buf = codefixture::NopBlock(200);
  PutHex(buf, 40, "e80000");
  hashsolver::PutCodeHash4(buf, 47, 0xC0DE);
  PutHex(buf, 120, "e80000");
  hashsolver::PutCodeHash4(buf, 127, 0xBEEF);
  // Only the first call, at 40, counts: its bytes at 47 give C0DE, and the later hash BEEF is
  // ignored.
  EXPECT_EQ(DeltaCallSuffix(buf, 200).str(), "+C0[C0DE]");
  // A call with another displacement is no delta call.
  ScanBuffer near = codefixture::NopBlock(200);
  PutHex(near, 40, "e80100 00000000 01020304");
  // E8 01 00 has displacement 1, so it gives no suffix even with bytes behind it.
  EXPECT_EQ(DeltaCallSuffix(near, 200).str(), "");
}

}  // namespace
