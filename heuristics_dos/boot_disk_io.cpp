#include "heuristics_dos/boot_disk_io.h"

#include <array>

namespace {

constexpr auto G = RowKind::Generic;  // the row's text followed by H2

constexpr std::array kDiskIORows = {
    Pair(0x07C4, 0xFBA1, "[Lantern]"),
    Pair(0x0882, 0xC630, "[Author]"),
    Pair(0x18C8, 0xEA0C, "[sqpp]"),
    Pair(0x1E04, 0x4942, "[fdisk.pts]"),
    Pair(0x330C, 0x51EE, "[syqu]"),
    Pair(0x33B2, 0x1AF8, "Stoned.DA.exact"),
    Pair(0x33BA, 0x1AF8, "Stoned.B4"),
    AnySub(0x3862, "GenBoot7.", G),
    Pair(0x3862, 0x5C4A, "Pure"),
    Pair(0x3862, 0x8516, "_6000"),
    Pair(0x3862, 0xC594, "Pure.Mumzi"),
    Pair(0x38C0, 0x9D8F, "One_Half"),
    Pair(0x55A7, 0xC0AE, "Michelangelo.Daniela"),
    Pair(0x592A, 0x0149, "Outsider.1540"),
    Pair(0x592A, 0x9CF9, "Vecna.1402.exact"),
    Pair(0x592A, 0x9E89, "Outsider.1452"),
    Pair(0x7B53, 0x90DA, "[nod]"),
    Pair(0x7E11, 0xB6D8, " "),  // known harmless code
    Pair(0x8681, 0x3938, "[quarry]"),
    Pair(0x8903, 0x4D78, "Ripper"),
    Pair(0x8A61, 0xBDD6, "[BM]"),
    AnySub(0x8FEB, "Paris.4909.B.exact"),
    Pair(0x9F1A, 0x3F80, "[WinXP]"),
    AnySub(0xA77C, "DOS.Boot.Config"),
    Pair(0xBDE2, 0x820C, "[squat]"),
    AnySub(0xCE01, "HMA_Boot"),
    AnySub(0xD58E, "Rotcel.Unknown!"),
    Pair(0xD58E, 0x0486, "Rotcel.B"),
    Pair(0xD58E, 0x0E86, "Rotceh.A"),
    AnySub(0xE71D, "Stoned.Unknown"),
    Pair(0xE71D, 0xD8F2, "Stoned.Sepultura"),
    Pair(0xE71D, 0xE0F2, "Horse"),
    AnySub(0xE93D, "Type_GenericBoot-E93D-", G),
    Pair(0xE93D, 0x9E3E, "Manya"),
    Pair(0xE93D, 0xB76E, "Civil_Defense.A"),
    Pair(0xEF5C, 0x97F3, "Brr.A"),
    Pair(0xEF7C, 0x9833, "Brr.B"),
};
static_assert(IsPairTable(kDiskIORows));

// The unlisted pair that names itself even when generic names are not asked for.
constexpr std::uint16_t kAlwaysGenericH2 = 0x4D78;

// mov cx,0001h, mov ax,0201h and mov ax,0301h, each first found anywhere in the window; E1 = P1
// and E2 = P2 as the searches start at position 1.
bool FindDiskIOAnchors(BootIdState& s) {
  std::uint16_t readAt = 0;
  return BootSearch(s, 1, "b90100", 0xB9, s.window, s.p1) &&
         BootSearch(s, 1, "b80102", 0xB8, s.window, readAt) &&
         BootSearch(s, 1, "b80103", 0xB8, s.window, s.p2);
}

}  // namespace

void IdentifyBootDiskIO(BootIdState& state) {
  if (!state.name.empty()) return;
  if (!FindDiskIOAnchors(state)) return;
  state.h1 = BootHash16(state, state.p1);
  state.h2 = BootHash16(state, state.p2);
  BootNameStage(state, kDiskIORows, "Type_GenericBoot4.",
                state.reportGeneric || state.h2 == kAlwaysGenericH2);
}
