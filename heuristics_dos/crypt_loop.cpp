#include "heuristics_dos/crypt_loop.h"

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

// nop, cmc, clc, stc, sti, cld: skipped between a loop's target and its first real operation.
constexpr std::array<std::uint8_t, 6> kJunkOpcodes = {0x90, 0xF5, 0xF8, 0xF9, 0xFB, 0xFC};
// ModR/M bytes of an operation on [si], [bx], [di], [si+disp8] or [bp+disp8].
constexpr std::array<std::uint8_t, 9> kCryptModRM = {0x04, 0x07, 0x2C, 0x2F, 0x34,
                                                     0x35, 0x37, 0x74, 0x76};
// Second bytes of 83h that add or subtract an 8-bit immediate to DX, BX, SI or DI.
constexpr std::array<std::uint8_t, 8> kStepModRM = {0xC2, 0xC3, 0xC6, 0xC7, 0xEA, 0xEB, 0xEE, 0xEF};

// The loop search examines instructions starting at positions 1 to this one.
constexpr Pos kLastSearchStart = 82;
// A target this far into the block leaves no room for the shapes behind it.
constexpr Pos kTargetLimit = 8175;
// The kit's loop instruction lies before this position.
constexpr Pos kKitLoopLimit = 40;

// Known construction-kit decryptors by KitKey.
constexpr const char* kBastard = "PS-MPC.Bastard.";  // + the key's letter
constexpr std::array kKitTable = {
    AnySub(0x3EDC, "Jerusalem.PcVrsDs.Guru"),
    AnySub(0x4051, "[Tools]"),
    AnySub(0x42A0, "Jerusalem.PcVrsDs.Guru"),
    AnySub(0x4321, "PSMPC.Monster"),
    AnySub(0x433D, "PSMPC.Monster"),
    AnySub(0x43D8, "PSMPC.Monster"),
    AnySub(0x43D9, "PSMPC.Monster"),
    AnySub(0x4438, "Win95.Lizard"),
    AnySub(0x44F9, "PSMPC.MisYouth"),
    AnySub(0x4505, "PSMPC.MisYouth"),
    AnySub(0x4545, "PSMPC.MisYouth"),
    AnySub(0x468A, "PS-MPC.Family"),
    AnySub(0x46AF, "[Tools]"),
    AnySub(0x47A5, "PSMPC.MisYouth"),
    AnySub(0x48A5, "PSMPC.MisYouth"),
    AnySub(0x4940, "PS-MPC.Family"),
    AnySub(0x4A5C, "PS-MPC.Family"),
    AnySub(0x4D8A, kBastard, RowKind::Generic),
    AnySub(0x4ED0, "[CryptCOM]"),
    AnySub(0x4EF8, "[RCrypt]"),
    AnySub(0x5092, "PS-MPC.Family"),
    AnySub(0x5190, kBastard, RowKind::Generic),
    AnySub(0x528A, kBastard, RowKind::Generic),
    AnySub(0x5399, "Three_Tunes"),
    AnySub(0x64E5, "[Tools]"),
    AnySub(0x6557, "BW"),
    AnySub(0x65C6, "BW"),
    AnySub(0x6B6F, "BW"),
};
static_assert(IsPairTable(kKitTable));

// Word operation followed by two inc/dec: CodeHash4 of the loop's last four bytes.
constexpr std::array kIncDecTable = {
    AnySub(0x1545, "PS-MPC"),         AnySub(0x41A5, "PS-MPC.Annihilator"),
    AnySub(0x8046, "PS-MPC"),         AnySub(0x8047, "PS-MPC"),
    AnySub(0x8217, "PS-MPC.Grease"),  AnySub(0x8218, "November"),
    AnySub(0x8746, "PS-MPC.Hooters"), AnySub(0xAA47, "ARCV9"),
    AnySub(0xB046, "PS-MPC.Hooters"), AnySub(0xB517, "Malatine"),
    AnySub(0xB518, "CryptCOM"),       AnySub(0xC046, "PS-MPC.Hooters"),
    AnySub(0xC246, "PS-MPC.Hooters"), AnySub(0xC346, "PS-MPC.Hooters"),
    AnySub(0xC546, "PS-MPC.Hooters"), AnySub(0xC647, "PS-MPC"),
};
static_assert(IsPairTable(kIncDecTable));

