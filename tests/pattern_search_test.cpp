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

using testsupport::PutHex;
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
    {"the fill byte matches past the block", 8190, "AA BB", 8190, 10, "ffff", 0xFF, true, 5},
    {"a window from before the block finds no fill-byte pattern", 0, "FF 00", -2, 10, "ff00", 0xFF,
     false, 0},
    {"a window from before the block finds other patterns", 0, "FF 00 11", -2, 10, "0011", 0x00,
     true, 6},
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

// The same cases through the block's position index, built before the search.
TEST_P(FCFraqTest, TheIndexedSearchFindsTheSame) {
  const SearchCase& c = GetParam();
  const ScanBuffer buf = ScanBlock(c.at, c.bytes);
  buf.Positions();
  std::uint16_t pos = 0xBEEF;
  testing::internal::CaptureStdout();
  EXPECT_EQ(FCFraq(buf, c.start, c.pattern, c.firstByte, c.size, pos), c.found);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(pos, c.pos);
  EXPECT_TRUE(buf.HasPositions());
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
  buf.Positions();
  const std::string text = testsupport::OutputOfExit(
      [&buf] {
        std::uint16_t pos = 0;
        FCFraq(buf, 0, "b8zz01", 0xB8, 4, pos);
        std::_Exit(98);
      },
      2);
  EXPECT_EQ(text, "[!] FCFraq: constant: Internal error (val): b8zz01\n");
}

std::vector<std::uint16_t> OffsetsOf(const BytePositions& index, std::uint8_t value) {
  const auto offsets = index.Of(value);
  return {offsets.begin(), offsets.end()};
}

// The block's index lists each value's offsets ascending and leaves out the trailing fill, which
// a search knows to be there.
TEST(BytePositions, TheBlockIndexListsEveryOffsetBeforeTheTrailingFill) {
  const ScanBuffer buf = ScanBlock(3, "41 00 41 42");  // the rest is fill
  const BytePositions& index = buf.Positions();
  EXPECT_EQ(index.Limit(), 7u);
  EXPECT_EQ(OffsetsOf(index, 0x41), (std::vector<std::uint16_t>{3, 5}));
  EXPECT_EQ(OffsetsOf(index, 0x00), (std::vector<std::uint16_t>{4}));
  EXPECT_EQ(OffsetsOf(index, 0x42), (std::vector<std::uint16_t>{6}));
  EXPECT_TRUE(index.Of(0x43).empty());
  EXPECT_EQ(OffsetsOf(index, 0xFF), (std::vector<std::uint16_t>{0, 1, 2}));

  EXPECT_EQ(ScanBlock(0, "").Positions().Limit(), 0u);
  EXPECT_EQ(ScanBlock(8191, "00").Positions().Limit(), kScanBufferSize);
  // Fill bytes between data are listed; only the run at the end is left out.
  const ScanBuffer gap = ScanBlock(0, "01 FF FF FF FF FF FF FF FF FF 02 FF");
  EXPECT_EQ(gap.Positions().Limit(), 11u);
  EXPECT_EQ(gap.Positions().Of(0xFF).size(), 9u);
}

