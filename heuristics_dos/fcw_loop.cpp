#include "heuristics_dos/fcw_loop.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "core/constant.h"
#include "core/pair_table.h"

namespace {

// Positions count from 1 at the start of the block, as the instruction shapes are written.
using Pos = std::int64_t;

enum Register : std::uint8_t { kAX, kCX, kDX, kBX, kSP, kBP, kSI, kDI, kRegisterCount };

// nop, mov ax,[mem], cmc, clc, stc, sti, cld; neg dx (F7h DAh) counts as junk too.
constexpr std::array<std::uint8_t, 7> kFcwJunkOpcodes = {0x90, 0xA1, 0xF5, 0xF8, 0xF9, 0xFB, 0xFC};

// The scan starts at position 8 and examines positions up to this one (two more after a load).
constexpr Pos kFirstScanPos = 8;
constexpr Pos kLastScanPos = 113;

// The known decryptors, by the first-level key K and the fingerprint H8 of the eight bytes
// before the loop.
constexpr std::array kFcwRows = {
    Pair(0x0022, 0x613C, "Raubkopie (1888a)"),
    Pair(0x0075, 0x918B, "ShowBoy/CallHere"),
    Pair(0x06E2, 0x157E, "[png]"),
    Pair(0x06E2, 0x6CC8, "[png]"),
    Pair(0x06E2, 0x7521, "[png]"),
    Pair(0x06E2, 0xE61F, "Khizhnjak.A"),
    Pair(0x06E2, 0xE793, "Khizhnjak.A"),
    Pair(0x06E2, 0xE813, "Khizhnjak.A"),
    Pair(0x06E2, 0xF26B, "Khizhnjak.A"),
    Pair(0x06E2, 0xF4FB, "Khizhnjak.A"),
    Pair(0x06E2, 0xF523, "Khizhnjak.A"),
    Pair(0x06E6, 0x157E, "[png]"),
    Pair(0x06E6, 0x6CC8, "[png]"),
    Pair(0x06E6, 0x7521, "[png]"),
    Pair(0x06E6, 0xE61F, "Khizhnjak.A"),
    Pair(0x06E6, 0xE793, "Khizhnjak.A"),
    Pair(0x06E6, 0xE813, "Khizhnjak.A"),
    Pair(0x06E6, 0xF26B, "Khizhnjak.A"),
    Pair(0x06E6, 0xF4FB, "Khizhnjak.A"),
    Pair(0x06E6, 0xF523, "Khizhnjak.A"),
    Pair(0x0AE6, 0x45EF, "[Secure]"),
    Pair(0x0AE6, 0xA293, "[Secure]"),
    Pair(0x0AE6, 0xD2BB, "[Secure]"),
    Pair(0x3779, 0xDF2F, "Aurea"),
    Pair(0x39E6, 0xE1BC, "[RecZKRM2/19.01.2023]"),
    Pair(0x4375, 0x3A43, "OneHalf.Wire.35xx"),
    Pair(0x4AE2, 0x129D, "VCL.FCW"),
    Pair(0x4AE2, 0x130D, "VCL.FCW"),
    Pair(0x4AE2, 0x1E59, "VCL.FCW"),
    Pair(0x4AE2, 0x3EF9, "VCL.FCW"),
    SubRange(0xE375, 0x4501, 0xFFFF, "Leprosy"),
};
static_assert(IsPairTable(kFcwRows));
// Rows that match on the low 12 bits of H8.
constexpr std::array kFcwLowRows = {
    Pair(0x4C27, 0x00DF, "Jerusalem.FCW"),
};
static_assert(IsPairTable(kFcwLowRows));

// The value a tag field shows.
enum class Field : std::uint8_t { None, K, H8, CX };

// A tag is head + field + middle + field + tail (each field in four hexadecimal digits).
struct FcwTag {
  std::uint16_t k;
  std::string_view head;
  Field first;
  std::string_view middle;
  Field second;
  std::string_view tail;
  bool needsReportGeneric;
};
constexpr bool kYes = true, kNo = false;
constexpr Field None = Field::None, K = Field::K, H8 = Field::H8, CX = Field::CX;

// The result of a listed K when none of its H8 rows matched.
constexpr std::array<FcwTag, 27> kFcwTags = {{
    {0x06E2, "Type_Khizhnjak{1}-", K, "/", H8, "", kYes},
    {0x06E6, "Type_Khizhnjak{1}-", K, "/", H8, "", kYes},
    {0x07E2, "Type_Khizhnjak{2}-", H8, "", None, "", kYes},
    {0x07F2, "Tdss-{", H8, "}", None, "", kYes},
    {0x0879, "Jarek?", H8, "", None, "", kNo},
    {0x08E6, "Type_Lawine-", H8, "", None, "", kNo},
    {0x0AE6, "Type_Fam2W.", H8, "?", None, "", kNo},
    {0x0AE7, "Type_Fam3W.", H8, "?", CX, "", kNo},
    {0x0AF2, "Tdss-{", H8, "}", None, "", kYes},
    {0x0AF7, "Tdss-{", H8, "}", None, "", kYes},
    {0x0BE2, "Type_HeurFCW-0be2.", H8, "", None, "", kYes},
    {0x2A75, "Type_Fam1aW.", H8, "", None, "", kYes},
    {0x2AE2, "Type_Fam1bW.", H8, "", None, "", kYes},
    {0x3179, "Type_HeurFCW-3179.", H8, "", None, "", kNo},
    {0x39E6, "Type_AOS.Gen{", H8, "}", None, "", kNo},
    {0x3B75, "Type_PureNew? [", H8, "]", None, "", kYes},
    {0x3E75, "Type_HeurFCW-3E75.", H8, "", None, "", kYes},
    {0x4276, "Type_HeurFCW-4276.", H8, "", None, "", kYes},
    {0x4375, "Type_OneHalf-Boot_", H8, "", None, "", kYes},
    {0x4376, "Type_Heur-4376.", H8, "", None, "", kNo},
    {0x46E2, "Type_HeurFCW46e2-", H8, "", None, "", kYes},
    {0x49E6, "Type_HeurFCW-49e6.", H8, "", None, "", kNo},
    {0x49E7, "Type_HeurFCW-49e7.", H8, "", None, "", kNo},
    {0x4AE2, "Type_FamFCW_4ae2-", H8, "", None, "", kNo},
    {0x4DE6, "Type_FamFCW_4de6-", H8, "", None, "", kNo},
    {0xF47A, "Type_FamFCW_f47a-", H8, "", None, "", kNo},
    {0xFDE6, "Type_Fam.FDE6-", H8, "", None, "", kYes},
}};
static_assert(std::is_sorted(kFcwTags.begin(), kFcwTags.end(),
                             [](const FcwTag& a, const FcwTag& b) { return a.k < b.k; }));

// The key whose VV3 rules run after its H8 rows, and its last H8 row, tested after them.
constexpr std::uint16_t kVv3Key = 0x0AE7;
constexpr std::array<std::uint16_t, 3> kVv3aFingerprints = {0xEAAA, 0x284E, 0x28AE};
constexpr std::uint16_t kDellRmkFingerprint = 0x95E3;

// The EbbelWoi engine loads most registers: the least register mask (or key) of its loops.
constexpr std::uint16_t kEbbelWoiMask = 0x1515;

// Working state of one call.
struct Scan {
  Scan(const ScanBuffer& b, bool generic) : buf(b), reportGeneric(generic) {}
  const ScanBuffer& buf;
  bool reportGeneric;
  std::array<std::uint16_t, kRegisterCount> loadedWord{};
  std::uint16_t loadCount = 0;
  std::uint16_t junkCount = 0;
  bool natasJumpSeen = false;
  Pos p = 0;  // the loop opcode
  std::uint16_t h8 = 0, loopWord = 0, registerMask = 0, k = 0;
  Text s;