// Word operation with a pointer step: CodeHash8 of the loop's last eight bytes.
constexpr std::array kPointerStepTable = {
    AnySub(0x105F, "Radyum.xxx"),
    AnySub(0x31B8, "AHPSMG"),
    AnySub(0x3729, "BW"),
    AnySub(0x4C5F, "Radyum.xxx"),
    AnySub(0x645E, "PS-MPC.Ear.Ear"),
    AnySub(0x652F, "Whale.9216"),
    AnySub(0x685E, "PS-MPC.Ear.Ear"),
    AnySub(0x745E, "PS-MPC.Ear.Ear"),
    AnySub(0x905F, "Radyum.xxx"),
    AnySub(0x945F, "Radyum.xxx"),
    AnySub(0xAC5F, "Radyum.xxx"),
    AnySub(0xB817, "BW.AOS"),
    AnySub(0xBB80, "PS-MPC.Annihilator.A"),
    AnySub(0xE680, "PS-MPC.Annihilator.B"),
    AnySub(0xFFB4, "BW"),
};
static_assert(IsPairTable(kPointerStepTable));

// The same fingerprint's low 12 bits, tried when the whole fingerprint is not listed.
constexpr std::array kPointerStepLowTable = {
    AnySub(0x005E, "PS-MPC.FaCr2"),
    AnySub(0x01D8, "PS-MPC.Hooters"),
    AnySub(0x0221, "Beetle"),
    AnySub(0x02BC, "Shellcode.Ode.Marte"),
    AnySub(0x03FD, "EquipoA.1972"),
    AnySub(0x045E, "PS-MPC.FaCr2"),
    AnySub(0x051E, "Ear.960"),
    AnySub(0x055E, "MMCA"),
    AnySub(0x06D9, "BW.FaCr2"),
    AnySub(0x0729, "BW.FaCr2"),
    AnySub(0x0739, "BW.FaCr2"),
    AnySub(0x07E9, "BW.FaCr2"),
    AnySub(0x085E, "PS-MPC.FaCr2"),
    AnySub(0x09D9, "ARCV.FaCr2"),
    AnySub(0x0ABC, "Shellcode.Ode.Marte"),
    AnySub(0x0C5E, "PS-MPC.FaCr2"),
    AnySub(0x0D1E, "MMCA"),
    AnySub(0x0EBC, "Shellcode.Ode.Marte"),
    AnySub(0x0F6D, "PS-MPC.FaCr2"),
};
static_assert(IsPairTable(kPointerStepLowTable));

// Word operation with a compare-string just before the loop instruction, or one byte earlier.
constexpr std::array kCmpsLastTable = {
    AnySub(0x0D79, "HtTM.Bastard"),
    AnySub(0x0EB9, "HtTM.Bastard"),
};
static_assert(IsPairTable(kCmpsLastTable));
constexpr std::array kCmpsBeforeTable = {
    AnySub(0x187E, "PS-MPC"),
    AnySub(0x1AFE, "HtTM.Bastard"),
};
static_assert(IsPairTable(kCmpsBeforeTable));

