/*
 * Checks how boot code is named from two 16-bit fingerprints, H1 at a first anchor and H2 at a
 * second one. Each bootfixture builder lays one stage's anchors into a filled block and forces the
 * hashes to a given pair, and Identify returns the name it yields. The row tables pin each listed
 * pair to its name, the fallbacks kept for some H1 values, and the generic tags that depend on
 * reportGeneric. The other tests fix the search windows, the list order of second anchors, the
 * order in which the stages win, reads past the block, and the prologue check whose register loads
 * override an earlier name.
 */
#include "heuristics_dos/boot_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/boot_fixture.h"
#include "test_support.h"

namespace {

using namespace bootfixture;

// One table row: the fingerprint pair a stage fixture is built with, and the exact string Identify
// must return for it, "" when nothing is named.
struct Row {
  std::uint16_t h1, h2;
  const char* want;
};

std::string Hex4(std::uint16_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  // Fills the string from its last digit, taking the low nibble and shifting v right by 4 each
  // turn, so 0x03E9 gives "03E9"; upper-case digits match the form of the generic tags such as
  // "Type_GenericBoot1.03E9-7836".
  for (int i = 3; i >= 0; --i, v = static_cast<std::uint16_t>(v >> 4)) s[i] = digits[v & 15];
  return s;
}

// A trace such as "03E9/7836" names the failing pair inside a row loop.
std::string Trace(std::uint16_t h1, std::uint16_t h2) { return Hex4(h1) + "/" + Hex4(h2); }

// Builds each row's fixture with `build`, checks that the fixture carries the pair and that
// the identification gives the row's result.
void ExpectRows(StageBuilder build, const std::vector<Row>& rows, bool reportGeneric = true) {
  for (const Row& r : rows) {
    SCOPED_TRACE(Trace(r.h1, r.h2));
    // reportGeneric defaults to true here, so a row with an unlisted pair expects the stage's
    // generic tag, not "".
    EXPECT_EQ(Identify(StageBlock(build, r.h1, r.h2), kCodeLen, reportGeneric), r.want);
  }
}

TEST(BootCode, FillerAloneAndEmptyBlocksNameNothing) {
  EXPECT_EQ(Identify(FillerBlock()), "");
  // 8192 is the full block length, so every first-anchor window spans the whole block and still
  // finds nothing in the fill.
  EXPECT_EQ(Identify(testsupport::ScanBlock(), 8192), "");
  ScanBuffer zeros{};
  EXPECT_EQ(Identify(zeros, 8192), "");
}

TEST(BootCode, SegmentShiftStageNamesEveryRow) {
  // Names depend on the pair, not on H2 alone: 609Eh names AP, NightCity and AP under three H1
  // values. 7E9Ch has its own fallback for an unlisted H2, and for DEE9h both extremes, 0000h and
  // FFFFh, name RP.
  ExpectRows(PutShiftStage, {
                                {0x03E9, 0x609E, "AP"},
                                {0x0CE4, 0x40DE, "RM"},
                                {0x10EA, 0x7836, "Cannabis.A"},
                                {0x160C, 0x2DC9, "Stoned.NoInt"},
                                {0x1DD4, 0x58CA, "Tedy"},
                                {0x1FF5, 0x2E00, "Kfpro"},
                                {0x2780, 0xC393, "Ramones"},
                                {0x2FE4, 0x25C9, "Rajaat"},
                                {0x3631, 0x609E, "NightCity"},
                                {0x3740, 0xADA6, "BiosMeng"},
                                {0x430A, 0xB00E, "Krud"},
                                {0x4690, 0x4774, "Mega"},
                                {0x4950, 0x6D03, "Andris"},
                                {0x599C, 0x1640, "Nuke Boot Trojan"},
                                {0x6D6C, 0xBC09, "Uniform"},
                                {0x7E9C, 0xA5A4, "Parity_Boot.Tomalak.BC"},
                                {0x7E9C, 0xB5A8, "Parity_Boot.Tomalak.BB"},
                                {0x7E9C, 0xBDAA, "Parity_Boot.Tomalak.BA"},
                                {0x7E9C, 0x1234, "Tomalak.Unbekannt"},
                                {0x813C, 0x86CD, "Quox"},
                                {0x813C, 0x86D9, "Quox"},
                                {0x81D1, 0xFD57, "WMA"},
                                {0x8203, 0x6051, "NJH-LBC.A"},
                                {0x859C, 0xBDAA, "Parity_Boot.Tomalak.A"},
                                {0x8E1F, 0x8737, "Stoned.Angelina"},
                                {0x8F2A, 0xAA37, "Boot_437"},
                                {0x935C, 0x5EF7, "Stoned.NoInt"},
                                {0x95C7, 0x4E14, "ABS3"},
                                {0x9C78, 0xFAC6, "Fame"},
                                {0xA032, 0x86D1, "Quox"},
                                {0xA332, 0x585D, "Babol"},
                                {0xA6C2, 0x609E, "AP"},
                                {0xAB26, 0x1778, "Fidel"},
                                {0xB191, 0x7F36, "Galicia"},
                                {0xB871, 0x608E, "Aardvark"},
                                {0xB8AC, 0xEDC2, "Print_Screen"},
                                {0xBA8D, 0xF3A8, "MZBoot"},
                                {0xD438, 0x112F, "3Nop"},
                                {0xDBE0, 0x2A37, "MircoCops"},
                                {0xDEE9, 0x0000, "RP"},
                                {0xDEE9, 0xFFFF, "RP"},
                                {0xDF38, 0xA9A5, "Diskboomer"},
                                {0xE35C, 0x609E, "AP"},
                                {0xED3E, 0x25C9, "Zhengzhou"},
                                {0xFA07, 0xBD86, "Cansu.VSign"},
                                {0xFB50, 0x518F, "Parity_Boot.B"},
                                {0xFB50, 0x5991, "Parity_Boot.A"},
                                {0xFB50, 0x5992, "Parity_Boot.Unb"},
                                {0xFF4F, 0xC27C, "Traka"},
                                // A listed H2 of another H1 does not carry over.
                                {0x03E9, 0x7836, "Type_GenericBoot1.03E9-7836"},
                                {0x813C, 0x86D1, "Type_GenericBoot1.813C-86D1"},
                            });
}

TEST(BootCode, SegmentShiftStageLooksForTheCompareWithin128Bytes) {
  // The window starts right behind the shift (offset 104): a match may start at window
  // positions 1 to 127, so at offsets 104 to 230.
  for (const auto& [at, want] : std::vector<std::pair<std::int64_t, std::string>>{
           {230, "Type_GenericBoot1.1357-2468"}, {231, ""}}) {
    SCOPED_TRACE(at);
    ScanBuffer buf = FillerBlock();
    // Put returns the offset behind the code it writes, which is 104 here, so H1 is forced at 109,
    // five bytes behind the shift's end.
    hashsolver::PutCodeHash8(buf, Put(buf, 100, "b106d3e0") + 5, 0x1357);
    // H2 is forced four bytes behind the compare's end, at at + 7. With at = 230 the compare
    // starts at window position 127, and one byte later nothing is named.
    hashsolver::PutCodeHash8(buf, Put(buf, at, "80fc02") + 4, 0x2468);
    EXPECT_EQ(Identify(buf), want);
  }
}

TEST(BootCode, MemoryWriteStageNamesItsWrittenRows) {
  // Some H1 values keep their own fallback tag for an unlisted H2: E3EAh, FE5Ah, FE64h and FE78h,
  // each in its own format. HiDos is named for both E001h and FFFFh.
  ExpectRows(MemoryWrite, {
                              {0xD1F8, 0xE486, "Hemoroid"},
                              {0xD1F8, 0xF486, "Stoned.Empire.A"},
                              {0xE3EA, 0x1AC2, "Ping_Pong"},
                              {0xE3EA, 0x3F86, "Ping_Pong"},
                              {0xE3EA, 0xA6C7, "Malaga"},
                              {0xE3EA, 0xDAC2, "Ping_Pong"},
                              {0xE3EA, 0x00AB, "Generic.Type_GenericBoot2-E3EA.00AB"},
                              {0xFBD7, 0x4321, "Volga"},
                              {0xFDB6, 0xE001, "HiDos"},
                              {0xFDB6, 0xFFFF, "HiDos"},
                              {0xFE11, 0x0000, "Stoned.Michelangelo"},
                              {0xFE13, 0x7777, "Stoned"},
                              {0xFE17, 0x1357, "Stoned"},
                              {0xFE18, 0xBEEF, "Stoned.Empire"},
                              {0xFE1B, 0x0101, "Stoned.Rostock"},
                              {0xFE1C, 0x85C0, "NewZeland"},
                              {0xFE5A, 0x5B9F, "AntiExe"},
                              {0xFE5A, 0xA096, "AntiExe"},
                              {0xFE5A, 0x0C0D, "Type_AntiExe.Unk?(0C0D)"},
                              {0xFE64, 0x0F43, "Samara"},
                              {0xFE64, 0x3CE1, "Telecom.3445"},
                              {0xFE64, 0x74F1, "Samara"},
                              {0xFE64, 0x7FFA, "Samara"},
                              {0xFE64, 0xABCD, "Type_Telecom? (ABCD)"},
                              {0xFE69, 0x2948, "Yesmile"},
                              {0xFE69, 0x2949, "Nutcracker"},
                              {0xFE78, 0x4177, "Yoshi.MPHT1"},
                              {0xFE78, 0xB5CE, "Yoshi"},
                              {0xFE78, 0x00FE, "Type_Yoshi.unk(00FE)"},
                              {0xFEA2, 0x2222, "Azusa"},
                          });
}

TEST(BootCode, MemoryWriteStageFallsBackByItsGenericCondition) {
  struct Case {
    std::uint16_t h1, h2;
    bool reportGeneric;
    const char* want;
  };
  // With reportGeneric false the tag is still given when H1 is above FE00h, when H1 AND E700h
  // equals E300h, or when H1 is exactly D1F8h. For example, FB12h AND E700h is E300h, so it is
  // named, while E412h gives E400h and FDB6h gives E500h, so neither is. With reportGeneric true
  // every unlisted pair gets the tag.
  const Case cases[] = {
      {0x1234, 0x5678, true, "Type_GenericBoot2.1234-5678"},
      {0x1234, 0x5678, false, ""},
      {0xFE01, 0x5678, false, "Type_GenericBoot2.FE01-5678"},  // above FE00h
      {0xFE00, 0x5678, false, ""},
      {0xE312, 0x5678, false, "Type_GenericBoot2.E312-5678"},  // E300h under the mask E700h
      {0xFB12, 0x5678, false, "Type_GenericBoot2.FB12-5678"},
      {0xE412, 0x5678, false, ""},
      {0x6312, 0x5678, false, ""},
      {0xD1F8, 0x5678, false, "Type_GenericBoot2.D1F8-5678"},
      {0xD1F9, 0x5678, false, ""},
      {0xFDB6, 0xE000, true, "Type_GenericBoot2.FDB6-E000"},  // below the HiDos range
      {0xFDB6, 0xE000, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Trace(c.h1, c.h2) + (c.reportGeneric ? " generic" : ""));
    // The E000h rows also show that an H2 just below the HiDos range falls to this condition
    // rather than to the HiDos row.
    EXPECT_EQ(Identify(StageBlock(MemoryWrite, c.h1, c.h2), kCodeLen, c.reportGeneric), c.want);
  }
}

TEST(BootCode, MemoryWriteStageTakesItsSecondAnchorsInListOrder) {
  // cmp dx,0080h stands before mov ax,0301h, yet the write load is tried first.
  ScanBuffer buf = FillerBlock();
  // The last argument is the second anchor the fixture writes: here mov ax,0301h, with cmp
  // dx,0080h added at 380 before it.
  PutMemoryWriteStage(buf, 0xFE1C, 0x85C0, "b80103");
  Put(buf, 380, "81fa8000");
  // The name comes out at the H2 of the mov ax,0301h search, because that anchor is first in the
  // list even though the compare lies earlier in the code.
  EXPECT_EQ(Identify(buf), "NewZeland");
  // Each cmp form alone, the word compare with DX and the byte compare with DL, also serves as the
  // second anchor.
  for (const char* second : {"81fa8000", "80fa80"}) {
    SCOPED_TRACE(second);
    ScanBuffer alone = FillerBlock();
    PutMemoryWriteStage(alone, 0xFE1C, 0x85C0, second);
    EXPECT_EQ(Identify(alone), "NewZeland");
  }
}

TEST(BootCode, MemoryWriteStageNeedsTheShiftRightBehindTheStore) {
  ScanBuffer buf = FillerBlock();
  PutMemoryWriteStage(buf, 0xFE1C, 0x85C0);
  Put(buf, 215, "20202020");  // the shift removed ...
  EXPECT_EQ(Identify(buf), "");
  Put(buf, 240, "b106d3e0");  // ... and put back 33 bytes behind the store: out of reach
  EXPECT_EQ(Identify(buf), "");
  // The copy at 240 stays in the block, so the name returns only through the copy at 233; this
  // bounds the shift's window between the two offsets.
  Put(buf, 233, "b106d3e0");  // first byte at the last position of its window
  EXPECT_EQ(Identify(buf), "NewZeland");
}

TEST(BootCode, MemoryDecrementStageNamesEveryRow) {
  // 5B7Eh keeps a fallback ("Berylium.Unk"). For 5F1Eh only 0001h and FFFFh name JohnV8 while
  // 0000h gets the generic tag; for 7238h an unlisted H2 gets a tag of its own that carries H2
  // alone. Bracketed names are those of clean loaders.
  ExpectRows(MemoryDecrement, {
                                  {0x4B55, 0x8437, "Xexyl.A"},
                                  {0x5193, 0x1111, "Katana"},
                                  {0x51B0, 0xAC7E, "Yosha"},
                                  {0x5B7E, 0xDC61, "Berylium"},
                                  {0x5B7E, 0xFD79, "Berylium"},
                                  {0x5B7E, 0x0F0F, "Berylium.Unk"},
                                  {0x5BBE, 0x046F, "Mul"},
                                  {0x5BBE, 0x9F7F, "Lamerman"},
                                  {0x5BBE, 0xD01E, "Doomed"},
                                  {0x5BBE, 0xF03B, "Doomed"},
                                  {0x5BBE, 0xFAE8, "AntiMDA"},
                                  {0x5F1E, 0x0001, "JohnV8"},
                                  {0x5F1E, 0xFFFF, "JohnV8"},
                                  {0x5F1E, 0x0000, "Type_GenericBoot3.5F1E-0000"},
                                  {0x6E8B, 0x8EB8, "[Helix]"},
                                  {0x6FB8, 0x3030, "AirCop"},
                                  {0x70D9, 0xE2A8, "[os2/boot]"},
                                  {0x7238, 0x0000, "Orgasmatron"},
                                  {0x7238, 0x97DC, "Incubus"},
                                  {0x7238, 0xE417, "Orgasmatron"},
                                  {0x7238, 0x0001, "Type_GenericBoot3a.0001"},
                                  {0x726E, 0x9999, "Payback"},
                                  {0x727A, 0x31C8, "Incubus"},
                                  {0xAB94, 0x4444, "Vecna"},
                                  {0xF458, 0x0FE3, "Sai.A"},
                              });
}

TEST(BootCode, MemoryDecrementStageTakesH2AtTheSearchResultFromTheBlockStart) {
  ScanBuffer buf = FillerBlock();
  // The last argument is the search result between the anchors: with 20, H2 is read from the
  // block's position 20, counted from 1, that is offset 19, not from behind int 12h.
  PutMemoryDecrementStage(buf, 0x70D9, 0xE2A8, 20);
  ASSERT_EQ(Identify(buf), "[os2/boot]");
  // The bytes right behind int 12h are not fingerprinted ...
  Put(buf, 323, "0102030405060708");
  EXPECT_EQ(Identify(buf), "[os2/boot]");
  // ... those at block position 20 on are.
  Put(buf, 19, "66");
  // Changing the single byte at offset 19 changes H2, so the pair no longer names the loader.
  EXPECT_NE(Identify(buf), "[os2/boot]");
  // The same pair at another distance between the anchors moves the fingerprinted bytes.
  for (int r2 : {3, 33}) {
    SCOPED_TRACE(r2);
    ScanBuffer at = FillerBlock();
    PutMemoryDecrementStage(at, 0x70D9, 0xE2A8, r2);
    EXPECT_EQ(Identify(at), "[os2/boot]");
  }
}

TEST(BootCode, MemoryReadStageNamesItsWrittenRows) {
  ExpectRows(MemoryRead,
             {
                 {0x0BFB, 0x1212, "Print_Monster"}, {0x2BFB, 0x1B5C, "Stonehenge"},
                 {0x2BFB, 0x2AE0, "LZR"},           {0x2BFB, 0xE480, "LZR"},
                 {0x3ACA, 0x0000, "Yesmile.Orcam"}, {0x43BE, 0x5151, "Frankenstein"},
                 {0x53BE, 0x6161, "Keydrop"},       {0x5ACA, 0x7171, "Brain"},
                 {0x74D3, 0x365D, "Michelangelo"},  {0x74D3, 0xAF52, "Hysteria"},
                 {0x83BE, 0x0292, "Ripper"},        {0x83BE, 0x0293, "Type_Ripper.Unknown(0293)"},
                 {0x8D4F, 0x8181, "Sampo"},         {0xB43A, 0xF9F0, "[FVS]"},
                 {0xB480, 0x9191, "Exe_Bug"},       {0xD8B1, 0xA1A1, "Good_Doctor"},
                 {0xFD0C, 0xB1B1, "CriCri"},        {0xFD4B, 0x5554, "Form.D1"},
                 {0xFE60, 0xF920, "Joshi"},         {0xFEA1, 0xC1C1, "Implant"},
                 {0xFEB2, 0x8020, "Joshi"},         {0xFEDB, 0x20AC, "Intended_Virus"},
                 {0xFEDB, 0x5C4B, "[FreeDos7?]"},   {0xFEDB, 0x5C4C, "Type_GenericBoot5.FEDB-5C4C"},
             });
}

TEST(BootCode, MemoryReadStageTakesItsSecondAnchorsInListOrder) {
  // mov ah,8 ; int 13h nearer the load than shl ax,cl ; mov es,ax: the shift is tried first,
  // and H2 is taken at its search result (50), not at the nearer one's (30).
  ScanBuffer buf = FillerBlock();
  // The shift with mov es,ax lies at search result 50 behind the load at 603.
  PutMemoryReadStage(buf, 0x74D3, 0x365D, "d3e08ec0", 50);
  // mov ah,8 ; int 13h is placed at search result 30, nearer the load. It is found only if the
  // shift search fails, and then H2 would be taken at 30 and the name would change.
  Put(buf, SecondAnchorAt(603, 30, "b408cd13"), "b408cd13");
  EXPECT_EQ(Identify(buf), "Michelangelo");
  for (const char* second : {"d3c08ec0", "d3e08ec0", "b404cd1a", "b408cd13"}) {
    SCOPED_TRACE(second);
    ScanBuffer alone = FillerBlock();
    // 67 is the last window position. Each of the four second anchors is accepted there: rol or
    // shl with mov es,ax, the clock read int 1Ah, and the drive-parameter read int 13h.
    PutMemoryReadStage(alone, 0x74D3, 0x365D, second, 67);  // last position of the window
    EXPECT_EQ(Identify(alone), "Michelangelo");
  }
}

TEST(BootCode, HookedCallStageNamesItsWrittenRows) {
  // 5462h names Ginger with H2 equal to H1, and several A9xxh values lead to Ginger or Ginger.2471
  // depending on the pair.
  ExpectRows(HookedCall, {
                             {0x0FE9, 0x0F0F, "Yosha"},
                             {0x23DF, 0xD4A1, "Tequila"},
                             {0x2574, 0x2CDC, "[thimble]"},
                             {0x26D4, 0x2CDC, "[thimble]"},
                             {0x44BC, 0x0754, "[DrvSpace/Harbor]"},
                             {0x5462, 0x5462, "Ginger"},
                             {0x64FE, 0x448C, "[sqp]"},
                             {0x7E48, 0x559F, "Tomalak"},
                             {0x80AF, 0xB420, "[WinXP]"},
                             {0xA9A0, 0x444C, "Ginger"},
                             {0xA9A0, 0x644C, "Ginger"},
                             {0xA9B3, 0x644C, "Ginger"},
                             {0xA9B6, 0x444C, "Ginger.2471"},
                             {0xA9D8, 0x444C, "Ginger"},
                             {0xB502, 0x08C3, "Push.964"},
                             {0xB5B4, 0xD5E2, "[quarry]"},
                             {0xBE3A, 0xC016, "[s3c]"},
                             {0xD4FE, 0x448C, "[syquest]"},
                             {0xDCAA, 0x54C2, "Natas"},
                             {0xDCAA, 0xF8C2, "Natas.4788"},
                             {0xDCAD, 0x34C2, "Malware!d90a"},
                             {0xF860, 0x0000, "Hive"},
                         });
}

TEST(BootCode, UnlistedPairsGiveTheStageTagByItsCondition) {
  struct Case {
    const char* stage;
    StageBuilder build;
    bool reportGeneric;
    const char* want;
  };
  // With reportGeneric false the shift, decrement and read stages still give their tags, but the
  // hooked-call stage's EXE-header tag appears only when generic names are asked for.
  const Case cases[] = {
      {"shift", PutShiftStage, false, "Type_GenericBoot1.1234-5678"},
      {"decrement", MemoryDecrement, false, "Type_GenericBoot3.1234-5678"},
      {"read", MemoryRead, false, "Type_GenericBoot5.1234-5678"},
      {"hooked", HookedCall, true, "Type_GenericExeHeader.1234-5678"},
      {"hooked", HookedCall, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stage) + (c.reportGeneric ? " generic" : ""));
    EXPECT_EQ(Identify(StageBlock(c.build, 0x1234, 0x5678), kCodeLen, c.reportGeneric), c.want);
  }
  // Zero fingerprints are returned like any other.
  EXPECT_EQ(Identify(StageBlock(PutShiftStage, 0x0000, 0x0000)), "Type_GenericBoot1.0000-0000");
}