// An index of the first bytes only: each lane's share and the few left over are all placed in
// order, and nothing behind the limit.
TEST(BytePositions, IndexesOnlyTheBytesBeforeTheLimit) {
  for (const std::size_t limit : {0, 1, 3, 4, 7, 9, 4097, 8191, 8192}) {
    ScanBuffer buf;
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<std::uint8_t>(i % 3);
    BytePositions index;
    index.Build(buf.data(), limit);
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
  BytePositions index;
  index.Build(ScanBuffer{}.data(), 9000);
  EXPECT_EQ(index.Limit(), kScanBufferSize);
}

// The search as its contract states it, one window position after the other.
bool ReferenceSearch(const ScanBuffer& buf, std::int64_t start, std::string_view pattern,
                     std::uint8_t first, std::uint16_t size, std::uint16_t& pos) {
  pos = 0;
  // Established behaviour: a window that starts before the block finds no fill-byte pattern.
  if (first == kFillByte && start < 0) return false;
  const auto pairs = static_cast<std::int64_t>(pattern.size() / 2);
  for (std::int64_t p = 1; p < size; ++p) {
    const std::int64_t q = start + p - 1;
    bool match = ByteAt(buf, q) == first;
    for (std::int64_t k = 2; match && k <= pairs; ++k) {
      const auto pair = std::string(pattern.substr(static_cast<std::size_t>(2 * k - 2), 2));
      match = ByteAt(buf, q + k - 1) == std::stoi(pair, nullptr, 16);
    }
    if (match) {
      pos = static_cast<std::uint16_t>(p + pairs);
      return true;
    }
  }
  return false;
}

// The search, with and without the block's index, against the reference over many blocks and
// windows: windows that start before the block or run past it, past the indexed bytes into the
// trailing fill or end just before it, every size from none to wider than the block, first bytes
// 00 and FF (the fill) among them, patterns taken from the block so that many match.
TEST(FCFraq, AgreesWithTheReferenceWithAndWithoutTheIndex) {
  std::mt19937 gen(7);
  const auto pick = [&gen](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(gen);
  };
  constexpr std::uint8_t kAlphabet[] = {0x00, 0xFF, 0x8B, 0x26, 0xCD, 0x13};
  int matches = 0;
  int direct = 0;
  int outside = 0;
  for (int block = 0; block < 40; ++block) {
    ScanBuffer bytes;
    // Few distinct values make long candidate lists and partial matches.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = block % 4 == 0 ? static_cast<std::uint8_t>(pick(0, 255))
                                : kAlphabet[static_cast<std::size_t>(pick(0, 5))];
    }
    // Runs of fill at the start, and at the end up to the whole block: a block read short.
    for (int i = pick(0, 40); i > 0; --i) SetByteAt(bytes, i - 1, 0xFF);
    const int tail = block % 3 == 0 ? pick(0, 40) : block % 3 == 1 ? pick(0, 8192) : 0;
    for (int i = 0; i < tail; ++i) SetByteAt(bytes, 8191 - i, 0xFF);
    const auto end = static_cast<std::int64_t>(bytes.Positions().Limit());
    ScanBuffer indexed = bytes;
    indexed.Positions();
    ScanBuffer fresh = bytes;
    for (int round = 0; round < 500; ++round) {
      // Every fifth window ends within a few bytes of the trailing fill, matching near it.
      const bool nearEnd = round % 5 == 2;
      const std::int64_t start = round % 5 == 0   ? pick(-300, 40)
                                 : round % 5 == 1 ? pick(8000, 8300)
                                 : nearEnd        ? end - pick(0, 300)
                                                  : pick(0, 8191);
      const std::int64_t size = nearEnd          ? end - start + 2 + pick(-2, 2)
                                : round % 7 == 0 ? pick(0, 3)
                                : round % 3 == 0 ? pick(0, 400)
                                                 : pick(0, 9000);
      // Pattern: the bytes at some offset (in or out of the block), sometimes with one changed.
      const std::int64_t from = nearEnd ? end + pick(-3, 3) : pick(-10, 8200);
      const int pairs = pick(1, 8);
      std::string pattern;
      for (int k = 0; k < pairs; ++k) {
        std::uint8_t b = ByteAt(bytes, from + k);
        if (k > 0 && pick(0, 3) == 0) b = kAlphabet[static_cast<std::size_t>(pick(0, 5))];
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        pattern += pair;
      }
      const std::uint8_t first =
          round % 4 == 0 ? kAlphabet[static_cast<std::size_t>(pick(0, 1))] : ByteAt(bytes, from);
      const auto window = static_cast<std::uint16_t>(std::max<std::int64_t>(size, 0));
      std::uint16_t wantPos = 0xBEEF;
      std::uint16_t indexedPos = 0xBEEF;
      std::uint16_t freshPos = 0xBEEF;
      const bool want = ReferenceSearch(bytes, start, pattern, first, window, wantPos);
      fresh.Changed();
      ASSERT_EQ(FCFraq(indexed, start, pattern, first, window, indexedPos), want)
          << "block " << block << " start " << start << " size " << size << " pattern " << pattern
          << " first " << int{first};
      ASSERT_EQ(FCFraq(fresh, start, pattern, first, window, freshPos), want)
          << "block " << block << " start " << start << " size " << size << " pattern " << pattern
          << " first " << int{first};
      ASSERT_EQ(indexedPos, wantPos)
          << "block " << block << " start " << start << " size " << size << " pattern " << pattern;
      ASSERT_EQ(freshPos, wantPos)
          << "block " << block << " start " << start << " size " << size << " pattern " << pattern;
      matches += want ? 1 : 0;
      direct += fresh.HasPositions() ? 0 : 1;
      outside += first == 0xFF && start >= 0 && start + window - 2 >= end ? 1 : 0;
    }
  }
  // The cases must have exercised both outcomes, both ways of searching and the fill candidates
  // that the index does not list.
  EXPECT_GT(matches, 2000);
  EXPECT_LT(matches, 18000);
  EXPECT_GT(direct, 1000);
  EXPECT_LT(direct, 15000);
  EXPECT_GT(outside, 500);
}