// Pointer step or xor shape: (H1, H2), the fingerprints of the eight bytes ending at the loop's
// displacement and of the eight before them. Generic rows append H2.
constexpr std::array kXorShapeTable = {
    Pair(0x03E2, 0xEE85, "[unp]"),
    AnySub(0x2FE0, "WeizenBier"),
    AnySub(0x31E0, "WeizenBier"),
    Pair(0x58A1, 0x3D32, "Vienna.C3a2"),
    AnySub(0x62C1, "BW"),
    Pair(0x9D60, 0x93E7, "Lesson_I.Paradise"),
    Pair(0x9D60, 0xA3E7, "Lesson_I"),
    AnySub(0x9D9D, "SillyC"),
    Pair(0xC715, 0x33D8, "Annihilator.Spawn.B"),
    Pair(0xC715, 0x4008, "Annihilator.Spawn.A"),
    AnySub(0xCC2A, "Type_Crypt3b.", RowKind::Generic),
    Pair(0xCC2A, 0x72F0, "Wrzod"),
    Pair(0xCC2A, 0x8C20, "Ill"),
    AnySub(0xDD61, "Type_Crypt3c.", RowKind::Generic),
    Pair(0xDD61, 0x41FA, "JVW"),
    Pair(0xDD61, 0x4212, "JVW"),
    Pair(0xDD61, 0x42EA, "JVW"),
    Pair(0xDD61, 0x470B, "Mantis"),
    Pair(0xDD61, 0xD60E, "Tero"),
    Pair(0xDD61, 0xF70B, "Mantis"),
};
static_assert(IsPairTable(kXorShapeTable));
// Rows of the same table that match on H1 and the low 12 bits of H2.
constexpr std::array kXorShapeLowTable = {
    Pair(0xB920, 0x0ADF, "Trance"),
};
static_assert(IsPairTable(kXorShapeLowTable));

// Byte xor on memory: CodeHash4 of the loop's last four bytes plus the operation's bytes.
constexpr std::array kByteXorTable = {
    AnySub(0x019E, "TVED"),           AnySub(0x3248, "Ming"), AnySub(0x5329, "[TPC-Scramble]"),
    AnySub(0x5626, "[TPC-Scramble]"), AnySub(0x5627, "Ash"),  AnySub(0xA626, "Penthouse"),
    AnySub(0xF626, "Penthouse"),
};
static_assert(IsPairTable(kByteXorTable));

// Operand-size prefix: CodeHash8 of the eight bytes around the loop's displacement.
constexpr std::array kOperandSizeTable = {
    AnySub(0x027C, "Executioner/v2304"),
    AnySub(0x063C, "Executioner/v2304"),
    AnySub(0x38EE, "Slowly"),
    AnySub(0x38EF, "Slowly"),
    AnySub(0x3931, "Slowly"),
    AnySub(0x3969, "Slowly"),
    AnySub(0x3992, "Slowly"),
    AnySub(0x39C2, "Slowly"),
    AnySub(0x3A03, "Slowly"),
    AnySub(0xBB72, "Ieronim"),
    AnySub(0xE9BC, "Executioner/v2304"),
};
static_assert(IsPairTable(kOperandSizeTable));

// lodsw loops: (RegisterKey + displacement, CodeHash8 of the eight bytes from the lodsw).
// Generic rows: the Olya row appends the fingerprint, the Paraguay rows the lodsw's position.
constexpr std::string_view kOlya = "ExeHdr.Olya.";
constexpr std::string_view kParaguay = "Paraguay.CryptCom/";
constexpr std::array kLodswTable = {
    AnySub(0x00F4, kOlya.data(), RowKind::Generic),
    Pair(0x00F4, 0x538E, "[WinSxS 2x]"),
    Pair(0x00F4, 0x5F7F, "[WinSxS 2x]"),
    Pair(0x00F4, 0xA949, "[WinSxS 2x]"),
    AnySub(0x15D1, "Leprosy"),
    AnySub(0x25D5, "Leprosy"),
    AnySub(0x3505, "Hellfire"),
    AnySub(0x3506, "Hellfire"),
    AnySub(0x35D9, "Leprosy"),
    AnySub(0x3CE0, "[DC]"),
    AnySub(0x40F9, kParaguay.data(), RowKind::Generic),
    AnySub(0x4505, "Hellfire"),
    AnySub(0x50FA, "SillyC.WL50FA"),
    AnySub(0x5EBA, "[DC]"),
    AnySub(0x6238, "Boot.Shim"),
    AnySub(0x70F6, "AVCS.Gen.WL"),
    AnySub(0x71F9, "[DC]"),
    AnySub(0x90F9, kParaguay.data(), RowKind::Generic),
    AnySub(0xA4F7, "[DC]"),
    AnySub(0xB505, "Hellfire"),
    AnySub(0xB506, "Hellfire"),
    AnySub(0xC0F9, kParaguay.data(), RowKind::Generic),
    AnySub(0xC590, "ICE:Dropper{Gen}"),
    AnySub(0xC5C4, "Leprosy"),
    AnySub(0xE0F9, kParaguay.data(), RowKind::Generic),
    AnySub(0xE505, "Hellfire"),
    AnySub(0xE506, "Hellfire"),
    AnySub(0xF505, "Hellfire"),
    AnySub(0xF506, "Hellfire"),
    AnySub(0xF529, "Hellfire"),
    AnySub(0xF52A, "Hellfire"),
    AnySub(0xF605, "Leprosy"),
};
static_assert(IsPairTable(kLodswTable));