TEST(BootCode, HookedCallStageFindsTheVectorAddressOnlyBeforeItsFirstAnchor) {
  const struct {
    std::string_view second;
    std::int64_t at;
    const char* want;
  } cases[] = {
      {"80fc03", 740, "Tequila"}, {"813f4d5a", 740, "Tequila"}, {"be4c00", 650, "Tequila"},
      {"be4c00", 689, "Tequila"}, {"be4c00", 740, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.second) + " at " + std::to_string(c.at));
    ScanBuffer buf = FillerBlock();
    PutHookedCallStage(buf, 0x23DF, 0xD4A1, c.second, c.at);
    EXPECT_EQ(Identify(buf), c.want);
  }
  // The write test wins over an EXE-header test that stands before it.
  ScanBuffer buf = FillerBlock();
  PutHookedCallStage(buf, 0x23DF, 0xD4A1, "80fc03", 760);
  Put(buf, 740, "813f4d5a");
  // Both compares are present; the write compare at 760 sets H2 because it comes first in the
  // list, although the MZ compare at 740 lies earlier.
  EXPECT_EQ(Identify(buf), "Tequila");
  // Without mov ax,0301h the stage does not run.
  Put(buf, 720, "202020");
  // Three fill bytes at 720 overwrite mov ax,0301h, so the first anchor is gone and the stage
  // names nothing.
  EXPECT_EQ(Identify(buf), "");
}