// Searches over small windows read the bytes directly; the first over a wide one builds the
// index, and every later search uses it.
TEST(FCFraq, TheFirstWideSearchBuildsTheIndex) {
  const ScanBuffer buf = ScanBlock(6000, "B4 4E CD 21");
  std::uint16_t pos = 0;
  // A window of n bytes has n - 1 candidate offsets.
  EXPECT_TRUE(FCFraq(buf, 5800, "b44ecd21", 0xB4, kIndexedSearchSpan, pos));
  EXPECT_EQ(pos, 205);
  EXPECT_FALSE(buf.HasPositions());
  EXPECT_TRUE(FCFraq(buf, 5800, "b44ecd21", 0xB4, kIndexedSearchSpan + 1, pos));
  EXPECT_EQ(pos, 205);
  EXPECT_TRUE(buf.HasPositions());
  // A window that lies mostly outside the block counts only its bytes inside.
  const ScanBuffer edge = ScanBlock(8190, "B4 4E");
  EXPECT_TRUE(FCFraq(edge, 8000, "b44e", 0xB4, 60000, pos));
  EXPECT_EQ(pos, 193);
  EXPECT_FALSE(edge.HasPositions());
}

// Every write access forgets the index, so that the next search sees the bytes as they are.
struct WriteCase {
  const char* name;
  void (*write)(ScanBuffer&);
};

const WriteCase kWrites[] = {
    {"data", [](ScanBuffer& b) { b.data()[5000] = 0xB4; }},
    {"subscript", [](ScanBuffer& b) { b[5000] = 0xB4; }},
    {"begin", [](ScanBuffer& b) { *(b.begin() + 5000) = 0xB4; }},
    {"end", [](ScanBuffer& b) { *(b.end() - (8192 - 5000)) = 0xB4; }},
    {"SetByteAt", [](ScanBuffer& b) { SetByteAt(b, 5000, 0xB4); }},
    {"copy assignment",
     [](ScanBuffer& b) {
       ScanBuffer other = b;
       SetByteAt(other, 5000, 0xB4);
       b = other;
     }},
    {"fill and refill",
     [](ScanBuffer& b) {
       const ScanBuffer old = b;
       FillScanBuffer(b);
       std::copy(old.begin(), old.begin() + 5000, b.data());
       std::copy(old.begin() + 5001, old.begin() + 5004, b.data() + 5001);
       b.data()[5000] = 0xB4;
     }},
};

TEST(ScanBuffer, EveryWriteAccessForgetsTheIndex) {
  for (const WriteCase& c : kWrites) {
    ScanBuffer buf = ScanBlock(100, "B4 4E CD 21");
    PutHex(buf, 5001, "4E CD 21");
    std::uint16_t pos = 0;
    EXPECT_FALSE(FCFraq(buf, 200, "b44ecd21", 0xB4, 8000, pos)) << c.name;
    ASSERT_TRUE(buf.HasPositions()) << c.name;
    c.write(buf);
    EXPECT_FALSE(buf.HasPositions()) << c.name;
    EXPECT_TRUE(FCFraq(buf, 200, "b44ecd21", 0xB4, 8000, pos)) << c.name;
    EXPECT_EQ(pos, 5000 - 200 + 1 + 4) << c.name;
  }
}

// Writes that leave the bytes as they are keep the index; a copy has none of its own yet.
TEST(ScanBuffer, WritesThatChangeNothingKeepTheIndex) {
  ScanBuffer buf = ScanBlock(100, "B4 4E CD 21");
  buf.Positions();
  SetByteAt(buf, 100, 0xB4);
  SetByteAt(buf, -1, 0x00);
  SetByteAt(buf, 8192, 0x00);
  EXPECT_TRUE(buf.HasPositions());
  const ScanBuffer copy = buf;
  EXPECT_FALSE(copy.HasPositions());
  EXPECT_TRUE(copy == buf);
  std::uint16_t pos = 0;
  EXPECT_TRUE(FCFraq(copy, 0, "b44ecd21", 0xB4, 8000, pos));
  EXPECT_EQ(pos, 105);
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