// Byte subtraction loops: RegisterKey + displacement.
constexpr std::array kByteSubTable = {
    AnySub(0x00F8, "Youth"),     AnySub(0x0FF8, "Equinox"),   AnySub(0x111B, "Dune"),
    AnySub(0x2117, "Dune"),      AnySub(0x312A, "Bolero"),    AnySub(0x40F8, "Merlin"),
    AnySub(0x45BB, "Dune"),      AnySub(0x4FE8, "Bolero"),    AnySub(0x5113, "Oggo"),
    AnySub(0x70F8, "Merlin"),    AnySub(0x7BB9, "Cmosmess"),  AnySub(0x9126, "Bolero"),
    AnySub(0x95F8, "Bolero"),    AnySub(0xA2C9, "Preboot.A"), AnySub(0xC113, "Oggo"),
    AnySub(0xC548, "Youth"),     AnySub(0xCFF8, "Equinox"),   AnySub(0xD12A, "Bolero"),
    AnySub(0xF111, "HeyHunter"),
};
static_assert(IsPairTable(kByteSubTable));

template <std::size_t N>
bool IsIn(const std::array<std::uint8_t, N>& set, std::uint8_t b) {
  return std::find(set.begin(), set.end(), b) != set.end();
}

bool InRange(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; }

// Working state of one call.
struct Loop {
  Loop(const ScanBuffer& b, bool generic) : buf(b), reportGeneric(generic) {}
  const ScanBuffer& buf;
  bool reportGeneric;
  std::array<std::uint16_t, kRegisterCount> loadedWord{};
  std::uint16_t loadCount = 0;
  bool stepSeen = false;
  bool cryptOpSeen = false;
  Pos L = 0;  // the loop instruction's displacement byte
  std::uint8_t disp = 0;
  Pos P = 0;  // the working position: the loop's target, moved by the skips
  Text s;

  std::uint8_t at(Pos i) const { return ByteAt(buf, i - 1); }
  std::uint16_t word(Pos i) const { return WordAt(buf, i - 1); }
  std::uint16_t hash4(Pos i) const { return CodeHash4(buf, i - 1); }
  std::uint16_t hash8(Pos i) const { return CodeHash8(buf, i - 1); }
  bool find(Pos start, std::string_view pattern, std::uint8_t first, std::uint16_t size) const {
    std::uint16_t pos = 0;
    return FCFraq(buf, start - 1, pattern, first, size, pos);
  }
};

bool IsLoopAt(const Loop& c, Pos p) {
  const std::uint8_t op = c.at(p), d = c.at(p + 1);
  if ((op == 0x75 || op == 0xE2 || op == 0xEB) && InRange(d, 0xE0, 0xFA)) return true;
  return op == 0xE2 && d >= 0xE1;
}