TEST(BootCode, FirstStageWithANameEndsTheSearch) {
  struct Case {
    const char* what;
    StageBuilder first;
    std::uint16_t h1, h2;
    StageBuilder later;
    std::uint16_t laterH1, laterH2;
    bool reportGeneric;
    const char* want;
    const char* laterAlone;  // what the later stage names on its own
  };
  // Stages run in a fixed order, and a later one runs only if no earlier one named anything. The
  // third case shows that a write stage giving "" under reportGeneric false does not stop the
  // decrement stage.
  const Case cases[] = {
      {"generic shift name beats a decrement row", PutShiftStage, 0x1234, 0x5678, MemoryDecrement,
       0x4B55, 0x8437, false, "Type_GenericBoot1.1234-5678", "Xexyl.A"},
      {"clean name beats a read row", MemoryDecrement, 0x70D9, 0xE2A8, MemoryRead, 0x74D3, 0x365D,
       false, "[os2/boot]", "Michelangelo"},
      {"write stage without a name lets the decrement stage name", MemoryWrite, 0x1234, 0x5678,
       MemoryDecrement, 0x4B55, 0x8437, false, "Xexyl.A", "Xexyl.A"},
      {"write stage generic name with generic names asked for", MemoryWrite, 0x1234, 0x5678,
       MemoryDecrement, 0x4B55, 0x8437, true, "Type_GenericBoot2.1234-5678", "Xexyl.A"},
      {"read stage row beats a hooked-call row", MemoryRead, 0x74D3, 0x365D, HookedCall, 0x23DF,
       0xD4A1, true, "Michelangelo", "Tequila"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanBuffer buf = FillerBlock();
    c.first(buf, c.h1, c.h2);
    c.later(buf, c.laterH1, c.laterH2);
    EXPECT_EQ(Identify(buf, kCodeLen, c.reportGeneric), c.want);
    // The later stage alone must name its own row, so the first check shows precedence and not a
    // later stage that fails anyway.
    EXPECT_EQ(Identify(StageBlock(c.later, c.laterH1, c.laterH2), kCodeLen, c.reportGeneric),
              c.laterAlone);
  }
}

TEST(BootCode, TheWindowBoundsTheFirstAnchorSearches) {
  // A window of 3 (length 4) finds a first anchor only at positions 1 and 2; the second
  // anchor's own window is not bounded by the length.
  for (const auto& [at, want] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "Type_GenericBoot1.1357-2468"}, {1, "Type_GenericBoot1.1357-2468"}, {2, ""}}) {
    SCOPED_TRACE(at);
    ScanBuffer buf = FillerBlock();
    hashsolver::PutCodeHash8(buf, Put(buf, at, "b106d3e0") + 5, 0x1357);
    hashsolver::PutCodeHash8(buf, Put(buf, 60, "80fc02") + 4, 0x2468);
    EXPECT_EQ(Identify(buf, 4), want);
  }
  // A length of 0 or 1 leaves no window (not a window of 65,535 bytes).
  const ScanBuffer buf = StageBlock(PutShiftStage, 0x1357, 0x2468);
  EXPECT_EQ(Identify(buf, 2), "");
  EXPECT_EQ(Identify(buf, 1), "");
  EXPECT_EQ(Identify(buf, 0), "");
  // StageBlock puts the shift at offset 100, position 101. Length 103 reaches it as the last
  // allowed position (103 - 2) and 102 does not.
  EXPECT_EQ(Identify(buf, 103), "Type_GenericBoot1.1357-2468");  // first byte at position 101
  EXPECT_EQ(Identify(buf, 102), "");
}

