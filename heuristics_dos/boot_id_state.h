// The working state of one boot-code identification and the steps that its stages share:
// anchor searches with 1-based positions, the code fingerprints at such positions, and the
// lookup of a fingerprint pair in a stage's name table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/pair_table.h"
#include "core/scan_buffer.h"
#include "core/text.h"

// Positions are 1-based block positions, as the pattern search counts them: position 1 is block
// offset 0. The end E of an anchor is the position of the first byte behind it.
struct BootIdState {
  BootIdState(const ScanBuffer& block, std::int32_t searchWindow, bool generic)
      : buf(block), window(searchWindow), reportGeneric(generic) {}

  const ScanBuffer& buf;
  // The window of the searches over the whole block: the length less 1. Kept signed so that a
  // length of 0 gives no search instead of a 64K window.
  std::int32_t window = 0;
  bool reportGeneric = false;
  std::uint16_t p1 = 0;  // results of the first and the second anchor search of the stage
  std::uint16_t p2 = 0;
  std::uint16_t h1 = 0;  // the stage's fingerprints
  std::uint16_t h2 = 0;
  Text name;           // the name found so far; empty while nothing is recognised
  std::string result;  // the output, without a length limit
};

// Searches `pattern` (first byte `firstByte`) from position `from` in a window of `window`
// bytes. On a match `r` is the search's result, counted from `from` (so the anchor's end is
// from + r - 1); else r is 0. A window <= 0 finds nothing, and the window is cut at the end of
// the block: no match starts beyond it.
bool BootSearch(const BootIdState& s, std::int32_t from, std::string_view pattern,
                std::uint8_t firstByte, std::int32_t window, std::uint16_t& r);

// CodeHash8 / CodeHash16 of the bytes from position `at` on; bytes beyond the block count as FFh.
std::uint16_t BootHash8(const BootIdState& s, std::int32_t at);
std::uint16_t BootHash16(const BootIdState& s, std::int32_t at);

// The text of the row of `table` for (h1, h2), empty when it has none. A row of kind Generic
// carries h2: its text + four hexadecimal digits, closed by ")" when the text opens "(".
Text BootTableName(std::span<const PairRow> table, std::uint16_t h1, std::uint16_t h2);

// The closing steps of a stage whose anchors were found: the table's name for (h1, h2); else,
// when `generic` holds, tag + H1 + "-" + H2; then Result := Name.
void BootNameStage(BootIdState& s, std::span<const PairRow> table, std::string_view tag,
                   bool generic);