// Step 1: the first backward jnz, loop or jmp, noting register loads, pointer steps and crypt
// operations on the way. The tests after a load look at the load's last byte.
bool FindLoop(Loop& c) {
  for (Pos p = 1;; ++p) {
    const std::uint8_t op = c.at(p);
    if (InRange(op, 0xB8, 0xBF)) {
      c.loadedWord[op - 0xB8] = c.word(p + 1);
      ++c.loadCount;
      p += 2;
    }
    const std::uint8_t b0 = c.at(p), b1 = c.at(p + 1);
    if (b0 == 0x83 && IsIn(kStepModRM, b1)) c.stepSeen = true;
    if ((b0 == 0x31 && b1 == 0x04) || (b0 == 0x81 && b1 == 0x34) ||
        (b0 == 0xD1 && (b1 == 0xC0 || b1 == 0xC8))) {
      c.cryptOpSeen = true;
    }
    if (IsLoopAt(c, p)) {
      c.L = p + 1;
      return true;
    }
    if (p + 1 > kLastSearchStart) return false;
  }
}

// The loop's target; false when it would lie before the block.
bool PlaceTarget(Loop& c) {
  c.disp = c.at(c.L);
  const Pos d = 255 - c.disp;
  if (d >= c.L) return false;
  c.P = c.L - d;
  return true;
}

Pos SkipJunk(const Loop& c, Pos p) {
  while (IsIn(kJunkOpcodes, c.at(p))) ++p;
  return p;
}

// Step 2.1, with generic names allowed: the V2Px engine's shapes. False leaves P unchanged.
bool V2pxShape(Loop& c) {
  const Pos p = SkipJunk(c, c.P);
  const std::uint8_t op = c.at(p);
  if ((op == 0x30 || op == 0x31) && p > c.P && p + 3 < c.L) {
    c.s = "V2Px";
    return true;
  }
  if ((op == 0x2B || op == 0x33) && InRange(c.at(p + 1), 0xD0, 0xDF)) {
    int xors = 0;
    for (Pos i = p + 2; i <= c.L - 1; ++i) {
      if (c.at(i) == 0x31 && c.at(i + 1) < 0x10) ++xors;
    }
    c.s = xors >= 2 ? "V2Px" : "Type_V2Px";
    return true;
  }
  return false;
}

std::uint16_t KitKey(const Loop& c) {
  const Pos L = c.L, P = c.P;
  return static_cast<std::uint16_t>(c.at(1) + 4 * c.at(4) + 16 * c.at(P) + 32 * c.at(P + 1) +
                                    3 * c.at(L - 2) + 64 * c.at(L - 1) + 5 * c.at(L));
}

// Step 2: a construction kit's decryptor. True when the step names the loop.
bool KitStep(Loop& c) {
  if (c.at(c.L - 1) != 0xE2 || c.disp <= 0xE0 || c.L >= kKitLoopLimit || c.loadCount < 2 ||
      c.loadedWord[kCX] == 0 || c.loadedWord[kSP] != 0) {
    return false;
  }
  if (c.reportGeneric && V2pxShape(c)) return true;
  c.P = SkipJunk(c, c.P);
  const std::uint8_t op = c.at(c.P);
  if (op != 0x00 && op != 0x30 && op != 0x31 && op != 0x81) return false;
  const std::uint16_t key = KitKey(c);
  if (c.find(c.P, "e2f490", 0xE2, 32)) c.s = "Offspring";
  const PairRow* row = FindPair(kKitTable, key, 0);
  if (row != nullptr && row->kind == RowKind::Generic) {
    c.s = Text(row->text) + static_cast<char>('A' + key % 10);
  } else if (row != nullptr) {
    c.s = row->text;
  } else if (c.s.empty()) {
    c.s = "Type_PSMPC2." + HexStr(key, 4);
  }
  return true;
}

// Name of a one-key table's row, else the tag followed by the key.
Text NameOrTag(std::span<const PairRow> table, std::uint16_t key, std::string_view tag) {
  const PairRow* row = FindPair(table, key, 0);
  return row != nullptr ? Text(row->text) : tag + HexStr(key, 4);
}

// 256 * the operation's two bytes, then the bytes from its immediate to the loop's displacement
// shifted in one at a time.
std::uint16_t CmpsKey(const Loop& c) {
  std::uint32_t k = 256u * c.at(c.P) + c.at(c.P + 1);
  for (Pos i = c.P + 4; i <= c.L; ++i) k = (2 * k + c.at(i)) & 0xFFFF;
  return static_cast<std::uint16_t>(k);
}

