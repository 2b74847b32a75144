/*
 * Tests the name codec end to end: names are packed by replacing table pairs with one-byte codes,
 * scrambled with a key byte K and written as hex pairs, and the local decoder reverses this by
 * reading hex pairs, unscrambling and expanding the codes. Hand-computed cases pin down the
 * arithmetic of each step. Round trips over sample names, every allowed byte and several K values
 * tie encoding to decoding. The line-length limit and the error positions of hex-pair reading are
 * checked at their edges.
 */
#include "core/constant.h"
#include "sigdb/name_codec.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Decodes a name line the way a lookup does: pair 1 is K, pairs 2..n the stored bytes.
Text DecodeLine(const Text& line) {
  std::uint8_t k = 0;
  int err = 0;
  EXPECT_TRUE(ReadHexPair(std::string_view(line).substr(0, 2), k, err)) << line.str();
  Text bytes;
  // Pair j starts at character 2j-2, so j=2 is the first stored byte and an odd trailing character
  // is never read; for "100E" of size 4 only j=2 runs, reading "0E".
  for (std::size_t j = 2; j <= line.size() / 2; ++j) {
    std::uint8_t b = 0;
    EXPECT_TRUE(ReadHexPair(std::string_view(line).substr(2 * j - 2, 2), b, err)) << line.str();
    bytes += static_cast<char>(b);
  }
  Text name;
  // Unscrambling comes before expansion because the scrambled bytes are the packed form, whose
  // codes only turn back into pairs afterwards.
  UnscrambleName(name, bytes, k);
  return ExpandNameCodes(name);
}

// Gives the code byte c whose table entry, at index c-1, equals the pair; a pair not in the table
// fails the test and gives 0.
char CodeOf(std::string_view pair) {
  for (int c = 1; c <= kNameCodeCount; ++c) {
    if (NameCodeTable[c - 1] == pair) return static_cast<char>(c);
  }
  ADD_FAILURE() << "no code for " << pair;
  return 0;
}

Text Bytes(std::initializer_list<unsigned char> bytes) {
  Text t;
  for (unsigned char b : bytes) t += static_cast<char>(b);
  return t;
}

// K values that each round-trip test runs every name with.
constexpr std::uint8_t kScrambleBytes[] = {0x00, 0x01, 0x5A, 0x7F, 0x80, 0xFE, 0xFF};

}  // namespace

TEST(NameCodeTable, HoldsDistinctPrintablePairs) {
  std::set<std::string_view> seen;
  for (std::string_view entry : NameCodeTable) {
    EXPECT_TRUE(entry.size() == 1 || entry.size() == 2) << entry;
    for (char c : entry) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << entry;
    // insert(...).second is false for an entry already seen, which flags a duplicate pair.
    EXPECT_TRUE(seen.insert(entry).second) << "twice: " << entry;
  }
}

// Hand-computed: step 1 turns 00 into K-1 = 0F and FF into 10; step 2 xors position 1 with 1^2
// and position 2 with 2^2.
TEST(UnscrambleName, ComplementsThenXorsByPosition) {
  Text result;
  UnscrambleName(result, Bytes({0x00, 0xFF}), 0x10);
  EXPECT_EQ(result, Bytes({0x0C, 0x10}));
  // The same result object is reused, so an empty input leaving it empty shows the earlier bytes
  // are replaced, not appended to.
  UnscrambleName(result, Text(), 0x10);
  EXPECT_EQ(result, "");
}

TEST(XorNameByPosition, XorsPositionAndLengthAndUndoesItself) {
  Text s("abc");
  XorNameByPosition(s);
  EXPECT_EQ(s, "ccc");  // a^1^3, b^2^3, c^3^3
  // A second pass restores the text because each byte is xored with the same position and length
  // both times.
  XorNameByPosition(s);
  EXPECT_EQ(s, "abc");
}

TEST(ExpandNameCodes, ReplacesCodesOneToTwentyNineOnly) {
  const Text codes = Bytes({0x00, 0x01, 'x', 0x1D, 0x1E, 0xFF});
  EXPECT_EQ(ExpandNameCodes(codes),
            Bytes({0x00}) + NameCodeTable[0] + "x" + NameCodeTable[28] + Bytes({0x1E, 0xFF}));
  // Each code expands to its table entry, so 200 codes would give more than kMaxText characters;
  // the output stops at exactly kMaxText.
  EXPECT_EQ(ExpandNameCodes(Text(200, '\x01')).size(), kMaxText);
}