TEST(BootCode, FingerprintsPastTheBlockReadTheFillByte) {
  // cmp ah,2 ends at the block's last byte: H2, four bytes further, lies wholly outside.
  ScanBuffer buf = testsupport::ScanBlock();
  // Sets 189 bytes in front of the block's end to 41h; the fixture's shift, H1 and compare are
  // then written over part of them.
  for (std::int64_t i = 8000; i < 8189; ++i) SetByteAt(buf, i, 0x41);
  hashsolver::PutCodeHash8(buf, Put(buf, 8100, "b106d3e0") + 5, 0x1357);
  Put(buf, 8189, "80fc02");
  // The compare ends at 8191, so H2 is hashed entirely from bytes read past the block, giving the
  // fixed FFABh of this expectation.
  EXPECT_EQ(Identify(buf, 8192), "Type_GenericBoot1.1357-FFAB");
  // An anchor cut by the block's end is not found.
  Put(buf, 8189, "4180fc");
  // Only 80h FCh fit at 8190 and 8191; the 02h byte would fall outside the block, so the compare,
  // and with it the stage, is not found.
  EXPECT_EQ(Identify(buf, 8192), "");
}

// The boot-sector prologue cli ; xor ax,ax ; mov ss,ax ; mov sp,7C00h ; push ss ; pop es.
constexpr std::string_view kPrologue = "fa33c08ed0bc007c1607";