// Step 3: a word operation with an immediate on memory. True when the detector ends.
bool WordOpStep(Loop& c) {
  if (c.P >= kTargetLimit) return true;
  if (c.at(c.P) == 0x2E) ++c.P;
  if (c.at(c.P) != 0x81 || !IsIn(kCryptModRM, c.at(c.P + 1))) return false;
  if (InRange(c.at(c.P + 4), 0x40, 0x4F) && InRange(c.at(c.P + 5), 0x40, 0x4F)) {
    c.s = NameOrTag(kIncDecTable, c.hash4(c.L - 3), "Type_FamCrypt1.");
    return true;
  }
  if (c.stepSeen) {
    const std::uint16_t h = c.hash8(c.L - 7);
    const PairRow* row = FindPair(kPointerStepTable, h, 0);
    c.s = row != nullptr ? Text(row->text)
                         : NameOrTag(kPointerStepLowTable, h & 0x0FFF, "Type_FamCrypt2.");
    return true;
  }
  const bool cmpsLast = c.at(c.L - 2) == 0xA6 || c.at(c.L - 2) == 0xA7;
  const bool cmpsBefore = c.at(c.L - 3) == 0xA6 || c.at(c.L - 3) == 0xA7;
  if (cmpsLast) c.s = NameOrTag(kCmpsLastTable, CmpsKey(c), "Type_Crypt4.");
  if (!cmpsLast && cmpsBefore) c.s = NameOrTag(kCmpsBeforeTable, CmpsKey(c), "Type_Crypt5.");
  return cmpsLast || cmpsBefore;
}

// Step 4: a pointer step or xor shape. Never ends the detector; later steps may replace S.
void XorShapeStep(Loop& c) {
  if (!c.stepSeen && !c.cryptOpSeen) return;
  const std::uint16_t h1 = c.hash8(c.L - 7), h2 = c.hash8(c.L - 15);
  const PairRow* row = FindPairOrLowBits(kXorShapeTable, kXorShapeLowTable, h1, h2, 0x0FFF);
  if (row != nullptr) {
    c.s = row->kind == RowKind::Generic ? row->text + HexStr(h2, 4) : Text(row->text);
  }
  if (c.reportGeneric && c.s.empty()) {
    c.s = "Type_Crypt3a." + HexStr(h1, 4) + "-" + HexStr(h2, 4);
  }
}

// Step 5: a byte xor on memory followed by an inc or dec. True when the detector ends.
bool ByteXorStep(Loop& c) {
  if (c.at(c.P) != 0x30 || !IsIn(kCryptModRM, c.at(c.P + 1)) ||
      !InRange(c.at(c.P + 4), 0x40, 0x4F)) {
    return false;
  }
  const auto k = static_cast<std::uint16_t>(c.hash4(c.L - 3) + 4 * c.at(c.P) + 2 * c.at(c.P + 1) +
                                            c.at(c.P + 4));
  c.s = NameOrTag(kByteXorTable, k, "Type_Crypt6.");
  return true;
}

// Step 6: an operand-size prefix at the target. True (the detector ends) whenever it is there.
bool OperandSizeStep(Loop& c) {
  if (c.at(c.P) != 0x66) return false;
  if (c.find(c.P, "6635", 0x66, 16)) {
    c.s = "Argyle";
    return true;
  }
  const std::uint16_t h = c.hash8(c.L - 4);
  const PairRow* row = FindPair(kOperandSizeTable, h, 0);
  if (row != nullptr) {
    c.s = row->text;
  } else if (c.reportGeneric && c.s.empty()) {
    c.s = "Type_Argyle." + HexStr(h, 4);
  }
  return true;
}

// The loaded register values folded into one word, AX first.
std::uint16_t RegisterKey(const Loop& c) {
  std::uint32_t key = 16u * c.cryptOpSeen + c.stepSeen;
  for (const std::uint16_t w : c.loadedWord) key = (4 * key + w) & 0xFFFF;
  return static_cast<std::uint16_t>(key);
}

