#include "core/pattern_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::ScanBlock;

struct SearchCase {
  const char* name;
  std::int64_t at;  // where the bytes lie in the block
  std::string_view bytes;
  std::int64_t start;  // the window
  std::uint16_t size;
  std::string_view pattern;
  std::uint8_t firstByte;
  bool found;
  std::uint16_t pos;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

const SearchCase kSearchCases[] = {
    {"match inside the window", 0, "AA BB CC DD", 0, 4, "bbcc", 0xBB, true, 4},
    {"match running past the window", 0, "AA BB CC DD", 0, 3, "bbccdd", 0xBB, true, 5},
    {"match starting at the last position is not tried", 0, "AA BB CC DD", 0, 2, "bbccdd", 0xBB,
     false, 0},
    {"no match at the last position", 0, "AA BB CC", 0, 2, "bbcc", 0xBB, false, 0},
    {"failed candidates go on one position at a time", 0, "90 90 90 E8", 0, 4, "90e8", 0x90, true,
     5},
    {"first of two matches", 0, "BB CC BB CC", 0, 4, "bbcc", 0xBB, true, 3},
    {"overlapping candidate", 0, "BB BB CC", 0, 3, "bbcc", 0xBB, true, 4},
    {"upper-case pattern", 0, "AA BB CC DD", 0, 4, "BBCC", 0xBB, true, 4},
    {"odd last character is ignored", 0, "AA BB CC DD", 0, 4, "bbccd", 0xBB, true, 4},
    {"pair 1 is not read", 0, "AA BB CC DD", 0, 4, "zzcc", 0xBB, true, 4},
    {"one-pair pattern", 0, "AA BB CC DD", 0, 4, "bb", 0xBB, true, 3},
    {"positions count from the window's start", 100, "AA BB CC DD", 100, 4, "bbcc", 0xBB, true, 4},
    {"the window starts behind a candidate", 100, "BB CC AA BB CC", 101, 4, "bbcc", 0xBB, true, 5},
    {"match running into the fill", 0, "AA BB", 0, 3, "bbffff", 0xBB, true, 5},
    {"match running past the block reads FF", 8189, "AA BB CC", 8189, 3, "bbccff", 0xBB, true, 5},
    {"past the block is never 00", 8189, "AA BB CC", 8189, 3, "bbcc00", 0xBB, false, 0},
    {"first byte absent", 0, "AA BB CC DD", 0, 4, "eecc", 0xEE, false, 0},
    {"size 0", 0, "BB CC", 0, 0, "bbcc", 0xBB, false, 0},
    {"size 1", 0, "BB CC", 0, 1, "bbcc", 0xBB, false, 0},
    {"bad pair in a window without the first byte", 0, "90 90 90 B8 00", 0, 3, "b8zz01", 0xB8,
     false, 0},
    {"bad pair with the first byte only at the last position", 0, "90 90 B8 00", 0, 3, "b8zz01",
     0xB8, false, 0},
    {"bad odd last character is never parsed", 0, "B8 01", 0, 2, "b801z", 0xB8, true, 3},
};

class FCFraqTest : public testing::TestWithParam<SearchCase> {};

TEST_P(FCFraqTest, FindsThePositionBehindTheMatch) {
  const SearchCase& c = GetParam();
  const ScanBuffer buf = ScanBlock(c.at, c.bytes);
  std::uint16_t pos = 0xBEEF;
  testing::internal::CaptureStdout();
  EXPECT_EQ(FCFraq(buf, c.start, c.pattern, c.firstByte, c.size, pos), c.found);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(pos, c.pos);
}

TEST_P(FCFraqTest, TheIndexedSearchFindsTheSame) {
  const SearchCase& c = GetParam();
  const ScanBuffer buf = ScanBlock(c.at, c.bytes);
  const BytePositions index(buf);
  std::uint16_t pos = 0xBEEF;
  testing::internal::CaptureStdout();
  EXPECT_EQ(FCFraq(index, c.start, c.pattern, c.firstByte, c.size, pos), c.found);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(pos, c.pos);
}

INSTANTIATE_TEST_SUITE_P(Cases, FCFraqTest, testing::ValuesIn(kSearchCases),
                         [](const testing::TestParamInfo<SearchCase>& info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (char ch : std::string_view(info.param.name)) {
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

// A pattern of 130 pairs is compared to its last pair.
TEST(FCFraq, ComparesEveryPairOfALongPattern) {
  ScanBuffer buf;
  FillScanBuffer(buf);
  std::string pattern;
  for (int k = 1; k <= 130; ++k) {
    const auto b = static_cast<std::uint8_t>(k * 7);  // all different
    SetByteAt(buf, k - 1, b);
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    pattern += pair;
  }
  std::uint16_t pos = 0;
  EXPECT_TRUE(FCFraq(buf, 0, pattern, 7, 130, pos));
  EXPECT_EQ(pos, 131);
  pattern.back() = pattern.back() == '0' ? '1' : '0';
  EXPECT_FALSE(FCFraq(buf, 0, pattern, 7, 130, pos));
  EXPECT_EQ(pos, 0);
}

// The next search of a chain starts at the byte behind the match: offset Pos - 1 of the window.
TEST(FCFraq, ChainsFromThePositionBehindTheMatch) {
  const ScanBuffer buf = ScanBlock(10, "E8 00 00 5D 81 ED 03 01");
  std::uint16_t pos = 0;
  ASSERT_TRUE(FCFraq(buf, 0, "e80000", 0xE8, 64, pos));
  EXPECT_EQ(pos, 14);
  const std::int64_t next = 0 + pos - 1;
  EXPECT_EQ(ByteAt(buf, next), 0x5D);
  ASSERT_TRUE(FCFraq(buf, next, "81ed", 0x81, 16, pos));
  EXPECT_EQ(pos, 4);
}

// A bad pair met while a candidate is compared is a fault of the program: the message on standard
// output and exit code 2 at once.
TEST(FCFraqDeathTest, BadPairWithTheFirstBytePresentEndsTheProgram) {
  const ScanBuffer buf = ScanBlock(0, "90 B8 00 01");
  const std::string text = testsupport::OutputOfExit(
      [&buf] {
        std::uint16_t pos = 0;
        FCFraq(buf, 0, "b8zz01", 0xB8, 4, pos);
        std::_Exit(98);
      },
      2);
  EXPECT_EQ(text, "[!] FCFraq: constant: Internal error (val): b8zz01\n");
}

TEST(FCFraqDeathTest, TheIndexedSearchEndsTheProgramOnABadPairToo) {
  const ScanBuffer buf = ScanBlock(0, "90 B8 00 01");
  const BytePositions index(buf);
  const std::string text = testsupport::OutputOfExit(
      [&index] {
        std::uint16_t pos = 0;
        FCFraq(index, 0, "b8zz01", 0xB8, 4, pos);
        std::_Exit(98);
      },
      2);
  EXPECT_EQ(text, "[!] FCFraq: constant: Internal error (val): b8zz01\n");
}

TEST(BytePositions, ListsEveryOffsetOfEachValueAscending) {
  const ScanBuffer buf = ScanBlock(3, "41 00 41 42");  // the rest is fill
  const BytePositions index(buf);
  EXPECT_EQ(std::vector<std::uint16_t>(index.Of(0x41).begin(), index.Of(0x41).end()),
            (std::vector<std::uint16_t>{3, 5}));
  EXPECT_EQ(std::vector<std::uint16_t>(index.Of(0x00).begin(), index.Of(0x00).end()),
            (std::vector<std::uint16_t>{4}));
  EXPECT_EQ(index.Of(0x42).size(), 1u);
  EXPECT_TRUE(index.Of(0x43).empty());
  const auto fill = index.Of(0xFF);
  ASSERT_EQ(fill.size(), kScanBufferSize - 4);
  EXPECT_EQ(fill.front(), 0);
  EXPECT_EQ(fill[3], 7);
  EXPECT_EQ(fill.back(), kScanBufferSize - 1);
  EXPECT_TRUE(std::is_sorted(fill.begin(), fill.end()));
}

// An index of the first bytes only: each lane's share and the few left over are all placed in
// order, and nothing behind the limit.
TEST(BytePositions, IndexesOnlyTheBytesBeforeTheLimit) {
  for (const std::size_t limit : {0, 1, 3, 4, 7, 9, 4097, 8191}) {
    ScanBuffer buf;
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<std::uint8_t>(i % 3);
    const BytePositions index(buf, limit);
    EXPECT_EQ(index.Limit(), limit);
    std::vector<std::uint16_t> all;
    for (int v = 0; v < 256; ++v) {
      const auto offsets = index.Of(static_cast<std::uint8_t>(v));
      EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
      for (const std::uint16_t at : offsets) {
        EXPECT_EQ(buf[at], v);
        all.push_back(at);
      }
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), limit);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], i);
  }
  EXPECT_EQ(BytePositions(ScanBuffer{}, 9000).Limit(), kScanBufferSize);
}

// The indexed search against the plain one over many blocks, indexes and windows: windows that
// start before the block or run past it or past the indexed bytes, every size from none to wider
// than the block, first bytes 00 and FF (the fill) among them, patterns taken from the block so
// that many match.
TEST(BytePositions, TheIndexedSearchAgreesWithThePlainOneEverywhere) {
  std::mt19937 gen(7);
  const auto pick = [&gen](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(gen);
  };
  constexpr std::uint8_t kAlphabet[] = {0x00, 0xFF, 0x8B, 0x26, 0xCD, 0x13};
  int matches = 0;
  int fallbacks = 0;
  for (int block = 0; block < 40; ++block) {
    ScanBuffer buf;
    // Few distinct values make long candidate lists and partial matches; runs of fill at the ends.
    for (std::size_t i = 0; i < buf.size(); ++i) {
      buf[i] = block % 4 == 0 ? static_cast<std::uint8_t>(pick(0, 255))
                              : kAlphabet[static_cast<std::size_t>(pick(0, 5))];
    }
    if (block % 3 == 0) {
      for (int i = 0; i < pick(0, 40); ++i)
        SetByteAt(buf, static_cast<std::int64_t>(kScanBufferSize) - 1 - i, 0xFF);
      for (int i = 0; i < pick(0, 40); ++i) SetByteAt(buf, i, 0xFF);
    }
    // Half of the indexes end before the block does.
    const auto limit = static_cast<std::size_t>(block % 2 == 0 ? pick(0, 8192) : 8192);
    const BytePositions index(buf, limit);
    for (int round = 0; round < 500; ++round) {
      // Every fifth window ends within a few bytes of the index's limit, matching near it.
      const bool nearLimit = round % 5 == 2;
      const auto lim = static_cast<std::int64_t>(limit);
      const std::int64_t start = round % 5 == 0   ? pick(-300, 40)
                                 : round % 5 == 1 ? pick(8000, 8300)
                                 : nearLimit      ? lim - pick(0, 300)
                                                  : pick(0, 8191);
      const std::int64_t size = nearLimit        ? lim - start + 2 + pick(-2, 2)
                                : round % 7 == 0 ? pick(0, 3)
                                                 : pick(0, 9000);
      // Pattern: the bytes at some offset (in or out of the block), sometimes with one changed.
      const std::int64_t from = nearLimit ? lim + pick(-3, 3) : pick(-10, 8200);
      const int pairs = pick(1, 8);
      std::string pattern;
      for (int k = 0; k < pairs; ++k) {
        std::uint8_t b = ByteAt(buf, from + k);
        if (k > 0 && pick(0, 3) == 0) b = kAlphabet[static_cast<std::size_t>(pick(0, 5))];
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        pattern += pair;
      }
      const std::uint8_t first =
          round % 4 == 0 ? kAlphabet[static_cast<std::size_t>(pick(0, 1))] : ByteAt(buf, from);
      std::uint16_t plainPos = 0xBEEF;
      std::uint16_t indexedPos = 0xBEEF;
      const auto window = static_cast<std::uint16_t>(std::max<std::int64_t>(size, 0));
      const bool plain = FCFraq(buf, start, pattern, first, window, plainPos);
      const bool indexed = FCFraq(index, start, pattern, first, window, indexedPos);
      ASSERT_EQ(indexed, plain) << "block " << block << " limit " << limit << " start " << start
                                << " size " << size << " pattern " << pattern << " first "
                                << int{first};
      ASSERT_EQ(indexedPos, plainPos)
          << "block " << block << " start " << start << " size " << size << " pattern " << pattern;
      matches += plain ? 1 : 0;
      fallbacks += first == 0xFF && (start < 0 || start + window - 2 >= 8192) ? 1 : 0;
    }
  }
  // The cases must have exercised both outcomes and the windows reaching past the block.
  EXPECT_GT(matches, 2000);
  EXPECT_LT(matches, 18000);
  EXPECT_GT(fallbacks, 100);
}

TEST(CodeHash, Examples) {
  EXPECT_EQ(CodeHash8(ScanBlock(0, "01 02 03 04 05 06 07 08"), 0), 0x71C4);
  EXPECT_EQ(CodeHash16(ScanBlock(0, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"), 0), 0xFFEF);
  EXPECT_EQ(CodeHash4(ScanBlock(0, "E8 00 00 5D"), 0), 0x805D);
}

TEST(CodeHash, FillBytes) {
  const ScanBuffer fill = ScanBlock(0, "");
  EXPECT_EQ(CodeHash8(fill, 100), 0xFFAB);
  EXPECT_EQ(CodeHash16(fill, 100), 0xFF01);
  EXPECT_EQ(CodeHash4(fill, 100), 0xFFEF);
}

TEST(CodeHash, ReadsFillPastTheBlock) {
  EXPECT_EQ(CodeHash8(ScanBlock(8188, "01 02 03 04"), 8188), 0xC4AB);
  EXPECT_EQ(CodeHash8(ScanBlock(0, ""), 8190), 0xFFAB);
}

// Only the low bits of the first bytes survive.
TEST(CodeHash, EarlyBytesWeighLess) {
  EXPECT_EQ(CodeHash4(ScanBlock(0, "F8 00 00 5D"), 0), 0x805D);
  EXPECT_EQ(CodeHash8(ScanBlock(0, "05 02 03 04 05 06 07 08"), 0), 0x71C4);
  EXPECT_NE(CodeHash8(ScanBlock(0, "02 02 03 04 05 06 07 08"), 0), 0x71C4);
}

}  // namespace

TEST(FCFraqWindow, AWindowOfNoBytesFindsNothingAndALargeOneIsCut) {
  ScanBuffer buf = testsupport::ScanBlock(100, "B44ECD21");
  std::uint16_t pos = 7;
  // A count of 0 or less never wraps into a 64 K window that would find the pattern.
  for (const std::int64_t window : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-65436}}) {
    EXPECT_FALSE(FCFraqWindow(buf, 0, "b44ecd21", window, pos)) << window;
    EXPECT_EQ(pos, 0);
  }
  // The first byte comes from the pattern; positions count from the window's start.
  EXPECT_TRUE(FCFraqWindow(buf, 0, "b44ecd21", 102, pos));
  EXPECT_EQ(pos, 105);
  EXPECT_FALSE(FCFraqWindow(buf, 0, "b44ecd21", 101, pos));
  EXPECT_TRUE(FCFraqWindow(buf, 0, "b44ecd21", std::int64_t{1} << 40, pos));
  EXPECT_EQ(pos, 105);
  EXPECT_TRUE(FCFraqWindow(buf, 50, "xx4ecd21", 0xB4, 60, pos));
  EXPECT_EQ(pos, 55);
}
