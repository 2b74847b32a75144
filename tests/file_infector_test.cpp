#include "heuristics_dos/file_infector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/constant.h"
#include "support/hash_solver.h"
#include "test_support.h"

namespace {

using testsupport::PutHex;
using testsupport::ScanBlock;

Text Detect(const ScanBuffer& buf, std::uint16_t len, bool reportGeneric = true) {
  Text r = "stale";
  DetectFileInfector(r, buf, len, reportGeneric);
  return r;
}

// CodeHash8 of the 8 bytes at `at` := want, where only the last three bytes and the low bits of
// the first two may change (the bytes between them hold an anchor).
void PutHash8AroundAnchor(ScanBuffer& buf, std::int64_t at, std::uint16_t want) {
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 16; ++b) {
      SetByteAt(buf, at, static_cast<std::uint8_t>(a));
      SetByteAt(buf, at + 1, static_cast<std::uint8_t>(b));
      try {
        hashsolver::PutCodeHash8(buf, at, want, 3);
        return;
      } catch (const std::logic_error&) {
      }
    }
  }
  FAIL() << "no bytes for " << want;
}

// Find first at 10, open at 40, close at 50, write at 55; H16 over 17..32 := h16. A call of
// displacement 0 at `deltaAt` when it is 0 or more.
ScanBuffer FindFirst(std::uint16_t h16, int deltaAt = -1) {
  ScanBuffer buf = ScanBlock();
  for (int i = 0; i < 200; ++i) SetByteAt(buf, i, 0x90);
  PutHex(buf, 10, "B44E");
  hashsolver::PutCodeHash16(buf, 17, h16);
  PutHex(buf, 40, "B8023D");
  PutHex(buf, 50, "B43E");
  PutHex(buf, 55, "B440");
  if (deltaAt >= 0) PutHex(buf, deltaAt, "E80000");
  return buf;
}

// The same chain with a MOV CX,3 at 70 whose CodeHash8 (from offset 68) is h8.
ScanBuffer FindFirstMovCx3(std::uint16_t h8) {
  ScanBuffer buf = FindFirst(0x1111);
  PutHex(buf, 70, "B90300");
  PutHash8AroundAnchor(buf, 68, h8);
  return buf;
}

// Find first at 70, split open at 100, close and write behind it; H16 over 77..92.
ScanBuffer SplitOpen(std::uint16_t h16, int deltaAt = -1, const char* open = "B43DB002") {
  ScanBuffer buf = ScanBlock();
  for (int i = 0; i < 200; ++i) SetByteAt(buf, i, 0x90);
  PutHex(buf, 70, "B44E");
  hashsolver::PutCodeHash16(buf, 77, h16);
  PutHex(buf, 100, open);
  PutHex(buf, 110, "B43E");
  PutHex(buf, 115, "B440");
  if (deltaAt >= 0) PutHex(buf, deltaAt, "E80000");
  return buf;
}

// CALL 0 at `at`, POP SI, SUB SI,imm; the next instruction at at + 8; H16 over at+5..at+20
// (the bytes from at + 12 on are chosen for the hash).
ScanBuffer DeltaOffset(std::uint16_t h16, int at = 20, const char* next = "90909090") {
  ScanBuffer buf = ScanBlock();
  for (int i = 0; i < 300; ++i) SetByteAt(buf, i, 0x90);
  PutHex(buf, at, "E800005E81EE0301");
  PutHex(buf, at + 8, next);
  hashsolver::PutCodeHash16(buf, at + 5, h16, 9);
  return buf;
}

// Set DTA at 10, set file date at 60; H16 over 23..38.
ScanBuffer Dta(std::uint16_t h16) {
  ScanBuffer buf = ScanBlock();
  for (int i = 0; i < 200; ++i) SetByteAt(buf, i, 0x90);
  PutHex(buf, 10, "B41ABA8000CD21");
  hashsolver::PutCodeHash16(buf, 23, h16);
  PutHex(buf, 60, "B80157");
  return buf;
}

// Set DTA at 5 (H16 over the 16 bytes behind it), set file date at 60, close at 70.
ScanBuffer FileDate(std::uint16_t h16) {
  ScanBuffer buf = ScanBlock();
  for (int i = 0; i < 200; ++i) SetByteAt(buf, i, 0x90);
  PutHex(buf, 5, "B41A");
  hashsolver::PutCodeHash16(buf, 7, h16);
  PutHex(buf, 60, "B80157");
  PutHex(buf, 70, "B43ECD21");
  return buf;
}