  std::uint8_t at(Pos i) const { return ByteAt(buf, i - 1); }
  std::uint16_t word(Pos i) const { return WordAt(buf, i - 1); }
  // Every text kept in S is cut to its first kFcwResultMax characters.
  void store(const Text& t) { s = t.substr(0, kFcwResultMax); }
};

// Step 2: register loads, junk and a far jump back up to the first backward loop.
bool ScanToLoop(Scan& c) {
  for (Pos p = kFirstScanPos;; ++p) {
    const std::uint8_t op = c.at(p);
    if (op >= 0xB8 && op <= 0xBF) {
      c.loadedWord[op - 0xB8] = c.word(p + 1);
      ++c.loadCount;
      p += 2;
    }
    const std::uint8_t b0 = c.at(p), b1 = c.at(p + 1);
    if ((b0 == 0xF7 && b1 == 0xDA) ||
        std::find(kFcwJunkOpcodes.begin(), kFcwJunkOpcodes.end(), b0) != kFcwJunkOpcodes.end()) {
      ++c.junkCount;
    }
    const bool loop = (b0 == 0x75 || b0 == 0xE2) && b1 >= 0xC0;
    if (b0 == 0xE9 && c.at(p + 2) == 0xF1 && b1 > 0x50) c.natasJumpSeen = true;
    if (loop) {
      c.p = p;
      return true;
    }
    if (p >= kLastScanPos) return false;
  }
}

// Step 4: one base-4 digit per register, AX the highest, 1 when it was loaded with a non-zero.
std::uint16_t RegisterMask(const Scan& c) {
  std::uint32_t mask = 0;
  for (const std::uint16_t w : c.loadedWord) mask = ((4 * mask) & 0xFFFF) + (w != 0 ? 1 : 0);
  return static_cast<std::uint16_t>(mask);
}

bool EbbelWoiCounts(const Scan& c, std::uint16_t atLeast) {
  return c.junkCount >= 7 && c.loadCount > 10 && atLeast >= kEbbelWoiMask;
}

// Step 5: the EbbelWoi engine's two loop counts. True when it names the loop.
bool EbbelWoiQux(Text& result, const Scan& c) {
  const std::uint16_t cx = c.loadedWord[kCX];
  if (!EbbelWoiCounts(c, c.registerMask)) return false;
  if (!(cx == 0x03D3 && c.loopWord == 0xD1E2) && !(cx == 0x03DC && c.loopWord == 0xDAE2)) {
    return false;
  }
  result = Text("EbbelWoi.QUX") + static_cast<char>('a' + cx % 4);
  return true;
}

// K = 0AE7h: the VV3 rules after its H8 rows, then its last row.
void ApplyVv3Rules(Scan& c) {
  const Text size = FmtThousandsTrim(static_cast<std::int32_t>(c.loadedWord[kCX]) + 29);
  if (std::find(kVv3aFingerprints.begin(), kVv3aFingerprints.end(), c.h8) !=
      kVv3aFingerprints.end()) {
    c.store("VV3.A." + size);
  }
  std::uint16_t pos = 0;
  if (FCFraq(c.buf, 0, "0e07fcac34", 0x0E, 64, pos)) c.store("VV3.B." + size);
  if (c.h8 == kDellRmkFingerprint) c.store("[DellRMK]");
}

Text FieldText(const Scan& c, Field f) {
  switch (f) {
    case Field::K:
      return HexStr(c.k, 4);
    case Field::H8:
      return HexStr(c.h8, 4);
    case Field::CX:
      return HexStr(c.loadedWord[kCX], 4);
    case Field::None:
      break;
  }
  return Text();
}

// The K's tag when none of its rows named the loop.
void ApplyTag(Scan& c) {
  const auto tag =
      std::find_if(kFcwTags.begin(), kFcwTags.end(), [&](const FcwTag& t) { return t.k == c.k; });
  if (tag == kFcwTags.end() || (tag->needsReportGeneric && !c.reportGeneric)) return;
  c.store(tag->head + FieldText(c, tag->first) + tag->middle + FieldText(c, tag->second) +
          tag->tail);
}

// Step 6: the first-level table.
void LookUpFirstLevel(Scan& c) {
  const PairRow* row = FindPairOrLowBits(kFcwRows, kFcwLowRows, c.k, c.h8, 0x0FFF);
  if (row != nullptr) c.store(row->text);
  if (c.k == kVv3Key) ApplyVv3Rules(c);
  if (c.s.empty()) ApplyTag(c);
}

// Step 7.1: an EbbelWoi loop that the table does not know. True when it names the loop.
bool EbbelWoiGeneric(Text& result, const Scan& c) {
  const std::uint16_t cx = c.loadedWord[kCX];
  if (!EbbelWoiCounts(c, c.k) || !c.s.empty() || !c.reportGeneric || cx <= 0x300 || cx >= 0x1100 ||
      c.at(c.p) != 0xE2) {
    return false;
  }
  result = "Type_EbbelWoi (" + FmtThousandsTrim(cx) + ")";
  return true;
}

// Steps 7.2 and 7.3: the generic names of an unknown loop.
void ApplyDefaults(Scan& c) {
  if (!c.s.empty() || !c.reportGeneric) return;
  const Text fields = HexStr(c.k, 4) + "-" + HexStr(c.h8, 4);
  if (c.loadCount < 8) {
    c.store("Type_FamFCW." + fields);
  } else if (c.natasJumpSeen) {
    c.store("Type_Natas/FCW." + fields);
  }
}

}  // namespace

void DetectFcwLoop(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric) {
  result.clear();
  if (len < kFcwMinLength || len > kFcwMaxLength) return;
  Scan c{buf, reportGeneric};
  if (!ScanToLoop(c) || c.loadCount < 2) return;
  c.h8 = CodeHash8(buf, c.p - 9);  // positions p-8 to p-1
  c.loopWord = c.word(c.p);
  c.registerMask = RegisterMask(c);
  if (EbbelWoiQux(result, c)) return;
  c.k = static_cast<std::uint16_t>(c.registerMask + c.loopWord);
  LookUpFirstLevel(c);
  if (EbbelWoiGeneric(result, c)) return;
  ApplyDefaults(c);
  result = c.s;
}