// Step 7: two single shapes told by the register loads. True when one of them is there.
bool RegisterShapes(Loop& c, std::uint16_t registerKey) {
  const std::uint8_t op = c.at(c.P);
  if (op == 0x90 && c.disp == 0xE6 && registerKey == 0x1000 && c.loadedWord[kCX] == 1 &&
      c.loadedWord[kDX] == 0x80) {
    c.s = "WWT.Sabrina";
    return true;
  }
  if (op == 0x80 && c.disp == 0xF8 && c.loadedWord[kCX] > 0x800 &&
      c.find(1, "c70604000100", 0xC7, 24)) {
    c.s = "Lawine.Tarnhold";
    return true;
  }
  return false;
}

// Step 8: lodsw loops. True when the detector ends (S not empty).
bool LodswStep(Loop& c, std::uint16_t registerKey) {
  if (c.at(c.P) != 0xAD) return false;
  const auto k = static_cast<std::uint16_t>(registerKey + c.disp);
  const std::uint16_t h2 = c.hash8(c.P);
  const PairRow* row = FindPair(kLodswTable, k, h2);
  if (row != nullptr && row->kind == RowKind::Generic && row->text == kParaguay) {
    c.s = row->text + FmtThousands(static_cast<std::int32_t>(c.P));
  } else if (row != nullptr && row->kind == RowKind::Generic) {
    c.s = row->text + HexStr(h2, 4);
  } else if (row != nullptr) {
    c.s = row->text;
  } else if (c.reportGeneric) {
    c.s = "Type_FamWL." + HexStr(k, 4);
  }
  return !c.s.empty();
}

// Step 9: byte subtraction loops. True when the detector ends (S not empty).
bool ByteSubStep(Loop& c, std::uint16_t registerKey) {
  if (c.at(c.P) != 0x28) return false;
  const auto k = static_cast<std::uint16_t>(registerKey + c.disp);
  const PairRow* row = FindPair(kByteSubTable, k, 0);
  if (row != nullptr) {
    c.s = row->text;
  } else if (c.reportGeneric) {
    c.s = "Type_FamY." + HexStr(k, 4);
  }
  return !c.s.empty();
}

// Step 10: one shape of the SPE engine.
void SpeStep(Loop& c) {
  if (c.at(c.P) == 0x31 && c.at(c.P - 1) == 0x2E && c.loadCount >= 3 && c.at(9) == 0x07 &&
      c.at(c.L - 1) == 0x75 && c.P == 13) {
    c.s = "SPE:Alive";
  }
}

// Step 11: one shape of the Pojer family.
void PojerStep(Loop& c, std::uint16_t registerKey) {
  if (c.at(1) != 0xFA || c.at(2) != 0x06 || c.at(3) != 0x1E || c.disp != 0xF9 ||
      c.at(c.P) != 0x30 || c.at(c.P + 1) != 0x17) {
    return;
  }
  if (c.reportGeneric) c.s = "Type_FamPojer." + HexStr(registerKey, 4);
  if (c.find(1, "e800005e", 0xE8, 16)) c.s = "Pojer";
}

// The classification steps in order; each that ends the detector returns.
void Classify(Loop& c) {
  if (!FindLoop(c) || !PlaceTarget(c)) return;
  if (KitStep(c) || WordOpStep(c)) return;
  XorShapeStep(c);
  if (ByteXorStep(c) || OperandSizeStep(c)) return;
  const std::uint16_t registerKey = RegisterKey(c);
  if (RegisterShapes(c, registerKey) || LodswStep(c, registerKey) || ByteSubStep(c, registerKey)) {
    return;
  }
  SpeStep(c);
  PojerStep(c, registerKey);
}

}  // namespace

void DetectCryptLoop(Text& result, const ScanBuffer& buf, bool reportGeneric) {
  Loop c{buf, reportGeneric};
  Classify(c);
  result = c.s;
}
