/*
 * Tests FindDosEntryPoint, which takes a ScanBuffer holding a file's first bytes, returns an entry
 * offset and sets the global EntryFound. Each case lays hex pieces over a block built by Header.
 * ExpectEntry runs the locator twice, with EntryFound preset true and then false, and checks both
 * the returned value and the flag. The rows fall into four tables (data formats, MZ and
 * device-driver headers, COM entry stubs, opening pass), each instantiated as a parameterized
 * suite with names from CaseName. Two plain tests cover every S36 opener and check that the
 * caller's block is left as it was.
 */
#include "core/entry_point.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_program.h"
#include "test_support.h"

namespace {

// Bytes of the file written at a file offset.
struct Piece {
  // Offset into the block where the first hex byte lands; the tables use offsets from 0 to 32, all
  // inside the first 64 bytes.
  std::int64_t at;
  // Two-digit hex pairs separated by blanks, written from `at` upward by testsupport::PutHex; as a
  // string_view it refers to the tables' string literals, which live for the whole run.
  std::string_view hex;
};

// The block as the scanner hands it over after the header read: filled with 0xFF, then the file's
// first 64 bytes at offset 0. The file is 64 bytes or longer and holds 00 wherever the case
// writes nothing, unless `shortFile`: then the file is only the bytes written and the fill shows
// behind them.
ScanBuffer Header(const std::vector<Piece>& pieces, bool shortFile = false) {
  ScanBuffer h;
  // Filling the whole block first makes every read past the header see 0xFF. "S8 operand past the
  // header reads fill" therefore expects FFEF0h, which is the fill word FFFFh × 16 − 100h.
  FillScanBuffer(h);
  // Short files skip the zeroing, so every byte they do not write stays 0xFF. "file of four FF
  // bytes" then reads FFFFh after its four bytes and gives FFFFh, where "four FF bytes then zeros"
  // gives 0.
  if (!shortFile) {
    // Zeroing offsets 0 to 63 gives every unwritten MZ field the value 0, which is why "MZ header
    // of zeros is found at 0".
    for (std::int64_t i = 0; i < 64; ++i) SetByteAt(h, i, 0x00);
  }
  for (const Piece& piece : pieces) testsupport::PutHex(h, piece.at, piece.hex);
  return h;
}

// One row of a table: the bytes to lay over the header, the value FindDosEntryPoint must return
// and the EntryFound it must leave.
struct EntryCase {
  // Printed in failure output by PrintTo and turned into the test name by CaseName.
  const char* name;
  std::vector<Piece> bytes;
  // Expected return. -1 marks the data formats, and 0 with found false marks no entry. Targets
  // below the load address come out negative, e.g. -240 for 10h − 100h.
  std::int32_t entry;
  // Expected flag after the call. It can be false beside a nonzero entry, as in the short-jump
  // rows of the opening pass ("nop cld then jmp short" gives 4 + 10h = 20).
  bool found;
  // Defaults to false, so only the rows that build a short file set it.
  bool shortFile = false;
};

// Google Test finds this overload by argument-dependent lookup in this namespace to print a
// parameter. Printing only the name keeps the byte pieces out of failure messages.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

// Runs the locator with EntryFound left true and left false by a previous file: the flag must not
// depend on it.
void ExpectEntry(const EntryCase& c) {
  // Both presets are tried, so a locator that only ever sets the flag, or only ever clears it,
  // fails one of the two passes.
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "EntryFound true before the call" : "EntryFound false before the call");
    // EntryFound is a global shared by every case, so it is set explicitly before each call rather
    // than left over from the previous row.
    EntryFound = before;
    // Header builds a fresh block for each pass, so neither pass sees anything the other did to
    // its input.
    EXPECT_EQ(FindDosEntryPoint(Header(c.bytes, c.shortFile)), c.entry);
    EXPECT_EQ(EntryFound, c.found);
  }
}

