#include "heuristics_dos/boot_code.h"

#include <array>
#include <span>
#include <string_view>

#include "heuristics_dos/boot_disk_io.h"
#include "heuristics_dos/boot_id_state.h"

namespace {

constexpr auto G = RowKind::Generic;  // the row's text followed by H2

// mov cl,6 ; shl ax,cl, then cmp ah,2 within 128 bytes: H1 five bytes behind the shift, H2
// four bytes behind the compare.
constexpr std::array kShiftRows = {
    Pair(0x03E9, 0x609E, "AP"),
    Pair(0x0CE4, 0x40DE, "RM"),
    Pair(0x10EA, 0x7836, "Cannabis.A"),
    Pair(0x160C, 0x2DC9, "Stoned.NoInt"),
    Pair(0x1DD4, 0x58CA, "Tedy"),
    Pair(0x1FF5, 0x2E00, "Kfpro"),
    Pair(0x2780, 0xC393, "Ramones"),
    Pair(0x2FE4, 0x25C9, "Rajaat"),
    Pair(0x3631, 0x609E, "NightCity"),
    Pair(0x3740, 0xADA6, "BiosMeng"),
    Pair(0x430A, 0xB00E, "Krud"),
    Pair(0x4690, 0x4774, "Mega"),
    Pair(0x4950, 0x6D03, "Andris"),
    Pair(0x599C, 0x1640, "Nuke Boot Trojan"),
    Pair(0x6D6C, 0xBC09, "Uniform"),
    AnySub(0x7E9C, "Tomalak.Unbekannt"),
    Pair(0x7E9C, 0xA5A4, "Parity_Boot.Tomalak.BC"),
    Pair(0x7E9C, 0xB5A8, "Parity_Boot.Tomalak.BB"),
    Pair(0x7E9C, 0xBDAA, "Parity_Boot.Tomalak.BA"),
    Pair(0x813C, 0x86CD, "Quox"),
    Pair(0x813C, 0x86D9, "Quox"),
    Pair(0x81D1, 0xFD57, "WMA"),
    Pair(0x8203, 0x6051, "NJH-LBC.A"),
    Pair(0x859C, 0xBDAA, "Parity_Boot.Tomalak.A"),
    Pair(0x8E1F, 0x8737, "Stoned.Angelina"),
    Pair(0x8F2A, 0xAA37, "Boot_437"),
    Pair(0x935C, 0x5EF7, "Stoned.NoInt"),
    Pair(0x95C7, 0x4E14, "ABS3"),
    Pair(0x9C78, 0xFAC6, "Fame"),
    Pair(0xA032, 0x86D1, "Quox"),
    Pair(0xA332, 0x585D, "Babol"),
    Pair(0xA6C2, 0x609E, "AP"),
    Pair(0xAB26, 0x1778, "Fidel"),
    Pair(0xB191, 0x7F36, "Galicia"),
    Pair(0xB871, 0x608E, "Aardvark"),
    Pair(0xB8AC, 0xEDC2, "Print_Screen"),
    Pair(0xBA8D, 0xF3A8, "MZBoot"),
    Pair(0xD438, 0x112F, "3Nop"),
    Pair(0xDBE0, 0x2A37, "MircoCops"),
    AnySub(0xDEE9, "RP"),
    Pair(0xDF38, 0xA9A5, "Diskboomer"),
    Pair(0xE35C, 0x609E, "AP"),
    Pair(0xED3E, 0x25C9, "Zhengzhou"),
    Pair(0xFA07, 0xBD86, "Cansu.VSign"),
    AnySub(0xFB50, "Parity_Boot.Unb"),
    Pair(0xFB50, 0x518F, "Parity_Boot.B"),
    Pair(0xFB50, 0x5991, "Parity_Boot.A"),
    Pair(0xFF4F, 0xC27C, "Traka"),
};
static_assert(IsPairTable(kShiftRows));

// mov [0413h],ax with the shift behind it, and a sector write or a hard-disk test anywhere:
// H1 behind the store, H2 behind the write or test.
constexpr std::array kMemoryWriteRows = {
    Pair(0xD1F8, 0xE486, "Hemoroid"),
    Pair(0xD1F8, 0xF486, "Stoned.Empire.A"),
    AnySub(0xE3EA, "Generic.Type_GenericBoot2-E3EA.", G),
    Pair(0xE3EA, 0x1AC2, "Ping_Pong"),
    Pair(0xE3EA, 0x3F86, "Ping_Pong"),
    Pair(0xE3EA, 0xA6C7, "Malaga"),
    Pair(0xE3EA, 0xDAC2, "Ping_Pong"),
    AnySub(0xFBD7, "Volga"),
    SubRange(0xFDB6, 0xE001, 0xFFFF, "HiDos"),
    AnySub(0xFE11, "Stoned.Michelangelo"),
    AnySub(0xFE13, "Stoned"),
    AnySub(0xFE17, "Stoned"),
    AnySub(0xFE18, "Stoned.Empire"),
    AnySub(0xFE1B, "Stoned.Rostock"),
    Pair(0xFE1C, 0x85C0, "NewZeland"),
    AnySub(0xFE5A, "Type_AntiExe.Unk?(", G),
    Pair(0xFE5A, 0x5B9F, "AntiExe"),
    Pair(0xFE5A, 0xA096, "AntiExe"),
    AnySub(0xFE64, "Type_Telecom? (", G),
    Pair(0xFE64, 0x0F43, "Samara"),
    Pair(0xFE64, 0x3CE1, "Telecom.3445"),
    Pair(0xFE64, 0x74F1, "Samara"),
    Pair(0xFE64, 0x7FFA, "Samara"),
    AnySub(0xFE69, "Nutcracker"),
    Pair(0xFE69, 0x2948, "Yesmile"),
    AnySub(0xFE78, "Type_Yoshi.unk(", G),
    Pair(0xFE78, 0x4177, "Yoshi.MPHT1"),
    Pair(0xFE78, 0xB5CE, "Yoshi"),
    AnySub(0xFEA2, "Azusa"),
};
static_assert(IsPairTable(kMemoryWriteRows));

// dec word [0413h], then int 12h within 32 bytes: H1 behind the decrement, H2 at the position
// that the second search returns, counted from the start of the block.
constexpr std::array kMemoryDecrementRows = {
    Pair(0x4B55, 0x8437, "Xexyl.A"),
    AnySub(0x5193, "Katana"),
    Pair(0x51B0, 0xAC7E, "Yosha"),
    AnySub(0x5B7E, "Berylium.Unk"),
    Pair(0x5B7E, 0xDC61, "Berylium"),
    Pair(0x5B7E, 0xFD79, "Berylium"),
    Pair(0x5BBE, 0x046F, "Mul"),
    Pair(0x5BBE, 0x9F7F, "Lamerman"),
    Pair(0x5BBE, 0xD01E, "Doomed"),
    Pair(0x5BBE, 0xF03B, "Doomed"),
    Pair(0x5BBE, 0xFAE8, "AntiMDA"),
    SubRange(0x5F1E, 0x0001, 0xFFFF, "JohnV8"),
    Pair(0x6E8B, 0x8EB8, "[Helix]"),
    AnySub(0x6FB8, "AirCop"),
    Pair(0x70D9, 0xE2A8, "[os2/boot]"),
    Pair(0x7238, 0x0000, "Orgasmatron"),
    AnySub(0x7238, "Type_GenericBoot3a.", G),
    Pair(0x7238, 0x97DC, "Incubus"),
    Pair(0x7238, 0xE417, "Orgasmatron"),
    AnySub(0x726E, "Payback"),
    Pair(0x727A, 0x31C8, "Incubus"),
    AnySub(0xAB94, "Vecna"),
    Pair(0xF458, 0x0FE3, "Sai.A"),
};
static_assert(IsPairTable(kMemoryDecrementRows));

// mov ax,[0413h], then a segment computation, a clock read or a drive-parameter read within 64
// bytes: H1 behind the load, H2 at the second search's result counted from the block's start.
constexpr std::array kMemoryReadRows = {
    AnySub(0x0BFB, "Print_Monster"),
    Pair(0x2BFB, 0x1B5C, "Stonehenge"),
    Pair(0x2BFB, 0x2AE0, "LZR"),
    Pair(0x2BFB, 0xE480, "LZR"),
    AnySub(0x3ACA, "Yesmile.Orcam"),
    AnySub(0x43BE, "Frankenstein"),
    AnySub(0x53BE, "Keydrop"),
    AnySub(0x5ACA, "Brain"),
    Pair(0x74D3, 0x365D, "Michelangelo"),
    Pair(0x74D3, 0xAF52, "Hysteria"),
    AnySub(0x83BE, "Type_Ripper.Unknown(", G),
    Pair(0x83BE, 0x0292, "Ripper"),
    AnySub(0x8D4F, "Sampo"),
    Pair(0xB43A, 0xF9F0, "[FVS]"),
    AnySub(0xB480, "Exe_Bug"),
    AnySub(0xD8B1, "Good_Doctor"),
    AnySub(0xFD0C, "CriCri"),
    Pair(0xFD4B, 0x5554, "Form.D1"),
    Pair(0xFE60, 0xF920, "Joshi"),
    AnySub(0xFEA1, "Implant"),
    Pair(0xFEB2, 0x8020, "Joshi"),
    Pair(0xFEDB, 0x20AC, "Intended_Virus"),
    Pair(0xFEDB, 0x5C4B, "[FreeDos7?]"),
};
static_assert(IsPairTable(kMemoryReadRows));

// cmp ah,2 with a sector write anywhere, and a write-function test, an EXE-header test or the
// INT 13h vector address: H1 behind cmp ah,2, H2 behind the test.
constexpr std::array kHookedCallRows = {
    AnySub(0x0FE9, "Yosha"),
    Pair(0x23DF, 0xD4A1, "Tequila"),
    Pair(0x2574, 0x2CDC, "[thimble]"),
    Pair(0x26D4, 0x2CDC, "[thimble]"),
    Pair(0x44BC, 0x0754, "[DrvSpace/Harbor]"),
    AnySub(0x5462, "Ginger"),
    Pair(0x64FE, 0x448C, "[sqp]"),
    Pair(0x7E48, 0x559F, "Tomalak"),
    Pair(0x80AF, 0xB420, "[WinXP]"),
    Pair(0xA9A0, 0x444C, "Ginger"),
    Pair(0xA9A0, 0x644C, "Ginger"),
    Pair(0xA9B3, 0x644C, "Ginger"),
    Pair(0xA9B6, 0x444C, "Ginger.2471"),
    Pair(0xA9D8, 0x444C, "Ginger"),
    Pair(0xB502, 0x08C3, "Push.964"),
    Pair(0xB5B4, 0xD5E2, "[quarry]"),
    Pair(0xBE3A, 0xC016, "[s3c]"),
    Pair(0xD4FE, 0x448C, "[syquest]"),
    Pair(0xDCAA, 0x54C2, "Natas"),
    Pair(0xDCAA, 0xF8C2, "Natas.4788"),
    Pair(0xDCAD, 0x34C2, "Malware!d90a"),
    AnySub(0xF860, "Hive"),
};
static_assert(IsPairTable(kHookedCallRows));

struct Anchor {
  std::string_view pattern;
  std::uint8_t firstByte;
};

// The first of `anchors`, in list order (not by position), that is found from `from` in
// `window`; its search result in r.
bool FirstFound(const BootIdState& s, std::span<const Anchor> anchors, std::int32_t from,
                std::int32_t window, std::uint16_t& r) {
  for (const Anchor& a : anchors) {
    if (BootSearch(s, from, a.pattern, a.firstByte, window, r)) return true;
  }
  return false;
}

// The end of an anchor that a search from `from` found with result r.
std::int32_t EndOf(std::int32_t from, std::uint16_t r) { return from + r - 1; }

constexpr std::int32_t kShiftCompareWindow = 128;
constexpr std::int32_t kNearWindow = 32;
constexpr std::int32_t kMemoryReadWindow = 64;

void IdentifyBySegmentShift(BootIdState& s) {
  if (!BootSearch(s, 1, "b106d3e0", 0xB1, s.window, s.p1)) return;
  const std::int32_t e1 = s.p1;
  if (!BootSearch(s, e1, "80fc02", 0x80, kShiftCompareWindow, s.p2)) return;
  const std::int32_t e2 = EndOf(e1, s.p2);
  s.h1 = BootHash8(s, e1 + 5);
  s.h2 = BootHash8(s, e2 + 4);
  BootNameStage(s, kShiftRows, "Type_GenericBoot1.", true);
}

constexpr std::array<Anchor, 3> kWriteOrHardDisk = {
    {{"b80103", 0xB8}, {"81fa8000", 0x81}, {"80fa80", 0x80}}};

void IdentifyByMemoryWrite(BootIdState& s) {
  if (!BootSearch(s, 1, "a31304", 0xA3, s.window, s.p1)) return;
  const std::int32_t e1 = s.p1;
  std::uint16_t shift = 0;
  if (!BootSearch(s, e1, "b106d3e0", 0xB1, kNearWindow, shift)) return;
  if (!FirstFound(s, kWriteOrHardDisk, 1, s.window, s.p2)) return;
  s.h1 = BootHash8(s, e1);
  s.h2 = BootHash8(s, s.p2);
  const bool generic =
      s.reportGeneric || s.h1 > 0xFE00 || (s.h1 & 0xE700) == 0xE300 || s.h1 == 0xD1F8;
  BootNameStage(s, kMemoryWriteRows, "Type_GenericBoot2.", generic);
}

void IdentifyByMemoryDecrement(BootIdState& s) {
  if (!BootSearch(s, 1, "ff0e1304", 0xFF, s.window, s.p1)) return;
  const std::int32_t e1 = s.p1;
  if (!BootSearch(s, e1, "cd12", 0xCD, kNearWindow, s.p2)) return;
  s.h1 = BootHash8(s, e1);
  s.h2 = BootHash8(s, s.p2);  // the search result taken as a block position
  BootNameStage(s, kMemoryDecrementRows, "Type_GenericBoot3.", true);
}

constexpr std::array<Anchor, 4> kAfterMemoryRead = {
    {{"d3c08ec0", 0xD3}, {"d3e08ec0", 0xD3}, {"b404cd1a", 0xB4}, {"b408cd13", 0xB4}}};

void IdentifyByMemoryRead(BootIdState& s) {
  if (!BootSearch(s, 1, "a11304", 0xA1, s.window, s.p1)) return;
  const std::int32_t e1 = s.p1;
  if (!FirstFound(s, kAfterMemoryRead, e1, kMemoryReadWindow, s.p2)) return;
  s.h1 = BootHash8(s, e1);
  s.h2 = BootHash8(s, s.p2);  // the search result taken as a block position
  BootNameStage(s, kMemoryReadRows, "Type_GenericBoot5.", true);
}

constexpr std::array<Anchor, 2> kWriteOrExeTest = {{{"80fc03", 0x80}, {"813f4d5a", 0x81}}};

void IdentifyByHookedCall(BootIdState& s) {
  if (!BootSearch(s, 1, "80fc02", 0x80, s.window, s.p1)) return;
  std::uint16_t write = 0;
  if (!BootSearch(s, 1, "b80103", 0xB8, s.window, write)) return;
  // mov si,004Ch counts only before cmp ah,2: its window ends where that anchor ends.
  if (!FirstFound(s, kWriteOrExeTest, 1, s.window, s.p2) &&
      !BootSearch(s, 1, "be4c00", 0xBE, s.p1, s.p2)) {
    return;
  }
  s.h1 = BootHash8(s, s.p1);
  s.h2 = BootHash8(s, s.p2);
  BootNameStage(s, kHookedCallRows, "Type_GenericExeHeader.", s.reportGeneric);
}

// The prologue cli ; xor ax,ax ; mov ss,ax ; mov sp,7C00h at the very start, then push ss ;
// pop es. The loads of the following instructions are followed up to an interrupt call made
// with AX = 0203h and BX = 7C00h (writing three sectors from the loaded boot sector).
constexpr std::int32_t kPushSsAt = 9;
constexpr std::int32_t kPrologueWindow = 5;
constexpr std::int32_t kFollowedBytes = 22;
constexpr std::int32_t kSkipAfterCall = 20;

enum Reg8 : std::uint8_t { AL, CL, DL, BL, AH, CH, DH, BH };

void IdentifyByRegisterLoads(BootIdState& s) {
  if (ByteAt(s.buf, kPushSsAt - 1) != 0x16 || ByteAt(s.buf, kPushSsAt) != 0x07) return;
  std::uint16_t p = 0;
  if (!BootSearch(s, 1, "fa33c08ed0bc007c", 0xFA, kPrologueWindow, p)) return;
  std::array<std::uint8_t, 8> reg{};
  auto byteAt = [&s](std::int32_t pos) { return ByteAt(s.buf, pos - 1); };
  for (std::int32_t i = p + 2; i <= p + kFollowedBytes; ++i) {
    const std::uint8_t b = byteAt(i);
    if (b >= 0xB0 && b <= 0xB7) {
      reg[b - 0xB0] = byteAt(++i);
    } else if (b >= 0xB8 && b <= 0xBB) {
      reg[b - 0xB8] = byteAt(++i);
      reg[b - 0xB8 + 4] = byteAt(++i);
    } else if (b == 0x8B) {
      ++i;  // a register move: taken as loading BX with the stack top 7C00h
      reg[BH] = 0x7C;
      reg[BL] = 0x00;
    } else if (b == 0xCD) {
      if (reg[BH] == 0x7C && reg[BL] == 0x00 && reg[AH] == 0x02 && reg[AL] == 0x03) {
        s.result = "Moloch";
        i += kSkipAfterCall;
      }
    }
  }
}

}  // namespace

void IdentifyBootCode(std::string& result, const ScanBuffer& buf, std::uint16_t len,
                      bool reportGeneric) {
  BootIdState s{buf, static_cast<std::int32_t>(len) - 1, reportGeneric};
  IdentifyBySegmentShift(s);
  if (s.name.empty()) IdentifyByMemoryWrite(s);
  if (s.name.empty()) IdentifyByMemoryDecrement(s);
  IdentifyBootDiskIO(s);
  if (s.name.empty()) IdentifyByMemoryRead(s);
  if (s.name.empty()) IdentifyByHookedCall(s);
  IdentifyByRegisterLoads(s);
  result = std::move(s.result);
}