// The prologue takes offsets 0 to 9, so the code starts at offset 10 (position 11), and the block
// is identified with the default length and generic flag.
std::string AfterPrologue(std::string_view code) {
  ScanBuffer buf = FillerBlock();
  Put(buf, Put(buf, 0, kPrologue), code);
  return Identify(buf);
}

TEST(BootCode, RegisterLoadsNameTheThreeSectorWriteOfTheLoadedSector) {
  const struct {
    const char* code;  // from position 11 on
    const char* want;
  } cases[] = {
      {"b803028bdccd13", "Moloch"},    // mov ax,0203h ; mov bx,sp ; int 13h
      {"b80302bb007ccd13", "Moloch"},  // mov ax,0203h ; mov bx,7C00h ; int 13h
      {"b801028bdccd13", ""},          // one sector only
      {"b003b402b37cb700cd13", ""},    // BH and BL swapped: BX = 007Ch
      {"b003b402b700b37c8bdccd13", "Moloch"},
      {"b80302bb007b8bcdcd13", "Moloch"},    // the move's second byte is no interrupt call ...
      {"b80302bb007b8bcd90", ""},            // ... so alone it names nothing
      {"b80301cdb402bb007ccd13", "Moloch"},  // the interrupt number is read as an opcode
      {"b80302bb007c9090909090909090909090909090cd13", "Moloch"},  // int at position 31
      {"b80302bb007c909090909090909090909090909090cd13", ""},      // int at position 32
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(AfterPrologue(c.code), c.want);
  }
}

