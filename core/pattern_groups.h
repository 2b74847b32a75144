// A detector's fixed byte patterns grouped by their first byte, so that the first match of every
// pattern in a window is found in one walk of the block's position index per first byte, instead
// of one search per pattern.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/constant.h"
#include "core/pattern_search.h"
#include "core/scan_buffer.h"

inline constexpr std::size_t kMaxGroupedPatternBytes = 16;

// A pattern's bytes; size 0 for a text that is not hexadecimal pairs or is too long.
struct GroupedPattern {
  std::array<std::uint8_t, kMaxGroupedPatternBytes> bytes{};
  std::size_t size = 0;
};

constexpr GroupedPattern ParseGroupedPattern(std::string_view hex) {
  GroupedPattern r;
  if (hex.size() % 2 != 0 || hex.size() / 2 > kMaxGroupedPatternBytes) return r;
  for (std::size_t k = 0; k < hex.size() / 2; ++k) {
    const int hi = HexDigitValue(hex[2 * k]);
    const int lo = HexDigitValue(hex[2 * k + 1]);
    if (hi < 0 || lo < 0) return GroupedPattern{};
    r.bytes[k] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  r.size = hex.size() / 2;
  return r;
}

// Up to N patterns of at least two bytes, grouped by their first byte in table order within a
// group: group g holds the patterns order[begin[g]] .. order[begin[g + 1]] - 1, all beginning
// with the byte first[g]; bit b of second[g] is set when one of them has b as its second byte.
template <std::size_t N>
struct PatternGroups {
  std::size_t count = 0;
  std::array<GroupedPattern, N> pattern{};
  std::size_t groups = 0;
  std::array<std::uint8_t, N> first{};
  std::array<std::size_t, N + 1> begin{};
  std::array<std::size_t, N> order{};
  std::array<std::array<std::uint64_t, 4>, N> second{};

  constexpr bool HasSecond(std::size_t g, std::uint8_t b) const {
    return ((second[g][b >> 6] >> (b & 63)) & 1) != 0;
  }
  // True when every pattern has at least the two bytes that the grouping reads.
  constexpr bool AllHaveTwoBytes() const {
    for (std::size_t i = 0; i < count; ++i) {
      if (pattern[i].size < 2) return false;
    }
    return true;
  }
};

// Groups the first `count` of `patterns`.
template <std::size_t N>
constexpr PatternGroups<N> GroupByFirstByte(const std::array<GroupedPattern, N>& patterns,
                                            std::size_t count) {
  PatternGroups<N> r;
  r.count = count;
  r.pattern = patterns;
  std::size_t n = 0;
  for (unsigned c = 0; c < 256; ++c) {
    const std::size_t groupStart = n;
    for (std::size_t i = 0; i < count; ++i) {
      if (patterns[i].bytes[0] != c) continue;
      r.order[n++] = i;
      const std::uint8_t second = patterns[i].bytes[1];
      r.second[r.groups][second >> 6] |= std::uint64_t{1} << (second & 63);
    }
    if (n == groupStart) continue;
    r.first[r.groups] = static_cast<std::uint8_t>(c);
    r.begin[r.groups] = groupStart;
    ++r.groups;
  }
  r.begin[r.groups] = n;
  return r;
}

// For each pattern i, what FCFraq gives for it in the window from offset 0 whose last start
// offset is lastOf(i) (at most `last`): pos[i] is the 1-based position just behind its first
// match, or 0. Each group visits only the offsets that hold its first byte, until all its
// patterns matched.
template <std::size_t N, typename LastOf>
void FindFirstMatches(const ScanBuffer& buf, const PatternGroups<N>& set, std::int64_t last,
                      LastOf&& lastOf, std::array<std::uint16_t, N>& pos) {
  pos.fill(0);
  for (std::size_t g = 0; g < set.groups; ++g) {
    std::size_t open = set.begin[g + 1] - set.begin[g];
    VisitOffsetsOf(buf, 0, last, set.first[g], [&](std::int64_t at) {
      if (!set.HasSecond(g, ByteAt(buf, at + 1))) return false;
      for (std::size_t k = set.begin[g]; k < set.begin[g + 1]; ++k) {
        const std::size_t i = set.order[k];
        if (pos[i] != 0 || at > lastOf(i)) continue;
        const GroupedPattern& p = set.pattern[i];
        bool match = true;
        for (std::size_t b = 1; b < p.size && match; ++b) {
          match = ByteAt(buf, at + static_cast<std::int64_t>(b)) == p.bytes[b];
        }
        if (!match) continue;
        pos[i] = static_cast<std::uint16_t>(at + 1 + static_cast<std::int64_t>(p.size));
        --open;
      }
      return open == 0;
    });
  }
}
