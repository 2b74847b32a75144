#include "heuristics_dos/screaming_fist.h"

#include <array>
#include <string_view>

#include "core/constant.h"
#include "core/pair_table.h"

namespace {

// Names of the first shape by the hash of its decryptor; keyed by one value, so every row holds
// all second values. A Generic row's name is followed by the virus size, its word + 21.
constexpr std::array kStageANames = {
    AnySub(0x06D6, "ScreamingFist-I.", RowKind::Generic),
    AnySub(0x0ED6, "ScreamingFist-I.", RowKind::Generic),
    AnySub(0x6747, "ScreamingFist.8xx"),
    AnySub(0x712E, "ScreamingFist.837"),
    AnySub(0x75C0, "ScreamingFist.855"),
    AnySub(0x86D6, "ScreamingFist-III"),
    AnySub(0x8ED6, "ScreamingFist-III"),
    AnySub(0xBCE8, "ScreamingFist.512"),
    AnySub(0xC6D6, "ScreamingFist-I.", RowKind::Generic),
    AnySub(0xCED6, "ScreamingFist-I.", RowKind::Generic),
    AnySub(0xE6E7, "ScreamingFist.8xx"),
};
static_assert(IsPairTable(kStageANames));

// Names of the second shape; the name is followed by the virus size, its word + 31.
constexpr std::array kStageBNames = {
    AnySub(0x8ACE, "ScreamingFist-II.", RowKind::Generic),
};
static_assert(IsPairTable(kStageBNames));

constexpr std::uint32_t kStageASizeBias = 21;
constexpr std::uint32_t kStageBSizeBias = 31;

// A byte pattern and its first byte, which FCFraq takes apart.
struct Anchor {
  std::string_view pattern;
  std::uint8_t first;
};

// The first shape's anchors, tried in this order; only the first one found is examined.
constexpr std::array<Anchor, 4> kStageAAnchors = {{
    {"5d8bf556b0", 0x5D},  // POP BP; MOV SI,BP; PUSH SI; MOV AL,imm8
    {"555e2e8a86", 0x55},  // PUSH BP; POP SI; MOV AL,CS:[BP+disp16]
    {"5d558bf52e", 0x5D},  // POP BP; PUSH BP; MOV SI,BP; CS:
    {"5e562e8a84", 0x5E},  // POP SI; PUSH SI; MOV AL,CS:[SI+disp16]
}};
// XOR CS:[SI],AL or XOR CS:[SI],DL.
constexpr std::array<Anchor, 2> kStageAXors = {{{"2e3004", 0x2E}, {"2e3014", 0x2E}}};
// LOOP back by 7, 19 or 8 bytes, then RET.
constexpr std::array<Anchor, 3> kStageALoops = {
    {{"e2f9c3", 0xE2}, {"e2edc3", 0xE2}, {"e2f8c3", 0xE2}}};

constexpr Anchor kStageBAnchor = {"5e568beea0", 0x5E};  // POP SI; PUSH SI; MOV BP,SI; MOV AL,[]
constexpr Anchor kStageBLoop = {"46e2f3c3", 0x46};      // INC SI; LOOP -13; RET

bool Find(const ScanBuffer& buf, std::int64_t start, const Anchor& a, std::uint16_t window,
          std::uint16_t& pos) {
  return FCFraq(buf, start, a.pattern, a.first, window, pos);
}

// Whether one of `shapes` occurs in the bytes right behind an anchor (0-based `start`).
template <std::size_t N>
bool AnyShapeBehind(const ScanBuffer& buf, std::int64_t start,
                    const std::array<Anchor, N>& shapes) {
  std::uint16_t pos = 0;
  for (const Anchor& a : shapes) {
    if (Find(buf, start, a, kDecryptorShapeWindow, pos)) return true;
  }
  return false;
}

// The verdict for hash `h` and size word `w` from a stage's table; `tag` when unlisted and
// generic names are wanted; else `s` stays.
void NameFromTable(Text& s, std::span<const PairRow> table, std::uint16_t h, std::uint16_t w,
                   std::uint32_t sizeBias, std::string_view tag, bool reportGeneric) {
  const PairRow* row = FindPair(table, h, w);
  if (row == nullptr) {
    if (reportGeneric) s = Text(tag) + HexStr(h, 4) + "-" + HexStr(w, 4);
    return;
  }
  s = row->text;
  if (row->kind == RowKind::Generic) {
    s += FmtThousandsTrim(static_cast<std::int32_t>(w + sizeBias));
  }
}

// Variants I and III and the sized names. `p` is the position behind the anchor (0-based m + 6).
void StageA(Text& s, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric) {
  std::uint16_t p = 0;
  bool found = false;
  for (const Anchor& a : kStageAAnchors) {
    if ((found = Find(buf, 0, a, len, p))) break;
  }
  if (!found) return;
  const std::int64_t behind = p - 1;  // 0-based offset of the byte behind the anchor
  if (!AnyShapeBehind(buf, behind, kStageAXors)) return;
  if (!AnyShapeBehind(buf, behind, kStageALoops)) return;
  const std::uint16_t h = CodeHash8(buf, p);
  const std::uint16_t w = WordAt(buf, p + 1);
  NameFromTable(s, kStageANames, h, w, kStageASizeBias, "Type_ScrFistv1.", reportGeneric);
}

// Variant II; its verdict replaces the first stage's.
void StageB(Text& s, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric) {
  std::uint16_t p = 0;
  if (!Find(buf, 0, kStageBAnchor, len, p)) return;
  std::uint16_t loopPos = 0;
  if (!Find(buf, p - 1, kStageBLoop, kDecryptorShapeWindow, loopPos)) return;
  const std::uint16_t h = CodeHash8(buf, p - 5);
  const std::uint16_t w = WordAt(buf, p + 6);
  NameFromTable(s, kStageBNames, h, w, kStageBSizeBias, "Type_ScrFistv2.", reportGeneric);
}

}  // namespace

void DetectScreamingFist(Text& result, const ScanBuffer& buf, std::uint16_t len,
                         bool reportGeneric) {
  Text s;
  StageA(s, buf, len, reportGeneric);
  StageB(s, buf, len, reportGeneric);
  result = s;
}
