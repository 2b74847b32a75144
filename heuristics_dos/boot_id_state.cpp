/*
 * Implements the steps that boot-code stages share, turning 1-based positions into 0-based block
 * offsets for the pattern search and the code hashes. BootNameStage closes a stage and needs H1
 * and H2 already set; it overwrites both Name and Result.
 */
#include "heuristics_dos/boot_id_state.h"

#include <algorithm>

#include "core/constant.h"
#include "core/limits.h"
#include "core/pattern_search.h"

bool BootSearch(const BootIdState& s, std::int32_t from, std::string_view pattern,
                std::uint8_t firstByte, std::int32_t window, std::uint16_t& r) {
  r = 0;
  const std::int64_t start0 = static_cast<std::int64_t>(from) - 1;
  // A match may start at window positions 1 .. size - 1; the last one inside the block is
  // position kScanBufferSize - start0, so a larger size only scans the fill beyond the block.
  const std::int64_t inBlock = static_cast<std::int64_t>(kScanBufferSize) - start0 + 1;
  const std::int64_t size = std::min<std::int64_t>(window, inBlock);
  // No search when `from` is 0 or less, or when the window, after cutting, is empty.
  if (start0 < 0 || size <= 0) return false;
  return FCFraq(s.buf, start0, pattern, firstByte, static_cast<std::uint16_t>(size), r);
}

std::uint16_t BootHash8(const BootIdState& s, std::int32_t at) { return CodeHash8(s.buf, at - 1); }

std::uint16_t BootHash16(const BootIdState& s, std::int32_t at) {
  return CodeHash16(s.buf, at - 1);
}

Text BootTableName(std::span<const PairRow> table, std::uint16_t h1, std::uint16_t h2) {
  const PairRow* row = FindPair(table, h1, h2);
  if (row == nullptr) return Text();
  Text name(row->text);
  if (row->kind == RowKind::Generic) {
    // Tested before the digits are appended, since they change the last character: "X(" with H2
    // 1AF8h gives "X(1AF8)".
    const bool opens = !name.empty() && name[name.size() - 1] == '(';
    name += HexStr(h2, 4);
    if (opens) name += ')';
  }
  return name;
}

void BootNameStage(BootIdState& s, std::span<const PairRow> table, std::string_view tag,
                   bool generic) {
  s.name = BootTableName(table, s.h1, s.h2);
  // For example tag "Type_GenericBoot4.", H1 3862h and H2 1234h give
  // "Type_GenericBoot4.3862-1234".
  if (s.name.empty() && generic) s.name = tag + HexStr(s.h1, 4) + "-" + HexStr(s.h2, 4);
  // Result is written even when Name stayed empty.
  s.result = s.name.str();
}