// MOV AX,1220h at 10, MOV AX,1216h at 32, MOV BL,ES:[DI] at 36; H16 over 15..30.
ScanBuffer FileTable(std::uint16_t h16) {
  ScanBuffer buf = ScanBlock();
  for (int i = 0; i < 200; ++i) SetByteAt(buf, i, 0x90);
  PutHex(buf, 10, "B82012");
  hashsolver::PutCodeHash16(buf, 15, h16);
  PutHex(buf, 32, "B81612");
  PutHex(buf, 36, "268A1D");
  return buf;
}

// A byte then a word written at 100h (first at `at`); H8 over at+6..at+13.
ScanBuffer ByteWord(std::uint16_t h8, int at = 10) {
  ScanBuffer buf = ScanBlock();
  for (int i = 0; i < 200; ++i) SetByteAt(buf, i, 0x90);
  PutHex(buf, at, "C6060001E9");
  hashsolver::PutCodeHash8(buf, at + 6, h8);
  PutHex(buf, at + 14, "C7060101");
  return buf;
}

// A word then a byte written at 100h; H8 over 16..23.
ScanBuffer WordByte(std::uint16_t h8) {
  ScanBuffer buf = ScanBlock();
  for (int i = 0; i < 200; ++i) SetByteAt(buf, i, 0x90);
  PutHex(buf, 10, "C7060001E9");
  hashsolver::PutCodeHash8(buf, 16, h8);
  PutHex(buf, 24, "C6060201");
  return buf;
}

struct Row {
  const char* what;
  ScanBuffer buf;
  std::string expected;
};

TEST(FileInfector, TableRowsOfEveryStage) {
  const std::vector<Row> rows = {
      {"FReloc1 026A", FindFirst(0x026A, 0), "_189(?)"},
      {"FReloc1 8F1F", FindFirst(0x8F1F, 62), "CivilWar"},
      {"FReloc1 F3BA", FindFirst(0xF3BA, 3), "Quartz I_5"},
      {"File1a 0409", FindFirstMovCx3(0x0409), "SMEG:Trivial"},
      {"File1a F4C9", FindFirstMovCx3(0xF4C9), "Vengence"},
      {"File1b 0182", FindFirst(0x0182), "ARCV (250a)"},
      {"File1b FB9A", FindFirst(0xFB9A), "Nazgul"},
      {"File1b 1E61", FindFirst(0x1E61), "File1b.1E61"},
      {"File1b FBE6", FindFirst(0xFBE6), "MMIR.Uniq"},
      {"FileK2 00CC", SplitOpen(0x00CC), "Deicide"},
      {"FileK2 FFE0", SplitOpen(0xFFE0, -1, "B002B43D"), "Deicide_II"},
      {"FileK2 79D7", SplitOpen(0x79D7), "Crew 2480"},
      {"stage 3 8E2D", DeltaOffset(0x8E2D), "[etfsboot.win10]"},
      {"stage 3 BBCA", DeltaOffset(0xBBCA), "IVP.April"},
      {"stage 3 F4DD", DeltaOffset(0xF4DD), "AOS"},
      {"DTA 2FB8", Dta(0x2FB8), "PS-MPC.Tiny"},
      {"DTA DFB8", Dta(0xDFB8), "HtTM.Tiny"},
      {"FamDumb 095C", FileDate(0x095C), "Vienna"},
      {"FamDumb A934", FileDate(0xA934), "TPE:ScanSlip"},
      {"Int2Fh 0EBE", FileTable(0x0EBE), "[nt]"},
      {"Int2Fh E1CC", FileTable(0xE1CC), "Headache.624"},
      {"DropperK1 083B", ByteWord(0x083B), "Horns"},
      {"DropperK1 A6D7", ByteWord(0xA6D7), "Neuroquila.N8fall.B"},
      {"DropperK2 052E", WordByte(0x052E), "PHX"},
      {"DropperK2 FE5A", WordByte(0xFE5A), "PCBB"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Detect(row.buf, 150), row.expected) << row.what;
    EXPECT_EQ(Detect(row.buf, 150, false), row.expected) << row.what << ", no generic names";
  }
}

