// Fingerprint tables keyed by a pair of 16-bit values (a code hash and a second hash or word).
// A row names the first value (the key) and one second value, a range of them, or all of them
// (a family's "any" or "any other" row). Within one key the narrowest row that holds the second
// value wins, so a listed value always wins over a range and a range over the fallback.
// Tables are sorted constexpr arrays written in the order of their keys; IsPairTable checks the
// order at compile time, as the binary search of the lookup depends on it.
#pragma once

#include <cstdint>
#include <span>

// What a row asks of the detector that looks it up. A detector uses the kinds it needs; a row's
// text means what the kind says.
enum class RowKind : std::uint8_t {
  Name,     // the text is the result
  Ignore,   // the hit is passed over and the search goes on
  Stop,     // the search ends without a result
  Generic,  // the detector builds its result from the text and the hashes
};

struct PairRow {
  std::uint16_t key;
  std::uint16_t lo;  // second values lo..hi, both included
  std::uint16_t hi;
  const char* text;
  RowKind kind;
};

// A row for one second value.
constexpr PairRow Pair(std::uint16_t key, std::uint16_t sub, const char* text,
                       RowKind kind = RowKind::Name) {
  return {key, sub, sub, text, kind};
}
// A row for every second value that no narrower row of the same key holds.
constexpr PairRow AnySub(std::uint16_t key, const char* text, RowKind kind = RowKind::Name) {
  return {key, 0x0000, 0xFFFF, text, kind};
}
// A row for the second values lo..hi.
constexpr PairRow SubRange(std::uint16_t key, std::uint16_t lo, std::uint16_t hi, const char* text,
                           RowKind kind = RowKind::Name) {
  return {key, lo, hi, text, kind};
}

// True when the rows are sorted by key, then by lo, then by hi, every range is well formed, and
// no two rows of one key hold the same range.
constexpr bool IsPairTable(std::span<const PairRow> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].lo > rows[i].hi || rows[i].text == nullptr) return false;
    if (i == 0) continue;
    const PairRow& a = rows[i - 1];
    const PairRow& b = rows[i];
    if (a.key != b.key) {
      if (a.key > b.key) return false;
      continue;
    }
    if (a.lo > b.lo || (a.lo == b.lo && a.hi >= b.hi)) return false;
  }
  return true;
}

// The rows of `key`, an empty span when none.
constexpr std::span<const PairRow> RowsOfKey(std::span<const PairRow> rows, std::uint16_t key) {
  std::size_t lo = 0, hi = rows.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (rows[mid].key < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  std::size_t end = lo;
  while (end < rows.size() && rows[end].key == key) ++end;
  return rows.subspan(lo, end - lo);
}

// Whether any row has `key`.
constexpr bool HasKey(std::span<const PairRow> rows, std::uint16_t key) {
  return !RowsOfKey(rows, key).empty();
}

// The narrowest row of `key` that holds `sub`; nullptr when none does.
constexpr const PairRow* FindPair(std::span<const PairRow> rows, std::uint16_t key,
                                  std::uint16_t sub) {
  const PairRow* best = nullptr;
  for (const PairRow& row : RowsOfKey(rows, key)) {
    if (sub < row.lo || sub > row.hi) continue;
    if (best == nullptr || row.hi - row.lo < best->hi - best->lo) best = &row;
  }
  return best;
}

// For tables where some rows hold the low bits of the second value only (kept in `lowRows`, their
// second values already masked): a row of `rows` that holds `sub` itself, other than the key's
// any-row, wins; then a row of `lowRows` that holds `sub & mask`; then the any-row of `rows`.
constexpr const PairRow* FindPairOrLowBits(std::span<const PairRow> rows,
                                           std::span<const PairRow> lowRows, std::uint16_t key,
                                           std::uint16_t sub, std::uint16_t mask) {
  const PairRow* row = FindPair(rows, key, sub);
  if (row != nullptr && !(row->lo == 0x0000 && row->hi == 0xFFFF)) return row;
  const PairRow* low = FindPair(lowRows, key, static_cast<std::uint16_t>(sub & mask));
  return low != nullptr ? low : row;
}
