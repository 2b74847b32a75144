/*
 * Checks the disk I/O stage of boot identification, which names a staged boot block by its two
 * 16-bit code hashes H1 and H2. The tests cover the table of named pairs, the generic
 * "Type_GenericBoot4.H1-H2" fallback, the need for all three loads, fingerprinting of only the
 * first write load, and the hand-over to the memory read stage. They also check that harmless code
 * stops later stages and that an earlier name keeps this stage from running.
 */
#include "heuristics_dos/boot_disk_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/boot_fixture.h"
#include "test_support.h"

namespace {

using namespace bootfixture;

// One expected result: the two hashes staged into the block and the name Identify must return for
// them.
struct Row {
  std::uint16_t h1, h2;
  const char* want;
};

// Labels a failing row in decimal, so 0x3862/0x5C4A prints as "14434/23626".
std::string Trace(std::uint16_t h1, std::uint16_t h2) {
  return std::to_string(h1) + "/" + std::to_string(h2);
}

TEST(BootDiskIO, NamesItsWrittenRows) {
  const Row rows[] = {
      // fallback rows and the rows they name
      {0x3862, 0x5C4A, "Pure"},
      {0x3862, 0x8516, "_6000"},
      {0x3862, 0xC594, "Pure.Mumzi"},
      {0x3862, 0x00C5, "GenBoot7.00C5"},
      {0x8FEB, 0x0000, "Paris.4909.B.exact"},
      {0x8FEB, 0x8FEB, "Paris.4909.B.exact"},
      {0xA77C, 0x4D78, "DOS.Boot.Config"},
      {0xCE01, 0xFFFF, "HMA_Boot"},
      {0xD58E, 0x0486, "Rotcel.B"},
      {0xD58E, 0x0E86, "Rotceh.A"},
      {0xD58E, 0x0487, "Rotcel.Unknown!"},
      {0xE71D, 0xD8F2, "Stoned.Sepultura"},
      {0xE71D, 0xE0F2, "Horse"},
      {0xE71D, 0x1111, "Stoned.Unknown"},
      {0xE93D, 0x9E3E, "Manya"},
      {0xE93D, 0xB76E, "Civil_Defense.A"},
      {0xE93D, 0x1234, "Type_GenericBoot-E93D-1234"},
      // clean loaders
      {0x07C4, 0xFBA1, "[Lantern]"},
      {0x0882, 0xC630, "[Author]"},
      {0x18C8, 0xEA0C, "[sqpp]"},
      {0x1E04, 0x4942, "[fdisk.pts]"},
      {0x330C, 0x51EE, "[syqu]"},
      {0x7B53, 0x90DA, "[nod]"},
      {0x8681, 0x3938, "[quarry]"},
      {0x8A61, 0xBDD6, "[BM]"},
      {0x9F1A, 0x3F80, "[WinXP]"},
      {0xBDE2, 0x820C, "[squat]"},
      // known harmless code
      {0x7E11, 0xB6D8, " "},
      // further rows
      {0x38C0, 0x9D8F, "One_Half"},
      {0x55A7, 0xC0AE, "Michelangelo.Daniela"},
      {0x592A, 0x0149, "Outsider.1540"},
      {0x592A, 0x9E89, "Outsider.1452"},
      {0x592A, 0x9CF9, "Vecna.1402.exact"},
      {0x8903, 0x4D78, "Ripper"},
      {0x33B2, 0x1AF8, "Stoned.DA.exact"},
      {0x33BA, 0x1AF8, "Stoned.B4"},
      {0xEF5C, 0x97F3, "Brr.A"},
      {0xEF7C, 0x9833, "Brr.B"},
      // a listed H2 under another H1 is no row
      {0x7E11, 0xB6D9, "Type_GenericBoot4.7E11-B6D9"},
      {0x33B3, 0x1AF8, "Type_GenericBoot4.33B3-1AF8"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Trace(r.h1, r.h2));
    ScanBuffer buf = StageBlock(PutDiskIOStage, r.h1, r.h2);
    // Guards the fixture: the staged block must really hash to H1 at offset 503, or a wrong name
    // would point at the stage and not at the row.
    ASSERT_EQ(CodeHash16(buf, 503), r.h1);
    EXPECT_EQ(Identify(buf), r.want);
  }
}

TEST(BootDiskIO, UnlistedPairsNameThemselvesWhenAskedOrWithH2Of4D78) {
  const struct {
    std::uint16_t h1, h2;
    bool reportGeneric;
    const char* want;
  } cases[] = {
      {0x1234, 0x5678, true, "Type_GenericBoot4.1234-5678"},
      {0x1234, 0x5678, false, ""},
      {0x1234, 0x4D78, false, "Type_GenericBoot4.1234-4D78"},
      {0x8903, 0x4D78, false, "Ripper"},
      {0x8903, 0x4D79, false, ""},
  };
  // The 4D78 rows show that an H2 of 4D78 names an unlisted pair even without generic reporting,
  // while a listed pair such as Ripper still takes its own name.
  for (const auto& c : cases) {
    SCOPED_TRACE(Trace(c.h1, c.h2) + (c.reportGeneric ? " generic" : ""));
    EXPECT_EQ(Identify(StageBlock(PutDiskIOStage, c.h1, c.h2), kCodeLen, c.reportGeneric), c.want);
  }
}

TEST(BootDiskIO, NeedsAllThreeLoadsInAnyOrder) {
  const ScanBuffer full = StageBlock(PutDiskIOStage, 0x38C0, 0x9D8F);
  ASSERT_EQ(Identify(full), "One_Half");
  for (std::int64_t at : {500, 540, 560}) {
    SCOPED_TRACE(at);
    ScanBuffer buf = full;
    // Overwriting any one of the three load sites breaks the match, so no name is given.
    Put(buf, at, "202020");
    EXPECT_EQ(Identify(buf), "");
  }
  // The read load may stand behind the others.
  ScanBuffer moved = full;
  Put(moved, 540, "202020");
  Put(moved, 900, "b80102");
  EXPECT_EQ(Identify(moved), "One_Half");
}

TEST(BootDiskIO, OnlyTheFirstWriteLoadIsFingerprinted) {
  ScanBuffer buf = StageBlock(PutDiskIOStage, 0x38C0, 0x9D8F);
  // A second write load at 800, followed by a hash that some table rows use, must not change the
  // name taken from the first.
  hashsolver::PutCodeHash16(buf, Put(buf, 800, "b80103"), 0x1AF8);
  EXPECT_EQ(Identify(buf), "One_Half");
}

TEST(BootDiskIO, WithoutTheReadLoadTheMemoryReadStageRuns) {
  ScanBuffer buf = StageBlock(PutDiskIOStage, 0x38C0, 0x9D8F);
  PutMemoryReadStage(buf, 0x74D3, 0x365D);
  EXPECT_EQ(Identify(buf), "One_Half");
  // Erasing the read load stops this stage from naming the block, so the memory read stage's own
  // fingerprint decides the name.
  Put(buf, 540, "202020");
  EXPECT_EQ(Identify(buf), "Michelangelo");
}

TEST(BootDiskIO, HarmlessCodeEndsTheLaterStages) {
  ScanBuffer buf = StageBlock(PutDiskIOStage, 0x7E11, 0xB6D8);
  PutMemoryReadStage(buf, 0x74D3, 0x365D);
  PutHookedCallStage(buf, 0x23DF, 0xD4A1);
  EXPECT_EQ(Identify(buf), " ");
}

TEST(BootDiskIO, DoesNothingOnceANameIsFound) {
  const ScanBuffer buf = StageBlock(PutDiskIOStage, 0x38C0, 0x9D8F);
  // A state preset with a name must come back with name and result unchanged and with p1 and h1
  // still zero, which shows that nothing was searched or hashed.
  BootIdState named(buf, kCodeLen - 1, true);
  named.name = "Katana";
  named.result = "Katana";
  IdentifyBootDiskIO(named);
  EXPECT_EQ(named.name, "Katana");
  EXPECT_EQ(named.result, "Katana");
  EXPECT_EQ(named.p1, 0);
  EXPECT_EQ(named.h1, 0);

  BootIdState fresh(buf, kCodeLen - 1, true);
  IdentifyBootDiskIO(fresh);
  EXPECT_EQ(fresh.result, "One_Half");
  // p2 and the hashes record the second search hit and the fingerprint pair that produced the
  // name.
  EXPECT_EQ(fresh.p1, 504);  // the search result: position just behind mov cx,0001h
  EXPECT_EQ(fresh.p2, 564);
  EXPECT_EQ(fresh.h1, 0x38C0);
  EXPECT_EQ(fresh.h2, 0x9D8F);

  // A name of an earlier stage keeps the stage from running in the full identification too.
  ScanBuffer both = buf;
  // The shift stage runs earlier and names the block, so the disk I/O stage's One_Half never
  // appears.
  PutShiftStage(both, 0x6D6C, 0xBC09);
  EXPECT_EQ(Identify(both), "Uniform");
}

}  // namespace