TEST(FileInfector, UnlistedFingerprintsGiveTheStageTagOnlyWithGenericNames) {
  const std::vector<Row> rows = {
      {"FReloc1", FindFirst(0x1234, 0), "Type_FReloc1.1234"},
      {"File1a", FindFirstMovCx3(0x0ABC), "Type_File1a.0ABC"},
      {"File1b", FindFirst(0xBEEF), "Type_File1b.BEEF"},
      {"FReloc2", SplitOpen(0x00FF, 10), "Type_FReloc2.00FF"},
      {"FileK2", SplitOpen(0x4321), "Type_FileK2.4321"},
      {"File03", DeltaOffset(0x1234), "Type_File03.1234"},
      {"DTA", Dta(0x0001), "Type_DTA.0001"},
      {"FamDumb", FileDate(0xABCD), "Type_FamDumb.ABCD"},
      {"Int2Fh", FileTable(0x7777), "Type_Int2Fh.7777"},
      {"DropperK1", ByteWord(0x2222), "Type_DropperK1.2222"},
      {"DropperK2", WordByte(0x3333), "Type_DropperK2.3333"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Detect(row.buf, 150), row.expected) << row.what;
    EXPECT_EQ(Detect(row.buf, 150, false), "") << row.what;
  }
}

TEST(FileInfector, AMatchedStageEndsTheCheckEvenWithoutAResult) {
  // Each buffer also holds a DTA chain that would name it.
  auto withDta = [](ScanBuffer buf) {
    PutHex(buf, 150, "B41ABA8000CD21");
    hashsolver::PutCodeHash16(buf, 163, 0x2FB8);
    PutHex(buf, 185, "B80157");
    return buf;
  };
  EXPECT_EQ(Detect(withDta(ScanBlock(0, "90")), 250), "PS-MPC.Tiny") << "the DTA chain alone";
  EXPECT_EQ(Detect(withDta(FindFirst(0xBEEF)), 250, false), "") << "unlisted, no generic names";
  EXPECT_EQ(Detect(withDta(SplitOpen(0x6654)), 250), "") << "FileK2 ignore row";
  EXPECT_EQ(Detect(withDta(SplitOpen(0x0000, 62)), 250), "") << "FReloc2 of fingerprint 0";

  ScanBuffer famDumb = FileDate(0x3CCD);
  PutHex(famDumb, 120, "B82012");
  hashsolver::PutCodeHash16(famDumb, 125, 0x0EBE);
  PutHex(famDumb, 142, "B81612268A1D");
  EXPECT_EQ(Detect(famDumb, 200), "") << "FamDumb ignore row before an Int2Fh chain";
}

TEST(FileInfector, DeltaCallNearTheStartIsSeenUpToOffset62) {
  EXPECT_EQ(Detect(SplitOpen(0x0000, 62), 150), "");
  EXPECT_EQ(Detect(SplitOpen(0x0000, 63), 150), "Type_FileK2.0000");
  EXPECT_EQ(Detect(FindFirst(0x8EFF, 62), 150), "CivilWar");
  EXPECT_EQ(Detect(FindFirst(0x8EFF, 63), 150), "Type_File1b.8EFF");
}

TEST(FileInfector, MovCx3CountsUpToOffset135) {
  ScanBuffer last = FindFirst(0x0182);
  PutHex(last, 135, "B90300");
  PutHash8AroundAnchor(last, 133, 0xD305);
  EXPECT_EQ(Detect(last, 150), "Quartz_I5");
  ScanBuffer behind = FindFirst(0x0182);
  PutHex(behind, 136, "B90300");
  EXPECT_EQ(Detect(behind, 150), "ARCV (250a)");
}

TEST(FileInfector, DeltaOffsetCallIsSeenUpToOffset94) {
  EXPECT_EQ(Detect(DeltaOffset(0xFB20, 94), 200), "Spanska");
  EXPECT_EQ(Detect(DeltaOffset(0xFB20, 95), 200), "");
}

TEST(FileInfector, DeltaOffsetShapesBehindTheSub) {
  struct Case {
    const char* next;
    const char* expected;
  };
  const Case cases[] = {
      {"E83412", "Type_FileE9.1234"},     {"B9CDAB", "Type_FileB9.ABCD"},
      {"8D8E3412", "Type_File8D.1234"},   {"8D863412", "Type_File8D.1234"},
      {"8DB60201", "Type_File8DB6.0102"}, {"8D763412", "Type_File03.1234"},
      {"8D9E3412", "Type_File03.1234"},
  };
  for (const Case& c : cases) {
    const ScanBuffer buf = DeltaOffset(0x1234, 20, c.next);
    EXPECT_EQ(Detect(buf, 200), c.expected) << c.next;
    EXPECT_EQ(Detect(buf, 200, false), "") << c.next;
  }
  // SUB BP instead of SUB SI.
  ScanBuffer bp = DeltaOffset(0x1234, 20, "E83412");
  PutHex(bp, 25, "ED");
  hashsolver::PutCodeHash16(bp, 25, 0x1234, 9);
  EXPECT_EQ(Detect(bp, 200), "Type_FileE9.1234");
}

