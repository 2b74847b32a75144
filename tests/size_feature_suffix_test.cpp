/*
 * Tests SizeFeatureSuffix, which scans a block of DOS code for a size and joins it with flags
 * named Com, Exe, Tsr, Disc, Reboot, Format and Germs. The size comes from a mov cx before rep
 * movsb, from a count loaded for a DOS write (AH 40h, int 21h) or from the code length itself.
 * MakeCode builds every block from NOPs, the scan buffer's fill and bytes placed at offsets. Three
 * parameterised suites check the result forms and their bounds, the byte shape behind each flag,
 * and which offsets the shape scan reaches.
 */
#include "heuristics_dos/size_feature_suffix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/scan_buffer.h"
#include "test_support.h"

namespace {

// Bytes placed at a block offset.
struct Place {
  // Block offset of the first byte; it may lie at or behind the code length.
  int at;
  std::vector<std::uint8_t> bytes;
};

// A scan block as the scanner hands it over: `codeLen` bytes of code that match nothing (NOP),
// the 0xFF fill behind them, and the placed bytes on top (which may lie behind the code, as
// bytes of an earlier read do).
ScanBuffer MakeCode(int codeLen, const std::vector<Place>& places) {
  ScanBuffer buf;
  // Bytes past codeLen are still read. CallReadPastCodeLen puts int 21h at 99 and 100 and is
  // found, while FillPastCodeLenIsNoCall leaves 0xFF at 100 and gets no call.
  FillScanBuffer(buf);
  for (int i = 0; i < codeLen; ++i) SetByteAt(buf, i, 0x90);
  // Placed bytes go on last, over both the NOPs and the fill.
  for (const Place& p : places) testsupport::PutBytes(buf, p.at, p.bytes);
  return buf;
}

struct SuffixCase {
  const char* name;
  std::vector<Place> places;
  int codeLen;
  // File size the found size is compared with, for the ? and .Germs parts.
  int fileSize;
  // False selects the short form, which keeps only the size and .Germs.
  bool full;
  const char* expected;
};

// mov cx, 1808; rep movsb
const std::vector<std::uint8_t> kCopy1808 = {0xB9, 0x10, 0x07, 0xF3, 0xA4};
// mov ah, 40h; mov cl, 42; int 21h
const std::vector<std::uint8_t> kWrite42 = {0xB4, 0x40, 0xB1, 0x2A, 0xCD, 0x21};

// clang-format off
const SuffixCase kSuffixCases[] = {
    // Result forms and their bounds.
    {"CodeLen150IsAlwaysEmpty", {{0, kCopy1808}}, 150, 5000, true, ""},
    {"CodeLen151NoSize", {}, 151, 5000, true, ""},
    {"Copy1808", {{0, kCopy1808}}, 200, 5000, true, ".1808"},
    {"Copy1808Germs", {{0, kCopy1808}}, 200, 1812, true, ".1808.Germs"},
    {"GermsLowBound", {{0, kCopy1808}}, 200, 1810, true, ".1808.Germs"},
    {"GermsHighBound", {{0, kCopy1808}}, 200, 1816, true, ".1808.Germs"},
    {"JustBelowGerms", {{0, kCopy1808}}, 200, 1809, true, ".1808"},
    {"JustAboveGerms", {{0, kCopy1808}}, 200, 1817, true, ".1808"},
    {"FileSmallerThanSize", {{0, kCopy1808}}, 200, 1000, true, ".1808?"},
    {"Trivial42", {{10, kWrite42}}, 100, 1000, true, " (Trivial.42)"},
    {"TrivialSmallerFile", {{10, kWrite42}}, 100, 30, true, " (Trivial.42?)"},
    {"TrivialGermsNeedsAbove80", {{10, kWrite42}}, 100, 44, true, " (Trivial.42)"},
    {"TrivialGerms", {{10, {0xB4, 0x40, 0xB1, 0x4B, 0xCD, 0x21}}}, 100, 81, true,
     " (Trivial.75.Germs)"},
    {"TrivialSize24", {{10, {0xB4, 0x40, 0xB1, 0x18, 0xCD, 0x21}}}, 100, 1000, true, ""},
    {"TrivialSize25", {{10, {0xB4, 0x40, 0xB1, 0x19, 0xCD, 0x21}}}, 100, 1000, true,
     " (Trivial.25)"},
    {"TrivialSize256", {{10, {0xB9, 0x00, 0x01, 0xF3, 0xA4}}}, 100, 1000, true, ""},
    {"TrivialWithFeature", {{10, kWrite42}, {40, {0xCD, 0x27}}}, 100, 1000, true,
     " (Trivial.42.Tsr)"},
    // The DOS write and its size.
    {"Size214IsDropped", {{10, {0xB4, 0x40, 0xB1, 0xD6, 0xCD, 0x21}}}, 100, 1000, true, ""},
    {"Size215IsKept", {{10, {0xB4, 0x40, 0xB1, 0xD7, 0xCD, 0x21}}}, 100, 1000, true,
     " (Trivial.215)"},
    {"WriteAt5SkipsMovCx", {{0, {0xB9, 0x10, 0x07}}, {5, {0xB4, 0x40, 0xCD, 0x21}}}, 200, 2000,
     true, ""},
    {"WriteAt9SeesMovCxAt0", {{0, {0xB9, 0x10, 0x07}}, {9, {0xB4, 0x40, 0xCD, 0x21}}}, 200, 2000,
     true, ".1808"},
    {"WriteAt10MissesMovCxAt0", {{0, {0xB9, 0x10, 0x07}}, {10, {0xB4, 0x40, 0xCD, 0x21}}}, 200,
     2000, true, ""},
    {"LastMovCxWins",
     {{0, {0xB9, 0x10, 0x07}}, {9, {0xB4, 0x40, 0xCD, 0x21}}, {14, {0xB9, 0x00, 0x02}}}, 200,
     5000, true, ".512"},
    {"FindFirstAfterMovCxIsSkipped",
     {{0, {0xB9, 0x10, 0x07}}, {9, {0xB4, 0x40, 0xCD, 0x21}}, {14, {0xB9, 0x00, 0x02}},
      {18, {0x4E}}},
     200, 5000, true, ".1808"},
    {"FindFirstThreeAfterMovCxIsSkipped",
     {{0, {0xB9, 0x10, 0x07}}, {9, {0xB4, 0x40, 0xCD, 0x21}}, {14, {0xB9, 0x00, 0x02}},
      {21, {0x4E}}},
     200, 5000, true, ".1808"},
    {"WriteWithoutCallResetsSize", {{10, kWrite42}, {20, {0xB4, 0x40}}}, 100, 1000, true, ""},
    {"Int3Within12BytesKeepsSize", {{10, kWrite42}, {20, {0xB4, 0x40}}, {32, {0xCC}}}, 100, 1000,
     true, " (Trivial.42)"},
    {"Int3After12BytesResets", {{10, kWrite42}, {20, {0xB4, 0x40}}, {33, {0xCC}}}, 100, 1000,
     true, ""},
    {"Int21hStartingAtByte12KeepsSize",
     {{10, kWrite42}, {20, {0xB4, 0x40}}, {32, {0xCD, 0x21}}}, 100, 1000, true,
     " (Trivial.42)"},
    {"CallReadPastCodeLen", {{95, {0xB4, 0x40, 0xB1, 0x2A, 0xCD, 0x21}}}, 100, 1000, true,
     " (Trivial.42)"},
    {"FillPastCodeLenIsNoCall", {{95, {0xB4, 0x40, 0xB1, 0x2A, 0xCD}}}, 100, 1000, true, ""},
    {"FoundSizeStopsTheSearch", {{0, kCopy1808}, {20, {0xB4, 0x40}}}, 200, 5000, true, ".1808"},
    {"Size23999StopsTheSearch", {{0, {0xB9, 0xBF, 0x5D, 0xF3, 0xA4}}, {20, {0xB4, 0x40}}}, 156,
     30000, true, ".23999"},
    {"Size24000GoesOn", {{0, {0xB9, 0xC0, 0x5D, 0xF3, 0xA4}}, {20, {0xB4, 0x40}}}, 156, 30000,
     true, ""},
    {"CopyNeedsSizeBelow150", {{10, {0xB4, 0x40, 0xB1, 0x96, 0xCD, 0x21}}, {20, kCopy1808}}, 200,
     5000, true, ""},
    {"CopyAtLastOffset", {{195, kCopy1808}}, 200, 5000, true, ".1808"},
    {"CopyAtLastOffsetOfBlock", {{8187, kCopy1808}}, 8192, 5000, true, ".1808"},
    // The whole-code size.
    {"WholeCode400", {}, 400, 3000, true, ".400"},
    {"WholeCodeWithFeature", {{50, {0xCD, 0x13}}}, 400, 3000, true, ".400.Disc"},
    {"WholeCode1023", {}, 1023, 3000, true, ""},
    {"WholeCodeFileNotAbove2500", {}, 400, 2500, true, ""},
    {"WholeCode156", {}, 156, 3000, true, ""},
    {"WholeCode157", {}, 157, 3000, true, ".157"},
    {"WholeCode1700", {}, 1700, 3000, true, ".1700"},
    {"WholeCode1701", {}, 1701, 3000, true, ""},
    {"WholeCodeNotInShortForm", {}, 400, 3000, false, ""},
    // The short form: the size and ".Germs" only.
    {"ShortFormDropsFeatures", {{0, kCopy1808}, {50, {0xCD, 0x13}}}, 200, 5000, false, ".1808"},
    {"ShortFormDropsQuestionMark", {{0, kCopy1808}}, 200, 1000, false, ".1808"},
    {"ShortFormKeepsGerms", {{0, kCopy1808}}, 200, 1812, false, ".1808.Germs"},
    {"ShortFormFarZeroGerms", {{0, kCopy1808}, {50, {0xEA, 0x00, 0x00, 0x00}}}, 200, 5000, false,
     ".1808.Germs"},
    // Every flag and a five-digit size: the text stops at 35 characters, inside ".Germs".
    {"CutAt35",
     {{0, {0xB9, 0x39, 0x30, 0xF3, 0xA4}},
      {20, {0x2D, 0x03, 0x00}},
      {30, {0x81, 0x3D, 0x45, 0x58}},
      {40, {0xCD, 0x27}},
      {50, {0xCD, 0x13}},
      {60, {0xEA, 0xF0, 0xFF, 0xFF}},
      {70, {0xB8, 0x00, 0x00, 0xCD, 0x26}},
      {80, {0xEA, 0x00, 0x00, 0x00}}},
     200, 1000, true, ".12345.ComExeTsrDisc.Reboot.Format?."},
};
// clang-format on

void PrintTo(const SuffixCase& c, std::ostream* os) { *os << c.name; }

class SuffixTest : public ::testing::TestWithParam<SuffixCase> {};

// For Copy1808 the bytes B9 10 07 load CX with 0x0710 = 1808, giving .1808. A file of 1810 to 1816
// bytes adds .Germs, and one of 1000, below the size, adds ?. A write count in CL of 42 gives the
// other form, " (Trivial.42)", with flags inside the brackets. A mov ah, 40h at 20 with no call
// after it clears a found write size unless int 3 or int 21h starts at most 12 bytes later, as the
// Int3 cases at 32 and 33 show.
TEST_P(SuffixTest, GivesTheSuffix) {
  const SuffixCase& c = GetParam();
  // A found copy size of 23999 ends the search. At 24000 the search goes on, and a later bare mov
  // ah, 40h clears it, leaving empty text.
  const ScanBuffer code = MakeCode(c.codeLen, c.places);
  // Both sizes are narrowed to 16 bits; no case goes above 30000. A code length of 150 gives empty
  // text even with the copy present.
  EXPECT_EQ(SizeFeatureSuffix(code, static_cast<std::uint16_t>(c.codeLen),
                              static_cast<std::uint16_t>(c.fileSize), c.full)
                .str(),
            c.expected);
}

// The lambda names each test after its case, e.g. Cases/SuffixTest.GivesTheSuffix/Copy1808.
INSTANTIATE_TEST_SUITE_P(Cases, SuffixTest, ::testing::ValuesIn(kSuffixCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One code shape placed at offset 40 of 200 bytes of code that copies 1808 bytes.
struct ShapeCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* expected;
};

// Each shape sits at offset 40 behind the copy at 0, and a file size of 5000 adds neither ? nor
// .Germs, so only the flag changes. FeatureOrder shows flags come out as Com, Exe, Tsr, Disc, then
// .Reboot and .Format, not in byte order. A far jump to 0 gives .Germs instead of a flag. Format
// is taken after a mov ax or mov di immediate placed directly before int 26h, but not after mov bh
// or with a NOP between.
const ShapeCase kShapeCases[] = {
    {"Disc", {0xCD, 0x13}, ".1808.Disc"},
    {"FormatAfterMovAx", {0xB8, 0x00, 0x00, 0xCD, 0x26}, ".1808.Format"},
    {"FormatAfterMovDi", {0xBF, 0x12, 0x34, 0xCD, 0x26}, ".1808.Format"},
    {"FormatNeedsImmediateLoad", {0xB7, 0x00, 0x00, 0xCD, 0x26}, ".1808"},
    {"FormatLoadRightBefore", {0xB8, 0x00, 0x00, 0x90, 0xCD, 0x26}, ".1808"},
    {"TsrMemorySize", {0xCD, 0x12}, ".1808.Tsr"},
    {"TsrExecCompare", {0x3D, 0x00, 0x4B}, ".1808.Tsr"},
    {"TsrKeep", {0xCD, 0x27}, ".1808.Tsr"},
    {"TsrAllocate", {0xB4, 0x48, 0xCD, 0x21}, ".1808.Tsr"},
    {"ComSubAx3", {0x2D, 0x03, 0x00}, ".1808.Com"},
    {"ComMovCx3", {0xB9, 0x03, 0x00}, ".1808.Com"},
    {"ComMaskUpper", {0x2E, 'C', 'O', 'M', 0x00}, ".1808.Com"},
    {"ComMaskLower", {0x2E, 'c', 'o', 'm', 0x00}, ".1808.Com"},
    {"ComMaskMixed", {0x2E, 'c', 'O', '?', 0x00}, ".1808.Com"},
    {"ComMaskNeedsZero", {0x2E, 'C', 'O', 'M', 0x20}, ".1808"},
    {"ComMaskNeedsLetters", {0x2E, 'C', 0x0F, 'M', 0x00}, ".1808"},
    {"ExeMaskUpper", {0x2E, 'E', 'X', 'E', 0x00}, ".1808.Exe"},
    {"ExeMaskMixed", {0x2E, 'e', 'X', 'e', 0x00}, ".1808.Exe"},
    {"ExeCompareDi", {0x81, 0x3D, 0x45, 0x58}, ".1808.Exe"},
    {"ComCompareDi", {0x81, 0x3D, 0x43, 0x4F}, ".1808.Com"},
    {"ExeOrDxJzInc", {0x0B, 0xD2, 0x74, 0x12, 0x40}, ".1808.Exe"},
    {"ExeMovSsSp", {0x8E, 0xD0, 0xFB, 0x8B, 0x66}, ".1808.Exe"},
    {"ExeDivParagraph", {0xB9, 0x10, 0x00, 0xF7, 0xF1}, ".1808.Exe"},
    {"ExeDivPage", {0xB9, 0x00, 0x02, 0xF7, 0xF1}, ".1808.Exe"},
    {"ComPushDi100", {0xBF, 0x00, 0x01, 0x57}, ".1808.Com"},
    {"ComPushAx100", {0xB8, 0x00, 0x01, 0x50}, ".1808.Com"},
    {"Reboot", {0xEA, 0xF0, 0xFF, 0xFF}, ".1808.Reboot"},
    {"FarZeroIsGerms", {0xEA, 0x00, 0x00, 0x00}, ".1808.Germs"},
    {"FeatureOrder",
     {0xCD, 0x13, 0xCD, 0x27, 0x81, 0x3D, 0x45, 0x58, 0x2D, 0x03, 0x00,
      0xCD, 0x26, 0xB8, 0x00, 0x00, 0xCD, 0x26, 0xEA, 0xF0, 0xFF, 0xFF},
     ".1808.ComExeTsrDisc.Reboot.Format"},
};

// gtest prints a failing parameter through this overload, by its name.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class ShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTest, SetsItsFeature) {
  const ShapeCase& c = GetParam();
  const ScanBuffer code = MakeCode(200, {{0, kCopy1808}, {40, c.bytes}});
  EXPECT_EQ(SizeFeatureSuffix(code, 200, 5000, true).str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShapeTest, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Shapes are tested at offsets 0 .. codeLen - 5 only; the Format shape also needs the three
// bytes before its interrupt call inside the block.
struct OffsetCase {
  const char* name;
  int at;
  std::vector<std::uint8_t> bytes;
  const char* expected;
};

// The copy moves to offset 100 here. With code length 200, a shape at 195 is found and one at 196
// is not. An int 26h at offset 3 with its mov ax at 0 counts, while one at offset 2 or 0 does not.
const OffsetCase kOffsetCases[] = {
    {"ShapeAtLastOffset", 195, {0xCD, 0x13}, ".1808.Disc"},
    {"ShapeBehindLastOffset", 196, {0xCD, 0x13}, ".1808"},
    {"FormatAtOffset3", 0, {0xB8, 0x00, 0x00, 0xCD, 0x26}, ".1808.Format"},
    {"FormatAtOffset2", 2, {0xCD, 0x26}, ".1808"},
    {"FormatAtOffset0", 0, {0xCD, 0x26}, ".1808"},
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

class OffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(OffsetTest, TestsOnlyOffsetsInsideTheCode) {
  const OffsetCase& c = GetParam();
  const ScanBuffer code = MakeCode(200, {{100, kCopy1808}, {c.at, c.bytes}});
  EXPECT_EQ(SizeFeatureSuffix(code, 200, 5000, true).str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Offsets, OffsetTest, ::testing::ValuesIn(kOffsetCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