TEST(BootCode, RegisterLoadsNeedThePrologueWithPushSsPopEs) {
  // Each start lacks the exact prologue at offset 0: push es instead of pop es, a stack top of
  // 7D00h, or a nop in front of cli.
  for (const char* start :
       {"fa33c08ed0bc007c1606b803028bdccd13", "fa33c08ed0bc007d1607b803028bdccd13",
        "90fa33c08ed0bc007c1607b803028bdccd13"}) {
    SCOPED_TRACE(start);
    ScanBuffer buf = FillerBlock();
    Put(buf, 0, start);
    EXPECT_EQ(Identify(buf), "");
  }
}

TEST(BootCode, RegisterLoadsReplaceAnEarlierName) {
  ScanBuffer buf = StageBlock(PutShiftStage, 0x6D6C, 0xBC09);
  ASSERT_EQ(Identify(buf), "Uniform");
  // The prologue and loads at offsets 0 to 16 leave the shift stage at 100 intact, yet Moloch
  // replaces Uniform.
  Put(buf, Put(buf, 0, kPrologue), "b803028bdccd13");
  EXPECT_EQ(Identify(buf), "Moloch");
  // Offset 11 is the low byte of mov ax,0203h, so AX becomes 0201h: one sector, no Moloch, and the
  // shift stage's name is returned again.
  Put(buf, 11, "01");  // one sector: the earlier name stays
  EXPECT_EQ(Identify(buf), "Uniform");
}

}  // namespace