TEST(FileInfector, DecryptionLoopInTheLast81BytesGivesIvp) {
  struct Case {
    std::uint16_t len;
    int at;
    const char* loop;
    const char* expected;
  };
  const Case cases[] = {
      {200, 119, "882743E2", "IVP"},
      {200, 197, "302446E2", "IVP"},
      {200, 118, "882743E2", "Type_FileE9.1234"},
      {200, 198, "882743E2", "Type_FileE9.1234"},
      // Short scans: the window starts at offset 0 and still ends at Len - 3.
      {70, 67, "882743E2", "IVP"},
      {70, 68, "302446E2", "Type_FileE9.1234"},
      {65, 40, "882743E2", "IVP"},
      {64, 40, "882743E2", "Type_FileE9.1234"},
  };
  for (const Case& c : cases) {
    ScanBuffer buf = DeltaOffset(0x1234, 0, "E83412");
    PutHex(buf, c.at, c.loop);
    EXPECT_EQ(Detect(buf, c.len), c.expected) << c.len << " " << c.at;
    if (std::string(c.expected) == "IVP") {
      EXPECT_EQ(Detect(buf, c.len, false), "IVP") << "also without generic names";
    }
  }
}

TEST(FileInfector, DropperSecondAnchorWindows) {
  // A byte at 100h, then a word: the second search starts right behind the first anchor.
  ScanBuffer buf = ScanBlock();
  for (int i = 0; i < 100; ++i) SetByteAt(buf, i, 0x90);
  PutHex(buf, 10, "C6060001C7060101");
  EXPECT_EQ(Detect(buf, 100), "Type_DropperK1." + HexStr(CodeHash8(buf, 16), 4).str());
  ScanBuffer far = ByteWord(0x083B);
  PutHex(far, 24, "9090909090C7060101");  // moved to offset 29: outside the 16-byte window
  EXPECT_EQ(Detect(far, 100), "");
  // A word at 100h, then a byte: the second search starts one byte behind the first anchor.
  ScanBuffer adjacent = ScanBlock();
  for (int i = 0; i < 100; ++i) SetByteAt(adjacent, i, 0x90);
  PutHex(adjacent, 10, "C7060001C6060201");
  EXPECT_EQ(Detect(adjacent, 100), "");
  PutHex(adjacent, 10, "C706000190C6060201");
  EXPECT_EQ(Detect(adjacent, 100), "Type_DropperK2." + HexStr(CodeHash8(adjacent, 16), 4).str());
}

TEST(FileInfector, KnownDecryptorTailClearsTheWordByteDropper) {
  ScanBuffer buf = WordByte(0xFB5C);
  EXPECT_EQ(Detect(buf, 150), "PCBB");
  PutHex(buf, 120, "FEC047E2F861C706");
  EXPECT_EQ(Detect(buf, 150), "");
  EXPECT_EQ(Detect(buf, 120), "PCBB") << "behind the scan";
}

TEST(FileInfector, LengthBelow8GivesNothing) {
  ScanBuffer buf = ByteWord(0x083B, 0);
  EXPECT_EQ(Detect(buf, 7), "");
  EXPECT_EQ(Detect(buf, 8), "Horns") << "anchors run on into the buffer behind the scan";
}

TEST(FileInfector, FirstAnchorIsSearchedOverTheWholeScan) {
  ScanBuffer buf = ScanBlock();
  for (int i = 0; i < 8192; ++i) SetByteAt(buf, i, 0x90);
  PutHex(buf, 8000, "B41ABA8000CD21");
  hashsolver::PutCodeHash16(buf, 8013, 0x404E);
  PutHex(buf, 8050, "B80157");
  EXPECT_EQ(Detect(buf, 8192), "PS-MPC");
  EXPECT_EQ(Detect(buf, 8000), "");
}

}  // namespace
