#include "heuristics_script/text_matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// First positions of each text by plain search.
std::vector<std::int16_t> Expected(const std::vector<std::string_view>& texts,
                                   std::string_view line) {
  std::vector<std::int16_t> first;
  for (std::string_view t : texts) {
    const std::size_t at = t.empty() ? std::string_view::npos : line.find(t);
    first.push_back(at == std::string_view::npos ? TextMatcher::kNotFound
                                                 : static_cast<std::int16_t>(at));
  }
  return first;
}

std::vector<std::int16_t> Found(const TextMatcher& m, TextHits& hits, std::size_t count,
                                std::string_view line) {
  m.Find(line, hits);
  std::vector<std::int16_t> first;
  for (std::size_t i = 0; i < count; ++i) first.push_back(hits.FirstPos(i));
  return first;
}

TEST(TextMatcher, OverlapsSuffixesAndDuplicates) {
  const std::vector<std::string_view> texts = {"ABCD", "BC", "AAB", "B", "", "BC", "CDX"};
  const TextMatcher m(texts);
  TextHits hits(texts.size());
  for (std::string_view line : {"ABCX", "AAAB", "XABCDX", "", "CDCDX", "BBBB"}) {
    EXPECT_EQ(Found(m, hits, texts.size(), line), Expected(texts, line)) << line;
  }
  m.Find("ABCD", hits);
  // In the order in which their first occurrences end; duplicates both.
  EXPECT_EQ(std::vector<std::uint16_t>(hits.Found().begin(), hits.Found().end()),
            (std::vector<std::uint16_t>{3, 1, 5, 0}));
}

TEST(TextMatcher, AgreesWithPlainSearchOnRandomLines) {
  std::mt19937 rng(7);
  const std::string alphabet = "ABC(.";
  auto randomText = [&](std::size_t len) {
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> owned;
    for (int i = 0; i < 20; ++i) owned.push_back(randomText(1 + rng() % 5));
    const std::vector<std::string_view> texts(owned.begin(), owned.end());
    const TextMatcher m(texts);
    TextHits hits(texts.size());
    for (int k = 0; k < 40; ++k) {
      const std::string line = randomText(rng() % 40);
      ASSERT_EQ(Found(m, hits, texts.size(), line), Expected(texts, line)) << line;
    }
  }
}

}  // namespace

// With every text of four characters or more, lines in which no text can start are not walked;
// the texts that do stand in a line are still all found, at their first positions and in the
// order in which those end.
TEST(TextMatcher, LongTextsAreFoundWhereverTheyStart) {
  std::mt19937 rng(4);
  const std::string alphabet = "ABC(.";
  auto randomText = [&](std::size_t len, const std::string& from) {
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s += from[rng() % from.size()];
    return s;
  };
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> owned;
    for (int i = 0; i < 20; ++i) owned.push_back(randomText(4 + rng() % 5, alphabet));
    const std::vector<std::string_view> texts(owned.begin(), owned.end());
    const TextMatcher m(texts);
    TextHits hits(texts.size());
    for (int k = 0; k < 40; ++k) {
      // Letters that no text holds before and between the parts that may match.
      const std::string line = randomText(rng() % 20, "XYZ") + randomText(rng() % 30, alphabet) +
                               randomText(rng() % 5, "XYZ") + randomText(rng() % 10, alphabet);
      ASSERT_EQ(Found(m, hits, texts.size(), line), Expected(texts, line)) << line;
      std::size_t found = 0;
      int lastEnd = -1;
      for (const std::uint16_t t : hits.Found()) {
        const int end = hits.FirstPos(t) + static_cast<int>(texts[t].size());
        EXPECT_GE(end, lastEnd) << line;
        lastEnd = end;
        ++found;
      }
      std::size_t expected = 0;
      for (const std::int16_t at : Expected(texts, line)) expected += at != TextMatcher::kNotFound;
      EXPECT_EQ(found, expected) << line;
    }
  }
}

// The start filter tests four places at a time and the last places of a line one by one: a
// text is found at every place of lines of every length, and a line that holds only the first
// three characters of a text at its end, or a text cut by the line's end, holds none.
TEST(TextMatcher, ATextIsFoundAtEveryPlaceOfTheFilteredLine) {
  const std::vector<std::string_view> texts = {".RUN", "EVAL(", "CREATEOBJECT"};
  const TextMatcher m(texts);
  TextHits hits(texts.size());
  for (std::size_t size = 0; size <= 30; ++size) {
    for (const std::string_view text : texts) {
      for (std::size_t at = 0; at <= size; ++at) {
        // Blanks hold no text's start; the text may run past the line's end and is then cut.
        std::string line(size, ' ');
        line.replace(at, std::min(text.size(), size - at), text.substr(0, size - at));
        ASSERT_EQ(Found(m, hits, texts.size(), line), Expected(texts, line)) << '"' << line << '"';
      }
    }
  }
}