TEST(PackName, ReplacesTablePairsGreedilyFromTheLeft) {
  struct Case {
    const char* name;
    Text packed;
  };
  const Case cases[] = {
      {"", ""},
      {"XYZ", "XYZ"},
      {"ere", CodeOf("er") + Text("e")},  // "er" is taken before "re" can be
      {"Internal", Text("In") + CodeOf("te") + "rn" + CodeOf("al")},
      {"ER", "ER"},  // pairs are case-sensitive
  };
  for (const Case& c : cases) EXPECT_EQ(PackName(c.name), c.packed) << c.name;
}

TEST(PackName, RefusesEveryReservedCode) {
  for (int code = 1; code <= kNameCodeCount; ++code) {
    // Bytes 1 to kNameCodeCount would be read back as codes, so a name holding any of them cannot
    // be packed.
    EXPECT_THROW(PackName(Text("ab") + static_cast<char>(code)), ENamePackError) << code;
  }
}

// Hand-computed: "er" packs to 01; step 2 gives 01^1^1 = 01; step 1 with K = 10 gives 0E.
TEST(EncodeNameRecord, WritesKThenScrambledBytesInHex) {
  EXPECT_EQ(EncodeNameRecord("er", 0x10), "100E");
  // An empty name gives just K in hex, with no stored bytes after it.
  EXPECT_EQ(EncodeNameRecord("", 0xAB), "AB");
}

TEST(EncodeNameRecord, RoundTripsThroughTheDecoder) {
  const std::vector<Text> names = {
      "",           "A",       "Internal DB Version 6.202302 # ", "VBS.LoveLetter.Variant",
      "ererererer", "XqzW#17", Bytes({0x00, 'e', 'r', 0x00}),
  };
  for (const Text& name : names) {
    for (std::uint8_t k : kScrambleBytes) {
      EXPECT_EQ(DecodeLine(EncodeNameRecord(name, k)), name) << name.str() << " K=" << int(k);
    }
  }
}

TEST(EncodeNameRecord, RoundTripsEveryAllowedByte) {
  Text chunk;
  std::vector<Text> chunks;
  for (int b = 0; b < 256; ++b) {
    // Codes are skipped since PackName refuses them; the remaining 227 bytes fall into chunks of
    // 100, 100 and 27.
    if (b >= 1 && b <= kNameCodeCount) continue;
    chunk += static_cast<char>(b);
    if (chunk.size() == 100) {
      chunks.push_back(chunk);
      chunk.clear();
    }
  }
  // The last, partial chunk is pushed after the loop so its 27 bytes are tested too.
  chunks.push_back(chunk);
  for (const Text& name : chunks) {
    for (std::uint8_t k : kScrambleBytes) {
      EXPECT_EQ(DecodeLine(EncodeNameRecord(name, k)), name) << "K=" << int(k);
    }
  }
}

TEST(EncodeNameRecord, FitsTheLongestNameLineOnly) {
  // 126 packed bytes make a line of 254 characters; one more would be cut by the reader.
  const Text longest = Text(126, 'x');
  // Two characters for K plus two per packed byte: 2 + 2*126 = 254.
  EXPECT_EQ(EncodeNameRecord(longest, 7).size(), 254u);
  EXPECT_THROW(EncodeNameRecord(Text(127, 'x'), 7), ENamePackError);
  // Pairs count once: 252 characters of "er" pack into 126 bytes.
  Text pairs;
  for (int i = 0; i < 126; ++i) pairs += "er";
  EXPECT_EQ(DecodeLine(EncodeNameRecord(pairs, 7)), pairs);
}

TEST(ReadHexPair, ReadsEitherCaseAndReportsTheBadCharacter) {
  struct Case {
    const char* pair;
    bool ok;
    int value;
    int errPos;
  };
  // err is 0 on success, 2 when the first character is not hex, and 3 when the second is not hex
  // or is missing, as for "0".
  const Case cases[] = {
      {"00", true, 0x00, 0}, {"fF", true, 0xFF, 0}, {"A7", true, 0xA7, 0}, {"G0", false, 0, 2},
      {"0G", false, 0, 3},   {"  ", false, 0, 2},   {"-1", false, 0, 2},   {"0", false, 0, 3},
  };
  for (const Case& c : cases) {
    std::uint8_t v = 0;
    // err starts at -1 so the check shows it is also set to 0 on success.
    int err = -1;
    EXPECT_EQ(ReadHexPair(c.pair, v, err), c.ok) << c.pair;
    EXPECT_EQ(err, c.errPos) << c.pair;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.pair;
    }
  }
}