// A fixture with no state of its own; it only binds EntryCase as the parameter type for the TEST_P
// and the four instantiations.
class EntryPointTest : public testing::TestWithParam<EntryCase> {};

// Runs once for each row of each instantiated table.
TEST_P(EntryPointTest, GivesEntryAndFlag) { ExpectEntry(GetParam()); }

// Builds each row's test name from its index in the table, an underscore, then the name with every
// character that is not a letter or digit replaced by '_'. For example, row 5 of the data table
// becomes "5_RIFF_WAVE_is_scanned". The index keeps names distinct even where two names reduce to
// the same text.
std::string CaseName(const testing::TestParamInfo<EntryCase>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (char c : std::string_view(info.param.name)) {
    // The cast keeps std::isalnum from receiving a negative char value, which is undefined
    // behaviour.
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

// ---- Data formats: -1, never found
// ---------------------------------------------------------------
const EntryCase kDataCases[] = {
    {"D1 mark", {{0, "02 00 0C 00 DC 53 00 00"}}, -1, false},
    {"D1 mark with its last byte changed", {{0, "02 00 0C 00 DC 53 00 01"}}, 0, false},
    {"D2 mark", {{0, "DA 7A BA BE 00 02 00 18"}}, -1, false},
    {"D3 PNG", {{0, "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52"}}, -1, false},
    {"D4 RIFF WEBP", {{0, "52 49 46 46 24 08 00 00 57 45 42 50"}}, -1, false},
    {"RIFF WAVE is scanned", {{0, "52 49 46 46 24 08 00 00 57 41 56 45"}}, 0, false},
    {"D5 DEX 035", {{0, "64 65 78 0A 30 33 35 00"}}, -1, false},
    {"D5 DEX 036", {{0, "64 65 78 0A 30 33 36 00"}}, -1, false},
    {"D5 DEX 037", {{0, "64 65 78 0A 30 33 37 00"}}, -1, false},
    {"D5 DEX 038", {{0, "64 65 78 0A 30 33 38 00"}}, -1, false},
    {"DEX 039 is scanned", {{0, "64 65 78 0A 30 33 39 00"}}, 0, false},
    {"DEX 034 is scanned", {{0, "64 65 78 0A 30 33 34 00"}}, 0, false},
    {"DEX 035 without its zero byte is scanned", {{0, "64 65 78 0A 30 33 35 01"}}, 0, false},
    {"D6 JPEG JFIF", {{0, "FF D8 FF E0 00 10 4A 46 49 46 00 01"}}, -1, false},
    {"JPEG with an Exif segment is scanned",
     {{0, "FF D8 FF E1 00 10 45 78 69 66 00 00"}},
     0,
     false},
    // GIF: "GIF8", "7a" or "9a" at 4-5, logical-screen width 300 at 6-7.
    {"GIF89a 300 wide", {{0, "47 49 46 38 39 61 2C 01 C8 00"}}, -1, false},
    {"GIF87a 300 wide", {{0, "47 49 46 38 37 61 2C 01 2C 01"}}, -1, false},
    {"GIF89a 301 wide and 300 high is scanned", {{0, "47 49 46 38 39 61 2D 01 2C 01"}}, 0, false},
    {"GIF88a is scanned", {{0, "47 49 46 38 38 61 2C 01 C8 00"}}, 0, false},
    {"GIF89b is scanned", {{0, "47 49 46 38 39 62 2C 01 C8 00"}}, 0, false},
};
// Each row becomes DataRules/EntryPointTest.GivesEntryAndFlag/<name>. The marks are paired with
// near misses that are scanned and return 0, such as DEX versions 034 and 039 beside 035 to 038.
INSTANTIATE_TEST_SUITE_P(DataRules, EntryPointTest, testing::ValuesIn(kDataCases), CaseName);

// ---- MZ and device-driver headers
// ----------------------------------------------------------------
const EntryCase kHeaderCases[] = {
    // header size w(8), initial IP w(20), initial CS w(22)
    {"MZ header 20h paragraphs CS 0 IP 100h",
     {{0, "4D 5A"}, {8, "20 00"}, {20, "00 01 00 00"}},
     0x300,
     true},
    {"ZM header", {{0, "5A 4D"}, {8, "20 00"}, {20, "00 01 00 00"}}, 0x300, true},
    {"MM is no header", {{0, "4D 4D"}, {8, "20 00"}, {20, "00 01 00 00"}}, 0, false},
    {"ZZ is no header", {{0, "5A 5A"}, {8, "20 00"}, {20, "00 01 00 00"}}, 0, false},
    {"MZ CS FFF0 wraps within 1 MB",
     {{0, "4D 5A"}, {8, "20 00"}, {20, "00 00 F0 FF"}},
     0x100,
     true},
    {"MZ all fields FFFF", {{0, "4D 5A"}, {8, "FF FF"}, {20, "FF FF FF FF"}}, 0xFFDF, true},
    {"MZ header of zeros is found at 0", {{0, "4D 5A"}}, 0, true},
    {"device driver interrupt routine later", {{0, "FF FF FF FF 00 80 20 01 80 01"}}, 0x180, true},
    {"device driver strategy routine later", {{0, "FF FF FF FF 00 80 00 02 80 01"}}, 0x200, true},
    {"device driver both routines equal", {{0, "FF FF FF FF 00 80 50 01 50 01"}}, 0x150, true},
    {"four FF bytes then zeros", {{0, "FF FF FF FF"}}, 0, true},
    {"file of four FF bytes", {{0, "FF FF FF FF"}}, 0xFFFF, true, true},
    {"FFFF:FFFE is no device driver", {{0, "FF FF FE FF 00 80 20 01 80 01"}}, 0, false},
    {"file of 64 zero bytes", {}, 0, false},
    {"file of three nops", {{0, "90 90 90"}}, 0, false, true},
};
// The MZ rows fit header paragraphs × 16 plus CS × 16 plus IP, taken modulo 1 MB. So 20h × 16 +
// 100h = 300h, and with all fields FFFFh, FFFF0h + FFFF0h + FFFFh = 20FFDFh wraps to FFDFh. The
// device-driver rows give the larger of the words at offsets 6 and 8.
INSTANTIATE_TEST_SUITE_P(HeaderRules, EntryPointTest, testing::ValuesIn(kHeaderCases), CaseName);

// ---- COM entry stubs ----------------------------------------------------------------------------
const EntryCase kStubCases[] = {
    {"S1 mov bx push bx pop si call si", {{0, "BB 34 12 53 5E FF D6"}}, 0x1134, true},
    {"S1 mov ax push ax pop di call di", {{0, "B8 34 12 50 5F FF D7"}}, 0x1134, true},
    {"S1 push of another register", {{0, "BB 34 12 52 5E FF D6"}}, 0, false},
    {"S1 call of another register", {{0, "BB 34 12 53 5E FF D5"}}, 0, false},
    {"S2", {{0, "8C C8 05 23 01 BA 45 00 50 52 CB"}}, 0x1175, true},
    {"S2 below the load address", {{0, "8C C8 05 00 00 BA 10 00 50 52 CB"}}, -240, true},
    {"S3 mov ax push ax", {{0, "8C C8 05 00 02 50 B8 10 00 50 CB"}}, 0x1F10, true},
    {"S3 mov bx push bx", {{0, "8C C8 05 00 02 50 BB 10 00 53 CB"}}, 0x1F10, true},
    {"S3 mov ax push bx", {{0, "8C C8 05 00 02 50 B8 10 00 53 CB"}}, 0, false},
    {"S4", {{0, "0E 58 05 00 01 50 33 C0 50 CB"}}, 0xF00, true},
    {"S5", {{0, "8C D8 05 50 00 50 33 C0 50 CB"}}, 0x400, true},
    {"S6", {{0, "0E 58 05 10 00 BB 80 01 50 53 CB"}}, 0x180, true},
    {"S6 offset below 100h wraps", {{0, "0E 58 05 10 00 BB 50 00 50 53 CB"}}, 0x10050, true},
    {"S7", {{0, "8C C8 BB 11 22 50 B8 33 44 05 78 56 50 CB"}}, 0x5678, true},
    {"S8 operand in the header",
     {{0, "8C D8 03 06 20 01 50 33 C0 50 CB"}, {32, "00 03"}},
     0x2F00,
     true},
    {"S8 operand at offset 1", {{0, "8C D8 03 06 01 01 50 33 C0 50 CB"}}, 0x3D80 - 0x100, true},
    {"S8 operand past the header reads fill",
     {{0, "8C D8 03 06 00 02 50 33 C0 50 CB"}},
     0xFFEF0,
     true},
    {"S8 operand past the block reads fill",
     {{0, "8C D8 03 06 FF FF 50 33 C0 50 CB"}},
     0xFFEF0,
     true},
    {"S8 operand 100h fails", {{0, "8C D8 03 06 00 01 50 33 C0 50 CB"}}, 0, false},
    {"S8 operand below 100h fails", {{0, "8C D8 03 06 50 00 50 33 C0 50 CB"}}, 0, false},
    {"S9", {{0, "8C D8 05 00 02 50 53 CB"}}, 0x1F00, true},
    {"S9 segment 0 is found at 0", {{0, "8C D8 05 00 00 50 53 CB"}}, 0, true},
    {"S9 segment FF0 is found at 0", {{0, "8C D8 05 F0 0F 50 53 CB"}}, 0, true},
    {"S9 segment FEF", {{0, "8C D8 05 EF 0F 50 53 CB"}}, 0xFDF0, true},
    {"S9 segment 1", {{0, "8C D8 05 01 00 50 53 CB"}}, -240, true},
    {"S10", {{0, "93 B8 45 03 FF E0"}}, 0x245, true},
    {"S11", {{0, "0E 68 56 04 CB"}}, 0x356, true},
    {"S12", {{0, "FF 36 10 01 C3"}, {16, "00 05"}}, 0x400, true},
    {"S12 word past the header", {{0, "FF 36 80 01 C3"}}, 0xFEFF, true},
    {"S13", {{0, "2E FF 26 10 01"}, {16, "00 06"}}, 0x500, true},
    {"S13 address below 100h wraps past the block", {{0, "2E FF 26 50 00"}}, 0xFEFF, true},
    {"S14", {{0, "FF 26 20 01"}, {32, "34 02"}}, 0x134, true},
    {"S15 EB 80", {{0, "EB 80"}}, 130, true},
    {"S15 EB 10", {{0, "EB 10"}}, 0x12, true},
    {"S15 EB 00", {{0, "EB 00"}}, 2, true},
    {"EB 81 is not followed", {{0, "EB 81"}}, 0, false},
    {"S16", {{0, "B9 00 03 0E 51 CB"}}, 0x200, true},
    {"S16 push of another register", {{0, "B9 00 03 0E 52 CB"}}, 0, false},
    {"S17", {{0, "0E BF 00 04 57 CB"}}, 0x300, true},
    {"S18", {{0, "0E 58 05 20 00 50 53 CB"}}, 0x100, true},
    {"S19", {{0, "BA 00 02 52 C3"}}, 0x100, true},
    {"S19 target below 100h", {{0, "B8 50 00 50 C3"}}, -176, true},
    {"S20", {{0, "50 8C C8 05 10 00 05 20 00 90 E8 58 55 6A 00 CB"}}, 0x200, true},
    {"S20 largest segments",
     {{0, "50 8C C8 05 FF FF 05 FF FF 90 E8 58 55 6A 00 CB"}},
     0x1FFEE0,
     true},
    {"S21", {{0, "8B F0 81 C6 00 00 81 FE 00 00 72 F6 BE 00 01 81 C6 00 02 56 C3"}}, 0x200, true},
    {"S21 sum wraps",
     {{0, "8B F0 81 C6 00 00 81 FE 00 00 72 F6 BE 00 FF 81 C6 00 03 56 C3"}},
     0x100,
     true},
    {"S21 wrapped sum 0 fails",
     {{0, "8B F0 81 C6 00 00 81 FE 00 00 72 F6 BE 00 FF 81 C6 00 02 56 C3"}},
     0,
     false},
    {"S21 entry 22 fails",
     {{0, "8B F0 81 C6 00 00 81 FE 00 00 72 F6 BE 00 01 81 C6 16 00 56 C3"}},
     0,
     false},
    {"S21 entry 23",
     {{0, "8B F0 81 C6 00 00 81 FE 00 00 72 F6 BE 00 01 81 C6 17 00 56 C3"}},
     23,
     true},
    {"S22 entry 16", {{0, "8C C8 05 11 00 33 F6 50 56 CB"}}, 16, true},
    {"S22 entry 0 fails", {{0, "8C C8 05 10 00 33 F6 50 56 CB"}}, 0, false},
    {"S23 entry 16", {{0, "0E 1F 0E 07 FC BE 10 01 FF E6"}}, 16, true},
    {"S23 entry 15 fails", {{0, "0E 1F 0E 07 FC BE 0F 01 FF E6"}}, 0, false},
    {"S24 entry 16", {{0, "8C C8 05 10 00 50 B9 10 00 51 CB"}}, 16, true},
    {"S24 entry 15 fails", {{0, "8C C8 05 10 00 50 B9 0F 00 51 CB"}}, 0, false},
    {"S25 hlt mov bx", {{0, "F4 BB 06 02 53 C3"}}, 262, true},
    {"S25 nop mov cx", {{0, "90 B9 00 03 51 C3"}}, 0x200, true},
    {"S25 entry 261 fails", {{0, "90 BA 05 02 52 C3"}}, 0, false},
    {"S25 mov sp is not one of its registers", {{0, "90 BC 00 03 54 C3"}}, 0, false},
    {"S25 push of another register", {{0, "90 B8 00 03 51 C3"}}, 0, false},
    {"S26", {{0, "51 BD 00 01 55 C3"}}, 0xFE00, true},
    {"S26 entry 6", {{0, "51 BD FA FE 55 C3"}}, 6, true},
    {"S26 entry 5 fails", {{0, "51 BD FB FE 55 C3"}}, 0, false},
    {"S26 negative entry fails", {{0, "51 BD 10 FF 55 C3"}}, 0, false},
    {"S27", {{0, "BB 00 FE F7 DB 53 C3"}}, 0x100, true},
    {"S27 entry 16", {{0, "BB F0 FE F7 DB 53 C3"}}, 16, true},
    {"S27 entry 15 fails", {{0, "BB F1 FE F7 DB 53 C3"}}, 0, false},
    {"S28 entry 3 fails", {{0, "B8 03 01 FF E0"}}, 0, false},
    {"S28 entry 4 fails", {{0, "B8 04 01 FF E0"}}, 0, false},
    {"S28 entry 5", {{0, "B8 05 01 FF E0"}}, 5, true},
    {"S28 entry 100h", {{0, "B8 00 02 FF E0"}}, 0x100, true},
    {"S29 entry 16", {{0, "2E BE 10 01 FF E6"}}, 16, true},
    {"S29 entry 15 fails", {{0, "2E BE 0F 01 FF E6"}}, 0, false},
    {"S30", {{0, "50 BB FE FF C7 07 00 02 C3"}}, 0x100, true},
    {"S30 entry 15 fails", {{0, "50 BB FE FF C7 07 0F 01 C3"}}, 0, false},
    {"S31 entry is the address itself", {{0, "87 ED BB 34 12 81 C3 00 00 53 C3"}}, 0x1234, true},
    {"S31 entry 16", {{0, "87 ED BB 10 00 81 C3 00 00 53 C3"}}, 16, true},
    {"S31 entry 15 fails", {{0, "87 ED BB 0F 00 81 C3 00 00 53 C3"}}, 0, false},
    {"S32 word at 9", {{0, "8C C8 01 06 09 01 EA 00 00 34 12"}}, 0x12340, true},
    {"S32 word at 5", {{0, "8C C8 01 06 05 01 EA"}}, 0xEA010, true},
    {"S32 word at 1F", {{0, "8C C8 01 06 1F 01 EA"}, {31, "00 20"}}, 0x20000, true},
    {"S32 operand 104h fails", {{0, "8C C8 01 06 04 01 EA 00 00 34 12"}}, 0, false},
    {"S32 operand 120h fails", {{0, "8C C8 01 06 20 01 EA 00 00 34 12"}}, 0, false},
    {"S33", {{0, "FD E8 00 10"}}, 0x1003, true},
    {"S33 entry 16", {{0, "FD E8 0D 00"}}, 16, true},
    {"S33 entry 15 fails", {{0, "FD E8 0C 00"}}, 0, false},
    {"S33 target wraps to 1 and fails", {{0, "FD E8 FE FF"}}, 0, false},
    {"S34 tail at 5", {{0, "33 EF BB 00 02 BF FE 03 03 FB B0 FF AA 53 C3"}}, 0x100, true},
    {"S34 tail at 19", {{0, "33 EF BB 00 02"}, {19, "BF FE 03 03 FB B0 FF AA 53 C3"}}, 0x100, true},
    {"S34 tail at 20 is not searched",
     {{0, "33 EF BB 00 02"}, {20, "BF FE 03 03 FB B0 FF AA 53 C3"}},
     0,
     false},
    {"S34 tail at 4 is not searched", {{0, "33 EF BB 00 BF FE 03 03 FB B0 FF AA 53 C3"}}, 0, false},
    {"S34 tail with a wrong last byte",
     {{0, "33 EF BB 00 02 BF FE 03 03 FB B0 FF AA 53 C2"}},
     0,
     false},
    {"S34 address below 100h wraps",
     {{0, "33 EF BB 50 00 BF FE 03 03 FB B0 FF AA 53 C3"}},
     0xFF50,
     true},
    {"S34 entry 15", {{0, "33 EF BB 0F 01 BF FE 03 03 FB B0 FF AA 53 C3"}}, 15, true},
    {"S34 entry 14 fails", {{0, "33 EF BB 0E 01 BF FE 03 03 FB B0 FF AA 53 C3"}}, 0, false},
    {"S35", {{0, "60 1E BF 00 02 90 90 90 57 90 90 C3"}}, 0x100, true},
    {"S35 address below 100h wraps", {{0, "60 1E BF 50 00 90 90 90 57 90 90 C3"}}, 0xFF50, true},
    {"S35 entry 15", {{0, "60 1E BF 0F 01 90 90 90 57 90 90 C3"}}, 15, true},
    {"S35 entry 14 fails", {{0, "60 1E BF 0E 01 90 90 90 57 90 90 C3"}}, 0, false},
    {"S36 entry 16", {{0, "91 91 91 91 E8 09 00"}}, 16, true},
    {"S36 entry 15 fails", {{0, "91 91 91 91 E8 08 00"}}, 0, false},
    {"S36 entry FFFF", {{0, "3B D2 3B D2 E8 F8 FF"}}, 0xFFFF, true},
    {"S36 target wraps to 0 and fails", {{0, "3B D2 3B D2 E8 F9 FF"}}, 0, false},
    {"S36 four nops are not an opener", {{0, "90 90 90 90 E8 00 01"}}, 0, false},
    {"S36 mixed exchanges are not an opener", {{0, "91 91 91 92 E8 00 01"}}, 0, false},
    {"S37", {{0, "E9 00 00 E9 00 10"}}, 0x1003, true},
    {"S37 largest jump", {{0, "E9 00 00 E9 FF FF"}}, 0x10002, true},
    {"S38", {{0, "E9 00 00 BF 00 02 FF E7"}}, 0x100, true},
    {"S38 target below 100h", {{0, "E9 00 00 BF 50 00 FF E7"}}, -176, true},
    {"S39", {{0, "E9 01 00 90 E8 00 01"}}, 0x107, true},
};
// Most stub rows give the pushed or jumped-to address minus 100h, the offset at which a COM image
// is loaded; S1 pushes 1234h and gives 1134h. Rows named "fails" probe lower bounds, e.g. S28
// accepts entry 5 but not 3 or 4.
INSTANTIATE_TEST_SUITE_P(ComStubs, EntryPointTest, testing::ValuesIn(kStubCases), CaseName);

// ---- Opening pass
// --------------------------------------------------------------------------------
const EntryCase kOpeningCases[] = {
    {"jmp near", {{0, "E9 34 12"}}, 0x1237, true},
    {"two nops then jmp near", {{0, "90 90 E9 34 12"}}, 0x1239, true},
    {"backward jmp near goes beyond 64 KB", {{0, "E9 FD FF"}}, 0x10000, true},
    {"nop cld then jmp short", {{0, "90 FC EB 10"}}, 20, false},
    {"cli nop then jmp short", {{0, "FA 90 EB 05"}}, 9, false},
    {"nop then jmp short 7F", {{0, "90 EB 7F"}}, 130, false},
    {"nop then jmp short 80 is not followed", {{0, "90 EB 80"}}, 0, false},
    {"nop cli cld then jmp near", {{0, "90 FA FC E9 00 01"}}, 0x106, true},
    {"31 nops then jmp near",
     {{0, std::string_view("90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 "
                           "90 90 90 90 90 90 90 90 90 90 90 90 E9 00 01")}},
     0x100 + 3 + 31,
     true},
    {"32 nops then jmp near",
     {{0, std::string_view("90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 "
                           "90 90 90 90 90 90 90 90 90 90 90 90 90 E9 00 01")}},
     0x100 + 3 + 32,
     true},
    {"33 nops then jmp near is not reached",
     {{0, std::string_view("90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 "
                           "90 90 90 90 90 90 90 90 90 90 90 90 90 90 E9 00 01")}},
     0,
     false},
    {"mov bx jmp bx", {{0, "BB 00 02 FF E3"}}, 0x100, true},
    {"nop then mov bx jmp bx", {{0, "90 BB 00 02 FF E3"}}, 0x100, true},
    {"mov si mov si then mov bx jmp bx", {{0, "89 F6 BB 00 02 FF E3"}}, 0x100, true},
    {"mov bx jmp bx below 100h", {{0, "BB 50 00 FF E3"}}, -176, true},
    {"mov bx jmp ax is not followed", {{0, "BB 00 02 FF E0"}}, 0, false},
    {"4D then jmp", {{0, "4D E9 00 01"}}, 0x104, true},
    {"49 then jmp", {{0, "49 E9 00 01"}}, 0x104, true},
    {"1E then jmp", {{0, "1E E9 00 01"}}, 0x104, true},
    {"40 then jmp", {{0, "40 E9 00 01"}}, 0x104, true},
    {"D7 then jmp", {{0, "D7 E9 00 01"}}, 0x104, true},
    {"F4 then jmp", {{0, "F4 E9 00 01"}}, 0x104, true},
    {"89 F6 then jmp", {{0, "89 F6 E9 00 01"}}, 0x105, true},
    {"57 5F then jmp", {{0, "57 5F E9 00 01"}}, 0x105, true},
    {"B4 00 90 90 then jmp", {{0, "B4 00 90 90 E9 00 01"}}, 0x107, true},
    {"B4 00 90 90 nop then jmp", {{0, "B4 00 90 90 90 E9 00 01"}}, 0x108, true},
    {"B4 xx then jmp", {{0, "B4 4C E9 00 01"}}, 0x105, true},
    {"24 21 then jmp", {{0, "24 21 E9 00 01"}}, 0x105, true},
    {"03 00 then jmp", {{0, "03 00 E9 00 01"}}, 0x105, true},
    {"FA EB 02 xx xx then jmp", {{0, "FA EB 02 00 00 E9 00 01"}}, 0x108, true},
    {"FA EB 02 without the jmp is a short jump", {{0, "FA EB 02 00 00 90 00 01"}}, 5, false},
    {"50 4B 90 then jmp", {{0, "50 4B 90 E9 00 01"}}, 0x106, true},
    {"03 01 then jmp", {{0, "03 01 E9 00 01"}}, 0x105, true},
    {"mov ax then jmp", {{0, "B8 12 34 E9 00 01"}}, 0x106, true},
    {"B4 30 CD 21 then jmp", {{0, "B4 30 CD 21 E9 00 01"}}, 0x107, true},
    {"0E 1F 90 then jmp", {{0, "0E 1F 90 E9 00 01"}}, 0x106, true},
    {"two nops then call is followed", {{0, "90 90 E8 00 01"}}, 0x105, true},
    {"three nops then call is not followed", {{0, "90 90 90 E8 00 01"}}, 0, false},
    {"50 4B then jmp", {{0, "50 4B E9 00 01"}}, 0x105, true},
    {"jmp +0 then call is followed", {{0, "E9 00 00 E8 00 01"}}, 0x106, true},
};
// In these rows the entry is the end of the jump plus its displacement, and near displacements
// count as unsigned. "jmp near" E9 34 12 gives 3 + 1234h = 1237h, and E9 FD FF gives 3 + FFFDh =
// 10000h rather than wrapping. A short jump leaves EntryFound false, and 32 leading nops are
// passed over where 33 are not.
INSTANTIATE_TEST_SUITE_P(OpeningPass, EntryPointTest, testing::ValuesIn(kOpeningCases), CaseName);

// The nineteen junk openers in front of a call.
TEST(EntryPoint, EveryS36OpenerIsRecognised) {
  // Every opener is four bytes long. With the call E8 00 01 at offset 4, the expected entry is 4 +
  // 3 + 100h = 107h.
  const char* openers[] = {"83 FA 00 92", "91 91 91 91", "92 92 92 92", "97 97 97 97",
                           "3B D2 3B D2", "83 CF 00 97", "83 E9 00 91", "91 86 ED 91",
                           "90 F6 E5 90", "97 86 E4 97", "03 DB 03 DB", "83 C3 00 93",
                           "83 C3 00 97", "86 F6 91 91", "86 F6 95 95", "86 F6 92 92",
                           "86 FF 91 91", "86 FF 95 95", "86 FF 92 92"};
  for (const char* opener : openers) {
    // Tags each failure with the opener being tried, since all the cases share the name "S36".
    SCOPED_TRACE(opener);
    // Goes through ExpectEntry, so each opener is also checked with both EntryFound presets.
    ExpectEntry({"S36", {{0, opener}, {4, "E8 00 01"}}, 0x107, true});
  }
}

// The call taken as a jump changes the locator's copy only.
TEST(EntryPoint, LeavesTheCallersBlockUnchanged) {
  // The same bytes as "two nops then call is followed", which the locator reports at 2 + 3 + 100h
  // = 105h.
  const ScanBuffer h = Header({{0, "90 90 E8 00 01"}});
  // The copy taken before the call is the reference the block is compared with afterwards.
  const ScanBuffer before = h;
  EXPECT_EQ(FindDosEntryPoint(h), 0x105);
  // Equality of the whole ScanBuffer shows that no byte of the caller's block changed, including
  // the call opcode at offset 2.
  EXPECT_EQ(h, before);
}

}  // namespace
