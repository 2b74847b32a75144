#include "heuristics_dos/resident_code.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/constant.h"
#include "core/pair_table.h"
#include "heuristics_dos/boot_code.h"
#include "heuristics_dos/int21_hooks.h"
#include "heuristics_dos/mcb_resident.h"
#include "heuristics_dos/screaming_fist.h"

namespace {

// Handlers with CMP AX,4B00h; JNZ, by (CodeHash16, CodeHash8) of the code behind the anchor.
// Ignore rows pass the hit over; every unlisted pair is a generic "Type_Exec1b." fingerprint.
constexpr std::array kExecAxJnzNames = {
    Pair(0x0000, 0x0000, "", RowKind::Ignore),
    Pair(0x2C1B, 0x7383, "", RowKind::Ignore),
    Pair(0x2C70, 0xE775, "Jerusalem"),
    AnySub(0x2DF0, "Jerusalem.?"),
    Pair(0x2DF0, 0xC478, "Jerusalem"),
    Pair(0x2DF0, 0xF378, "Jerusalem"),
    Pair(0x2EBF, 0xE36E, "Lowjaw.Flagyll"),
    Pair(0x2EC7, 0xE36E, "Lowjaw.Flagyll"),
    Pair(0x52AA, 0x40EE, "[TBAV]"),
    Pair(0x694C, 0x9AA8, "OneHalf.3577"),
    Pair(0x6D49, 0xA890, "[susp 1.48]"),
    Pair(0x6E3C, 0x5FCC, "[32ext]"),
    Pair(0x7949, 0x8166, "[Diet]"),
    Pair(0xAE22, 0x4C4E, "Phalcon"),
    Pair(0xAE22, 0x624E, "Phalcon"),
    Pair(0xAE22, 0x974E, "Phalcon"),
    Pair(0xB095, 0xEA07, "[win95b]"),
    Pair(0xBB80, 0x412A, "[fp"),
    Pair(0xC0D0, 0x62BB, " "),
    Pair(0xE938, 0x60C2, "[drweb]"),
    Pair(0xF14D, 0x7FB3, "[fp"),
};
static_assert(IsPairTable(kExecAxJnzNames));

// Handlers with CMP AH,4Bh; JZ, keyed the same way. An unlisted CodeHash16 ends the chain with
// a generic "Type_Exec2a." fingerprint; a listed one with an unlisted CodeHash8 searches on,
// but for the three keys with an any-row. The Generic row's name is followed by the CodeHash8
// and "]".
constexpr std::array kExecAhJzNames = {
    Pair(0x0000, 0x0000, "["),
    AnySub(0x0494, "NRLG"),
    Pair(0x0CEC, 0x65C0, "[opendos]"),
    Pair(0x18EC, 0x65C0, " "),
    Pair(0x225E, 0x3C14, " "),
    Pair(0x2697, 0x2BEE, " "),
    Pair(0x2E04, 0xE21A, "[symantec]"),
    Pair(0x30EC, 0x65C0, "[ndos]"),
    Pair(0x3238, 0x85BC, "[Vista.DE]"),
    Pair(0x3AC4, 0x5E24, "[sfe.pts]"),
    Pair(0x3AC4, 0x5E85, "[sfe.pts]"),
    Pair(0x3CEC, 0x65C0, " "),
    Pair(0x3E58, 0xC5E4, " "),
    Pair(0x4BFE, 0x8C99, "Cascade"),
    Pair(0x4C00, 0x87FA, " "),
    Pair(0x5B3A, 0x07FA, " "),
    Pair(0x64C0, 0x87BA, " "),
    Pair(0x67A0, 0x87FA, "[com,cr]"),
    Pair(0x689A, 0x07FA, "[dos600]"),
    Pair(0x6D34, 0x1760, "[nkd]"),
    Pair(0x7248, 0x4EEA, " "),
    Pair(0x7440, 0x87FA, " "),
    Pair(0x9209, 0x1326, " "),
    Pair(0xB66D, 0x47AA, "[undel]"),
    Pair(0xB75C, 0xA268, "[rb2]"),
    AnySub(0xC2A3, "Exec2a.C2A3"),
    Pair(0xC7AA, 0xE3B8, "[ide]"),
    Pair(0xD0EC, 0x65C0, " "),
    Pair(0xD20C, 0x49D5, "[vc]"),
    Pair(0xD4EC, 0x65C0, "[od7]"),
    Pair(0xD8C9, 0x727C, " "),
    Pair(0xDCEC, 0x65C0, "[drdos]"),
    Pair(0xE23A, 0x7B8E, " "),
    Pair(0xEF6D, 0x432F, "[ndos]"),
    Pair(0xF0EC, 0x65C0, " "),
    AnySub(0xFE5E, "Amazon?.[", RowKind::Generic),
    Pair(0xFE5E, 0x0278, "Amazon_Queen.A"),
    Pair(0xFE5E, 0x112C, "Amazon_Queen.A"),
    Pair(0xFE5E, 0x11D0, "Amazon_Queen.A"),
    Pair(0xFE5E, 0xE3FC, "Amazon_Queen.A"),
    Pair(0xFE5E, 0xF8E8, "Amazon_Queen.A"),
    Pair(0xFE64, 0x81BE, "Amazon_Queen.B"),
};
static_assert(IsPairTable(kExecAhJzNames));

// What every check after the first gets: the block, the shortened window and the flag.
struct ChainArgs {
  const ScanBuffer& buf;
  std::uint16_t g;
  bool reportGeneric;
};

using ChainCheck = void (*)(Text&, const ScanBuffer&, std::uint16_t, bool);
using UnboundedCheck = void (*)(std::string&, const ScanBuffer&, std::uint16_t, bool);

// Appends the text of one check of the chain.
void Join(Text& s, ChainCheck check, const ChainArgs& a) {
  Text part;
  check(part, a.buf, a.g, a.reportGeneric);
  s += part;
}
// The same for a check whose text has no length limit; it is cut where it joins.
void Join(Text& s, UnboundedCheck check, const ChainArgs& a) {
  std::string part;
  check(part, a.buf, a.g, a.reportGeneric);
  s += std::string_view(part);
}

// The fingerprint pair of a hit: both offsets count from the block's start, whatever the start
// of the search that found it. `pos` is the search's position behind the match.
struct Fingerprint {
  std::uint16_t h16;
  std::uint16_t h8;
};

Fingerprint FingerprintAt(const ScanBuffer& buf, std::uint16_t pos) {
  return {CodeHash16(buf, pos - 1), CodeHash8(buf, pos + 14)};
}

Text PairText(std::string_view tag, Fingerprint f) {
  return Text(tag) + HexStr(f.h16, 4) + "-" + HexStr(f.h8, 4);
}

// How a fingerprint loop goes on after one hit.
enum class Hit { SearchOn, Done };

// One search of a loop from 1-based start `p` with window G - P; false when the window is
// empty or nothing matches.
bool SearchFrom(const ScanBuffer& buf, std::string_view anchor, std::uint8_t first, std::int32_t p,
                std::uint16_t g, std::uint16_t& pos) {
  return FCFraqWindow(buf, p - 1, anchor, first, static_cast<std::int64_t>(g) - p, pos);
}

// Runs the searches for `anchor`, each starting behind the previous hit, until `judge` says the
// chain is done or the window is used up.
template <typename Judge>
void FingerprintLoop(const ScanBuffer& buf, std::uint16_t g, std::string_view anchor,
                     std::uint8_t first, Judge judge) {
  std::int32_t p = 1;
  do {
    std::uint16_t pos = 0;
    if (!SearchFrom(buf, anchor, first, p, g, pos)) return;
    if (judge(FingerprintAt(buf, pos)) == Hit::Done) return;
    p += pos;
  } while (p < g);
}

// CMP AX,4B00h; JNZ. A listed pair gives its name; an ignored one searches on; any other pair
// is a generic fingerprint with `reportGeneric` and searches on without it.
Hit JudgeExecAxJnz(Text& s, Fingerprint f, bool reportGeneric) {
  const PairRow* row = FindPair(kExecAxJnzNames, f.h16, f.h8);
  if (row != nullptr) {
    if (row->kind == RowKind::Ignore) return Hit::SearchOn;
    s = row->text;
  } else if (reportGeneric) {
    s = PairText("Type_Exec1b.", f);
  }
  return s.empty() ? Hit::SearchOn : Hit::Done;
}

// CMP AH,4Bh; JZ. An unlisted CodeHash16 ends the chain (with a generic fingerprint only when
// `reportGeneric`); a listed one gives its pair's name, or searches on when its CodeHash8 is
// not listed with it.
Hit JudgeExecAhJz(Text& s, bool& chainEnds, Fingerprint f, bool reportGeneric) {
  if (!HasKey(kExecAhJzNames, f.h16)) {
    if (reportGeneric) s = PairText("Type_Exec2a.", f);
    chainEnds = true;
    return Hit::Done;
  }
  const PairRow* row = FindPair(kExecAhJzNames, f.h16, f.h8);
  if (row == nullptr) return Hit::SearchOn;
  s = row->text;
  if (row->kind == RowKind::Generic) s += HexStr(f.h8, 4) + "]";
  return s.empty() ? Hit::SearchOn : Hit::Done;
}

// Steps 3 and 4: the memory-chain residents when nothing is named yet, then the EXEC hook of
// the CMP AX shape.
void FirstHookChecks(Text& s, const ChainArgs& a) {
  if (s.empty()) {
    Join(s, DetectMcbResident, a);
  }
  if (s.empty() || a.reportGeneric) {
    Join(s, DetectExecHookAx, a);
  }
}

// Step 8: the EXEC hook of the CMP AH shape, then, each when nothing is named yet or generic
// names are wanted, the close hook, the extended-open hook and the boot-code identification.
void LastChecks(Text& s, const ChainArgs& a) {
  Join(s, DetectExecHookAh, a);
  if (s.empty() || a.reportGeneric) {
    Join(s, DetectCloseHook, a);
  }
  if (s.empty() || a.reportGeneric) {
    Join(s, DetectExtOpenHook, a);
  }
  if (s.empty() || a.reportGeneric) {
    Join(s, IdentifyBootCode, a);
  }
}

// Step 9: a fingerprint of zeros anywhere drops the whole text; one blank is the clean name
// "[empty]".
void FinalRules(Text& s) {
  if (s.contains("0000-0000")) s.clear();
  if (s == " ") s = "[empty]";
}

// Steps 3 to 8 into `s`, which holds the ScreamingFist verdict.
void RunChain(Text& s, const ChainArgs& a) {
  FirstHookChecks(s, a);
  if (!s.empty()) return;
  FingerprintLoop(a.buf, a.g, "3d004b75", 0x3D,
                  [&](Fingerprint f) { return JudgeExecAxJnz(s, f, a.reportGeneric); });
  if (!s.empty()) return;
  bool chainEnds = false;
  FingerprintLoop(a.buf, a.g, "80fc4b74", 0x80,
                  [&](Fingerprint f) { return JudgeExecAhJz(s, chainEnds, f, a.reportGeneric); });
  if (!s.empty() || chainEnds) return;
  LastChecks(s, a);
}

}  // namespace

void DetectResidentCode(Text& result, const ScanBuffer& buf, std::uint16_t len,
                        bool reportGeneric) {
  result.clear();
  if (len < kMinResidentScan) return;
  Text s;
  DetectScreamingFist(s, buf, len, reportGeneric);
  const auto g = static_cast<std::uint16_t>(len - kResidentTailReserve);
  RunChain(s, {buf, g, reportGeneric});
  FinalRules(s);
  result = s;
}
