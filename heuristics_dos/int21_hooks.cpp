#include "heuristics_dos/int21_hooks.h"

#include <array>
#include <span>
#include <string_view>

#include "core/constant.h"
#include "core/pair_table.h"
#include "core/pattern_search.h"

namespace {

// Fingerprint tables: key H16 (CodeHash16), second value H8 (CodeHash8).

constexpr std::array kExtOpenRows = {
    Pair(0x15C1, 0x7EA0, "PI"),       Pair(0x5DBE, 0xFD0A, "Crucifix"),
    Pair(0x95BE, 0xFDA6, "Crucifix"), Pair(0x9A3B, 0xBEBC, "Eddy"),
    Pair(0xBA3D, 0x7E6C, "Burglar"),  Pair(0xBB7F, 0x7C56, "[dosemu.20170718]"),
    Pair(0xC3BE, 0xFD08, "Crucifix"), Pair(0xD5B2, 0x7E6C, "Horns"),
    Pair(0xD958, 0xFDC2, "[?"),       Pair(0xE496, 0x7C62, "Guerilla"),
    Pair(0xFBBE, 0xFDC8, "Crux"),
};
static_assert(IsPairTable(kExtOpenRows));

constexpr std::array kCloseRows = {
    Pair(0x0D01, 0x69C3, "Digress"),       Pair(0x53D8, 0xB374, "Nr. of the Beast.D"),
    Pair(0x57B3, 0xB109, "Crazy_Imp"),     Pair(0x62D7, 0x4026, "CodeJournal"),
    Pair(0x6E32, 0x0B40, "ShiftObj"),      Pair(0x6EA6, 0x5D0E, "Grog"),
    Pair(0x854F, 0x823D, "Phoenix.Evil"),  Pair(0x85DA, 0xED3F, "Writer"),
    Pair(0x9B32, 0x6DAC, "[vgac]"),        Pair(0xA0A8, 0x781F, "GayRich"),
    Pair(0xA10C, 0xDDE3, "SVC.4644"),      Pair(0xAAA6, 0x5D0E, "Grog"),
    Pair(0xB7E1, 0x578E, "Panadenia"),     Pair(0xC0A0, 0x42D2, " "),
    Pair(0xCA32, 0x0B40, "Phalcon.Storm"), Pair(0xCA32, 0x0D40, "Objective"),
    Pair(0xCA32, 0xAF40, "Objective"),     Pair(0xD735, 0xCE15, "Nr. of the Beast.C"),
    Pair(0xE23C, 0xBCF8, "_484"),          Pair(0xF884, 0xE611, "Enola"),
    Pair(0xFC81, 0x69C3, "Digress"),
};
static_assert(IsPairTable(kCloseRows));

constexpr std::array kExecAhRows = {
    Pair(0x360E, 0xCB97, "Helloween"),  Pair(0x360E, 0xCC04, "Helloween"),
    AnySub(0x57D2, "Avalanche"),        Pair(0x6B7A, 0x2830, "[WinXP]"),
    AnySub(0x9BE0, "LB.???"),           Pair(0x9BE0, 0xBE9E, "LB.Jahr"),
    Pair(0x9BE0, 0xC09E, "LB.Fast"),    Pair(0xCF14, 0xB4E4, "[Bochs.09.04.2014]"),
    Pair(0xD7D2, 0x5253, "Avalanche"),  AnySub(0xDB38, "Helloween"),
    Pair(0xEB64, 0xF016, "QTiny.V162"), Pair(0xEB66, 0xF016, "QTiny.V163"),
};
static_assert(IsPairTable(kExecAhRows));

// Stop rows end the search without a result: (0000, 0000) is a zero-filled area behind the jump.
// The Generic row of 83D5 is its text followed by HexStr(H8, 4).
constexpr std::array kExecAxRows = {
    Pair(0x0000, 0x0000, "", RowKind::Stop),
    AnySub(0x16F7, "Storm"),
    Pair(0x2D5B, 0xF3E7, " "),
    AnySub(0x3F27, "4On.unk"),
    Pair(0x3F27, 0x13FC, "_Antra"),
    Pair(0x3F27, 0x13FD, "4On"),
    Pair(0x4782, 0x5A4F, "["),
    Pair(0x52AA, 0x40EE, "["),
    Pair(0x755B, 0xF3E7, " "),
    Pair(0x7AFD, 0x617C, "Jerusalem"),
    AnySub(0x83D5, "Type_Leech.{1}?-", RowKind::Generic),
    Pair(0x83D5, 0x2AA6, "Leech.A"),
    Pair(0x83D5, 0xCD26, "Leech.A"),
    Pair(0x83D5, 0xE216, "Leech.InsReal"),
    Pair(0x895B, 0xF3E7, "[ZIP100]"),
    Pair(0x8F66, 0x1759, " "),
    Pair(0x915B, 0xF3E7, " "),
    Pair(0xC0D0, 0x62BB, "[TBAV]"),
    Pair(0xC15B, 0xF3E7, "[ZIP100]"),
    Pair(0xD95B, 0xF3E7, " "),
    Pair(0xF67D, 0x54BC, "", RowKind::Stop),
    Pair(0xF95B, 0xF3E7, " "),
};
static_assert(IsPairTable(kExecAxRows));

// One hook detector. Positions are 1-based in the buffer; M is the pattern's first byte and
// B = M + patternBytes the first byte behind it.
struct HookShape {
  std::string_view pattern;
  std::uint8_t firstByte;
  int patternBytes;
  int lastMFromEnd;      // the last position M may take is len - lastMFromEnd
  int h8FromM;           // first byte of the 8 H8 bytes, counted from M; H16 takes B..B + 15
  bool jumpAtB;          // the byte at B must be a je (74h) or jne (75h)
  bool everyOccurrence;  // go on behind a hit that gave no text, else judge the first hit only
  std::span<const PairRow> rows;
  std::string_view tag;
};

// cmp ax, 4B00h / je: every hit is judged in turn; H8 overlaps the last H16 byte (B + 15).
constexpr HookShape kExecAx = {.pattern = "3d004b74",
                               .firstByte = 0x3D,
                               .patternBytes = 4,
                               .lastMFromEnd = 2,
                               .h8FromM = 4 + 15,
                               .jumpAtB = false,
                               .everyOccurrence = true,
                               .rows = kExecAxRows,
                               .tag = "Type_Exec1a."};
// cmp ah, 4Bh / jne.
constexpr HookShape kExecAh = {.pattern = "80fc4b75",
                               .firstByte = 0x80,
                               .patternBytes = 4,
                               .lastMFromEnd = 1,
                               .h8FromM = 4 + 15,
                               .jumpAtB = false,
                               .everyOccurrence = false,
                               .rows = kExecAhRows,
                               .tag = "Type_Exec2b."};
// cmp ah, 3Eh / je.
constexpr HookShape kClose = {.pattern = "80fc3e74",
                              .firstByte = 0x80,
                              .patternBytes = 4,
                              .lastMFromEnd = 1,
                              .h8FromM = 4 + 15,
                              .jumpAtB = false,
                              .everyOccurrence = false,
                              .rows = kCloseRows,
                              .tag = "Type_FClose."};
// cmp ah, 6Ch, then the jump itself is checked; H16 starts at the jump opcode and H8 at the byte
// before the compare (a byte before the block reads as the fill byte).
constexpr HookShape kExtOpen = {.pattern = "80fc6c",
                                .firstByte = 0x80,
                                .patternBytes = 3,
                                .lastMFromEnd = 1,
                                .h8FromM = -1,
                                .jumpAtB = true,
                                .everyOccurrence = false,
                                .rows = kExtOpenRows,
                                .tag = "Type_ExtFOpen."};

struct HashPair {
  std::uint16_t h16;
  std::uint16_t h8;
};

// Finds the first hit with M in start..len - lastMFromEnd. Computed in signed arithmetic, so a
// start behind that range gives no search instead of a wrapped 64K window.
bool FindHook(const HookShape& shape, const ScanBuffer& buf, std::uint16_t len, std::int64_t start,
              std::int64_t& m) {
  const std::int64_t size = std::int64_t{len} - shape.lastMFromEnd - start + 2;
  if (size < 2) return false;
  std::uint16_t behind = 0;
  if (!FCFraq(buf, start - 1, shape.pattern, shape.firstByte, static_cast<std::uint16_t>(size),
              behind)) {
    return false;
  }
  m = start + behind - shape.patternBytes - 1;
  return true;
}

bool IsJeOrJne(std::uint8_t opcode) { return opcode == 0x74 || opcode == 0x75; }

HashPair Fingerprints(const HookShape& shape, const ScanBuffer& buf, std::int64_t m) {
  const std::int64_t b = m + shape.patternBytes;
  // The hash routines take 0-based offsets.
  return {CodeHash16(buf, b - 1), CodeHash8(buf, m + shape.h8FromM - 1)};
}

Text GenericName(std::string_view tag, HashPair h) {
  return Text(tag) + HexStr(h.h16, 4) + "-" + HexStr(h.h8, 4);
}

// The text a row gives for the pair; '' when no row holds it.
Text RowText(const PairRow* row, HashPair h) {
  if (row == nullptr) return Text();
  if (row->kind == RowKind::Generic) return Text(row->text) + HexStr(h.h8, 4);
  return Text(row->text);
}

void DetectHook(const HookShape& shape, Text& result, const ScanBuffer& buf, std::uint16_t len,
                bool reportGeneric) {
  result.clear();
  std::int64_t start = 1;
  std::int64_t m = 0;
  while (FindHook(shape, buf, len, start, m)) {
    if (shape.jumpAtB && !IsJeOrJne(ByteAt(buf, m + shape.patternBytes - 1))) return;
    const HashPair h = Fingerprints(shape, buf, m);
    const PairRow* row = FindPair(shape.rows, h.h16, h.h8);
    if (row != nullptr && row->kind == RowKind::Stop) return;
    result = RowText(row, h);
    if (result.empty() && reportGeneric) result = GenericName(shape.tag, h);
    if (!result.empty() || !shape.everyOccurrence) return;
    start = m + shape.patternBytes + 1;  // the byte behind the jump's displacement
  }
}

}  // namespace

void DetectExecHookAx(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric) {
  DetectHook(kExecAx, result, buf, len, reportGeneric);
}

void DetectExecHookAh(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric) {
  DetectHook(kExecAh, result, buf, len, reportGeneric);
}

void DetectCloseHook(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric) {
  DetectHook(kClose, result, buf, len, reportGeneric);
}

void DetectExtOpenHook(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric) {
  DetectHook(kExtOpen, result, buf, len, reportGeneric);
}
