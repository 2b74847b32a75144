/*
 * Checks sorted pair tables that map a 16-bit key and sub value to a row of text. Compile-time
 * checks accept a table only when it is sorted by key, has its any-row before its listed values,
 * repeats no pair and has no inverted range. Lookups are expected to pick the narrowest matching
 * row of the key. The hash solver is checked to write bytes that give a wanted 16-bit hash at a
 * position. A two-table lookup ranks rows matched on masked low bits between exact values and the
 * any-row.
 */
#include "core/pair_table.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/hash_solver.h"
#include "test_support.h"

namespace {

constexpr std::array kRows = {
    Pair(0x0000, 0x0000, "zero", RowKind::Ignore),
    Pair(0x2DF0, 0xC478, "Jerusalem"),
    Pair(0x2DF0, 0xF378, "Jerusalem"),
    AnySub(0x2DF0, "Jerusalem.?"),
    SubRange(0x5F1E, 0x0001, 0xFFFF, "JohnV8"),
    SubRange(0xFDB6, 0xE001, 0xFFFF, "HiDos"),
    AnySub(0xFE5A, "Type_AntiExe.Unk?(", RowKind::Generic),
    Pair(0xFE5A, 0x5B9F, "AntiExe"),
    Pair(0xFE5A, 0xA096, "AntiExe"),
};
// Rows as written above are not in order: the any-row of FE5A stands before its listed values.
static_assert(!IsPairTable(kRows));

// Same rows as kRows except that the any-row of 2DF0 now comes before its listed values, which is
// enough to pass the check.
constexpr std::array kSorted = {
    Pair(0x0000, 0x0000, "zero", RowKind::Ignore),
    AnySub(0x2DF0, "Jerusalem.?"),
    Pair(0x2DF0, 0xC478, "Jerusalem"),
    Pair(0x2DF0, 0xF378, "Jerusalem"),
    SubRange(0x5F1E, 0x0001, 0xFFFF, "JohnV8"),
    SubRange(0xFDB6, 0xE001, 0xFFFF, "HiDos"),
    AnySub(0xFE5A, "Type_AntiExe.Unk?(", RowKind::Generic),
    Pair(0xFE5A, 0x5B9F, "AntiExe"),
    Pair(0xFE5A, 0xA096, "AntiExe"),
};
static_assert(IsPairTable(kSorted));
// Each of these tables breaks one rule: keys descending, the same pair twice, or a range whose low
// end exceeds its high end.
static_assert(!IsPairTable(std::array{Pair(2, 1, "b"), Pair(1, 1, "a")}));
static_assert(!IsPairTable(std::array{Pair(1, 1, "a"), Pair(1, 1, "b")}));
static_assert(!IsPairTable(std::array{SubRange(1, 5, 4, "a")}));

struct LookupCase {
  std::uint16_t key, sub;
  const char* want;  // nullptr: no row
};

TEST(PairTable, NarrowestRowOfTheKeyWins) {
  // A listed value beats the key's any-row (FE5A/A096 against FE5A/A097); range rows match only
  // inside their bounds (5F1E/0000 and FDB6/E000 sit just below theirs); a key with nothing
  // matching, such as 0000/0001, gives no row.
  const LookupCase cases[] = {
      {0x2DF0, 0xC478, "Jerusalem"},   {0x2DF0, 0xF378, "Jerusalem"},
      {0x2DF0, 0x1234, "Jerusalem.?"}, {0x0000, 0x0000, "zero"},
      {0x0000, 0x0001, nullptr},       {0x5F1E, 0x0000, nullptr},
      {0x5F1E, 0x0001, "JohnV8"},      {0x5F1E, 0xFFFF, "JohnV8"},
      {0xFDB6, 0xE000, nullptr},       {0xFDB6, 0xE001, "HiDos"},
      {0xFE5A, 0xA096, "AntiExe"},     {0xFE5A, 0xA097, "Type_AntiExe.Unk?("},
      {0x1234, 0x0000, nullptr},       {0xFFFF, 0xFFFF, nullptr},
  };
  for (const auto& c : cases) {
    const PairRow* row = FindPair(kSorted, c.key, c.sub);
    SCOPED_TRACE(std::to_string(c.key) + "/" + std::to_string(c.sub));
    if (c.want == nullptr) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_STREQ(row->text, c.want);
    }
  }
  EXPECT_TRUE(HasKey(kSorted, 0xFE5A));
  EXPECT_FALSE(HasKey(kSorted, 0xFE5B));
  // The any-row counts along with the two listed values of FE5A, giving 3.
  EXPECT_EQ(RowsOfKey(kSorted, 0xFE5A).size(), 3u);
  EXPECT_EQ(FindPair(kSorted, 0x0000, 0x0000)->kind, RowKind::Ignore);
}

TEST(HashSolver, GivesEveryWantedValueAndKeepsTheBytesBefore) {
  for (const std::uint16_t want : {0x0000, 0x0001, 0x7383, 0xC478, 0xFFFF}) {
    // The block starts as 24 bytes of 5A, so byte 5 still reading 5A after the write shows the
    // solver left it as it was.
    ScanBuffer buf = testsupport::ScanBlock(0, "5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A");
    hashsolver::PutCodeHash16(buf, 0, want);
    EXPECT_EQ(CodeHash16(buf, 0), want);
    EXPECT_EQ(ByteAt(buf, 5), 0x5A);
    hashsolver::PutCodeHash8(buf, 15, want);  // shares its first byte with the stretch above
    EXPECT_EQ(CodeHash8(buf, 15), want);
    // Checking the first hash again shows that solving the later stretch did not undo the earlier
    // one.
    EXPECT_EQ(CodeHash16(buf, 0), want);
    hashsolver::PutCodeHash4(buf, 30, want);
    EXPECT_EQ(CodeHash4(buf, 30), want);
  }
}

}  // namespace

namespace {

constexpr std::array kExactRows = {
    AnySub(0x1000, "any"),
    Pair(0x1000, 0x5ADF, "exact"),
    Pair(0x2000, 0x0001, "other key"),
};
constexpr std::array kLowRows = {
    Pair(0x1000, 0x0ADF, "low bits"),
    Pair(0x2000, 0x0ADF, "low bits of 2000"),
};
static_assert(IsPairTable(kExactRows) && IsPairTable(kLowRows));

TEST(PairTable, LowBitRowsRankBetweenListedValuesAndTheAnyRow) {
  const auto text = [](std::uint16_t key, std::uint16_t sub) -> std::string {
    // Mask 0FFF keeps the low 12 bits of the sub, so 3ADF and FADF both match a low-bits row whose
    // sub is 0ADF.
    const PairRow* row = FindPairOrLowBits(kExactRows, kLowRows, key, sub, 0x0FFF);
    return row == nullptr ? "-" : row->text;
  };
  EXPECT_EQ(text(0x1000, 0x5ADF), "exact");
  EXPECT_EQ(text(0x1000, 0x3ADF), "low bits");
  // 3ADE masks to 0ADE, which no low row holds, so the any-row of 1000 is used.
  EXPECT_EQ(text(0x1000, 0x3ADE), "any");
  EXPECT_EQ(text(0x2000, 0x0001), "other key");
  EXPECT_EQ(text(0x2000, 0xFADF), "low bits of 2000");
  // Key 2000 has no any-row, so missing in both tables gives no row.
  EXPECT_EQ(text(0x2000, 0xFADE), "-");
  // Low-bits rows belong to their key: 3000 gets no row although its sub equals their 0ADF.
  EXPECT_EQ(text(0x3000, 0x0ADF), "-");
}

}  // namespace
