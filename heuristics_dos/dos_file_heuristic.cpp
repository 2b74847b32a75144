#include "heuristics_dos/dos_file_heuristic.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "core/constant.h"
#include "core/limits.h"
#include "core/pattern_groups.h"
#include "core/pattern_search.h"
#include "heuristics_dos/crypt_loop.h"
#include "heuristics_dos/fcw_loop.h"

namespace {

constexpr bool kCode = false;  // window: the length less 8
constexpr bool kWhole = true;  // window: the whole length

// The pattern tests, each run once in this order; the comment gives the instruction.
constexpr DosPatternTest kPatternTests[] = {
    {"Re1", "bf0001", kCode},                  // mov di, 0100h
    {"Re2", "be0001", kWhole},                 // mov si, 0100h; follow-ups PuSI, MCX
    {"MZ1a", "3d5a4d74", kCode},               // cmp ax, 4D5Ah; jz
    {"MZ1b", "3d5a4d75", kCode},               // cmp ax, 4D5Ah; jnz
    {"MZ2a", "3d4d5a74", kCode},               // cmp ax, 5A4Dh; jz
    {"MZ2b", "3d4d5a75", kCode},               // cmp ax, 5A4Dh; jnz
    {"Mz01", "803e00005a", kCode},             // cmp byte [0000h], 5Ah
    {"Fi02", "b8003dcd21", kCode},             // mov ax, 3D00h; int 21h
    {"Fi6b", "b8004233c933d2cd21", kCode},     // mov ax, 4200h; xor cx, cx; xor dx, dx; int 21h
    {"Fi7b", "b8004233d233c9cd21", kCode},     // mov ax, 4200h; xor dx, dx; xor cx, cx; int 21h
    {"Fi04", "b80042cd21", kCode},             // mov ax, 4200h; int 21h
    {"Fi10", "b80042b900008bd1cd21", kCode},   // mov ax, 4200h; mov cx, 0; mov dx, cx; int 21h
    {"Fi3a", "b80057cd21", kCode},             // mov ax, 5700h; int 21h
    {"Fi3b", "b80058cd21", kCode},             // mov ax, 5800h; int 21h
    {"Fi3c", "b80157cd21", kCode},             // mov ax, 5701h; int 21h
    {"Fi1b", "b8013dcd21", kCode},             // mov ax, 3D01h; int 21h
    {"Fi05a", "b80143cd21", kCode},            // mov ax, 4301h; int 21h
    {"Fi05b", "b8014333c9cd21", kCode},        // mov ax, 4301h; xor cx, cx; int 21h
    {"Fi1a", "b8023dcd21", kCode},             // mov ax, 3D02h; int 21h
    {"Fi6a", "b8024233c933d2cd21", kCode},     // mov ax, 4202h; xor cx, cx; xor dx, dx; int 21h
    {"Fi7a", "b8024233d233c9cd21", kCode},     // mov ax, 4202h; xor dx, dx; xor cx, cx; int 21h
    {"Fi08", "b44233c933d2", kCode},           // mov ah, 42h; xor cx, cx; xor dx, dx
    {"Fi09", "b440ba0001b9", kCode},           // mov ah, 40h; mov dx, 0100h; mov cx, imm16
    {"F100h", "b440ba0001", kCode},            // mov ah, 40h; mov dx, 0100h
    {"gi01", "b80135cd21", kCode},             // mov ax, 3501h; int 21h
    {"gi08", "b80835cd21", kCode},             // mov ax, 3508h; int 21h
    {"gi13a", "b81335cd21", kCode},            // mov ax, 3513h; int 21h
    {"gi21", "b82135cd21", kCode},             // mov ax, 3521h; int 21h
    {"gi24a", "b82435cd21", kCode},            // mov ax, 3524h; int 21h
    {"gi24b", "b82435cd21", kCode},            // the same code gives both flags
    {"gi13b", "c4064c00", kCode},              // les ax, [004Ch]
    {"gi24c", "c4068400", kCode},              // les ax, [0084h]
    {"si01", "b80125cd21", kCode},             // mov ax, 2501h; int 21h
    {"si08", "b80825cd21", kCode},             // mov ax, 2508h; int 21h
    {"si13", "b81325cd21", kCode},             // mov ax, 2513h; int 21h
    {"si21", "b82125cd21", kCode},             // mov ax, 2521h; int 21h
    {"si24", "b82425cd21", kCode},             // mov ax, 2524h; int 21h
    {"tf1", "fa9c580d0001", kCode},            // cli; pushf; pop ax; or ax, 0100h
    {"tf2", "9c5880cc01509d", kCode},          // pushf; pop ax; or ah, 01h; push ax; popf
    {"Vi1", "504154483d", kCode},              // the text PATH=
    {"Vi2", "2a2e434f4d00", kCode},            // the text *.COM and a zero byte
    {"Vi3", "2a2e45584500", kCode},            // the text *.EXE and a zero byte
    {"sDTA", "b41aba8000cd21", kCode},         // mov ah, 1Ah; mov dx, 0080h; int 21h
    {"JAX", "b80001ffe0", kCode},              // mov ax, 0100h; jmp ax
    {"Jax", "b8000150c3", kCode},              // mov ax, 0100h; push ax; ret
    {"Ex1", "3d004b74", kCode},                // cmp ax, 4B00h; jz
    {"Ex2", "3d004b75", kCode},                // cmp ax, 4B00h; jnz
    {"Ex3", "80fc4b75", kCode},                // cmp ah, 4Bh; jnz
    {"Ex4", "80fc4b74", kCode},                // cmp ah, 4Bh; jz
    {"Ex3c", "80fc3c74", kCode},               // cmp ah, 3Ch; jz
    {"Ex3e", "80fc3e74", kCode},               // cmp ah, 3Eh; jz
    {"Ex5ba", "80fc5b74", kCode},              // cmp ah, 5Bh; jz
    {"Ex5bb", "80fc5b75", kCode},              // cmp ah, 5Bh; jnz
    {"Ex56", "80fc5675", kCode},               // cmp ah, 56h; jnz
    {"Ex43", "80fc4374", kCode},               // cmp ah, 43h; jz
    {"Ex21", "3d212574", kCode},               // cmp ax, 2521h; jz
    {"Ex27", "3d272574", kCode},               // cmp ax, 2527h; jz
    {"Ex21s", "3d213574", kCode},              // cmp ax, 3521h; jz
    {"Ex27s", "3d273574", kCode},              // cmp ax, 3527h; jz
    {"sT1", "80fc4e74", kCode},                // cmp ah, 4Eh; jz
    {"sT2", "80fc4e75", kCode},                // cmp ah, 4Eh; jnz
    {"sT3", "80fc4f74", kCode},                // cmp ah, 4Fh; jz
    {"sT4", "80fc4f75", kCode},                // cmp ah, 4Fh; jnz
    {"sT5", "80fc1174", kCode},                // cmp ah, 11h; jz
    {"sT6", "80fc1175", kCode},                // cmp ah, 11h; jnz
    {"sT7", "80fc1274", kCode},                // cmp ah, 12h; jz
    {"sT8", "80fc1275", kCode},                // cmp ah, 12h; jnz
    {"fDA1", "80fcc872", kCode},               // cmp ah, C8h; jb
    {"fDA2", "80fcf473", kCode},               // cmp ah, F4h; jae
    {"fDA3", "3d00f074", kCode},               // cmp ax, F000h; jz
    {"M1", "b80048cd21", kCode},               // mov ax, 4800h; int 21h
    {"M2", "b8004acd21", kCode},               // mov ax, 4A00h; int 21h
    {"M3", "813e000055aa", kCode},             // cmp word [0000h], AA55h
    {"M4", "c60600005a", kCode},               // mov byte [0000h], 5Ah
    {"fI1", "80fc3d74", kCode},                // cmp ah, 3Dh; jz
    {"fI2", "80fc3d75", kCode},                // cmp ah, 3Dh; jnz
    {"Fa1", "cd21b44fcd21", kCode},            // int 21h; mov ah, 4Fh; int 21h
    {"TS1", "b801faba4559cd", kCode},          // mov ax, FA01h; mov dx, 5945h; int
    {"TS2", "b800cabb4254cd", kCode},          // mov ax, CA00h; mov bx, 5442h; int
    {"CM1", "b81010e770", kCode},              // mov ax, 1010h; out 70h, ax
    {"CM2", "b0fee664", kCode},                // mov al, FEh; out 64h, al
    {"Ret1", "31f631c9c3", kWhole},            // xor si, si; xor cx, cx; ret
    {"Ret2", "bb0001ffe3", kCode},             // mov bx, 0100h; jmp bx
    {"Ret3", "bd0001ffe5", kCode},             // mov bp, 0100h; jmp bp
    {"C+SI", "e800005e81ee", kCode},           // call next; pop si; sub si, imm16
    {"Fab", "060E1F8B0E0C008BF14E89", kCode},  // push es; push cs; pop ds; mov cx, [000Ch];
                                               // mov si, cx; dec si; mov [r/m], r16
};
static_assert(std::size(kPatternTests) == kDosPatternTestCount);

// mov si, 0100h: the test with the follow-ups push si and mov cx, imm16.
constexpr std::size_t kMovSi100 = 1;
static_assert(kPatternTests[kMovSi100].flag == "Re2");

// The tests' patterns grouped by their first byte, read at build time.
constexpr auto kGroups = [] {
  std::array<GroupedPattern, kDosPatternTestCount> patterns{};
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    patterns[i] = ParseGroupedPattern(kPatternTests[i].pattern);
  }
  return GroupByFirstByte(patterns, patterns.size());
}();
static_assert(kGroups.AllHaveTwoBytes(), "every pattern is at least two hexadecimal pairs");

// The 16-byte magic of a Qt-style translation file and the bytes A7h 00h 00h 00h behind it,
// starting at one of the first 29 positions. The magic holds an INT 21h call.
bool IsTranslationFile(const ScanBuffer& buf) {
  std::uint16_t pos = 0;
  return FCFraq(buf, 0, "3CB86418CAEF9C95CD211CBF60A1BDDDA7000000", 0x3C, 30, pos);
}

// The flag text and the one way flags are added to it: the code, then the fingerprint of eight
// bytes of the code in brackets.
class FlagText {
 public:
  explicit FlagText(const ScanBuffer& buf) : buf_(buf) {}

  Text& text() { return text_; }
  std::size_t size() const { return text_.size(); }

  // A flag hashed over the 8 bytes at 0-based offset `at`.
  void Add(std::string_view code, std::int64_t at) {
    text_ += code;
    text_ += "[" + HexStr(CodeHash8(buf_, at), 4) + "]";
  }
  // A pattern test's flag: hashed over positions pos + 5 to pos + 12, counted from 1, behind
  // the position `pos` that the search gave.
  void AddBehind(std::string_view code, std::uint16_t pos) { Add(code, std::int64_t{pos} + 4); }
  // An opcode-scan flag: hashed over the 8 bytes that begin at the instruction at position
  // `p`, counted from 1.
  void AddAt(std::string_view code, std::int64_t p) { Add(code, p - 1); }
  void Append(std::string_view s) { text_ += s; }

 private:
  const ScanBuffer& buf_;
  Text text_;
};

// The names the two decryptor-loop recognisers give for the buffer, the junk-padded family
// shortened to a marker, less up to two "Type_" prefixes.
void AddFamilyMarkers(FlagText& flags, const ScanBuffer& buf, std::int64_t window) {
  Text fcw, crypt;
  DetectFcwLoop(fcw, buf, static_cast<std::uint16_t>(window), true);
  if (fcw.str().starts_with("Type_FamFCW.")) fcw = "FamFCW|";
  DetectCryptLoop(crypt, buf, true);
  Text& text = flags.text();
  text = fcw + crypt;
  DelSubStr(text, "Type_");
  DelSubStr(text, "Type_");
}

// mov si, 0100h followed by push si and/or by mov cx, imm16 one byte further on.
void AddMovSiFollowUps(FlagText& flags, const ScanBuffer& buf, std::uint16_t pos) {
  if (ByteAt(buf, pos - 1) == 0x56) flags.AddBehind("PuSI", pos);
  if (ByteAt(buf, pos) == 0xB9) flags.AddBehind("MCX", static_cast<std::uint16_t>(pos + 2));
}

void RunPatternTests(FlagText& flags, const ScanBuffer& buf, std::uint16_t len) {
  std::array<std::uint16_t, kDosPatternTestCount> pos{};
  DosFilePatternPositions(buf, len, pos);
  for (std::size_t i = 0; i < kDosPatternTestCount; ++i) {
    if (pos[i] == 0) continue;
    flags.AddBehind(kPatternTests[i].flag, pos[i]);
    if (i == kMovSi100) AddMovSiFollowUps(flags, buf, pos[i]);
  }
}

// The byte at position q, counted from 1 at the buffer's start.
std::uint8_t B(const ScanBuffer& buf, std::int64_t q) { return ByteAt(buf, q - 1); }

bool OneOf(std::uint8_t b, std::initializer_list<std::uint8_t> values) {
  return std::find(values.begin(), values.end(), b) != values.end();
}

// DOS functions of the opcode scan's "mov ah, fn; int 21h": 1Ah, 25h, 2Ch, 2Fh, 3Bh to 50h,
// 52h, 56h and FFh.
bool IsWatchedDosFunction(std::uint8_t fn) {
  return fn == 0x1A || fn == 0x25 || fn == 0x2C || fn == 0x2F || (fn >= 0x3B && fn <= 0x50) ||
         fn == 0x52 || fn == 0x56 || fn == 0xFF;
}

bool IsCxOrDxLoad(std::uint8_t b) { return b == 0xB9 || b == 0xBA; }

// One cycle of the opcode scan at position p: the checks in order, each at the position that
// the previous matches left.
void ScanCycle(FlagText& flags, const ScanBuffer& buf, std::int64_t& p) {
  const auto b = [&](std::int64_t off) { return B(buf, p + off); };
  // mov ah, fn; int 21h, and a handle taken into bx behind it.
  if (b(0) == 0xB4 && b(2) == 0xCD && b(3) == 0x21 && IsWatchedDosFunction(b(1))) {
    flags.Append("i" + HexStr(b(1), 2) + HexStr(b(4), 2));
    if (b(4) == 0x8B && b(5) == 0xD8) flags.AddAt("fh1", p + 4);
    if (b(4) == 0x93) flags.AddAt("fh2", p + 4);
    p += 4;
  }
  // mov ah, fn; mov cx or dx twice; int 21h
  if (b(0) == 0xB4 && OneOf(b(1), {0x3D, 0x3F, 0x40, 0x4E}) && IsCxOrDxLoad(b(2)) &&
      IsCxOrDxLoad(b(5)) && b(8) == 0xCD && b(9) == 0x21) {
    flags.AddAt("fah", p);
    p += 9;
  }
  // mov ax, fn:sub; mov cx or dx twice; int 21h
  if (b(0) == 0xB8 && OneOf(b(2), {0x3D, 0x3F, 0x40, 0x42, 0x4E}) && IsCxOrDxLoad(b(3)) &&
      IsCxOrDxLoad(b(6)) && b(9) == 0xCD && b(10) == 0x21) {
    flags.AddAt("fax", p);
    p += 10;
  }
  // mov ah, fn; mov cx or dx; int 21h
  if (b(0) == 0xB4 && OneOf(b(1), {0x3D, 0x3F, 0x40, 0x42, 0x4E}) && IsCxOrDxLoad(b(2)) &&
      b(5) == 0xCD && b(6) == 0x21) {
    flags.AddAt("fdx", p);
    p += 6;
  }
  // call or jmp to the next instruction
  if ((b(0) == 0xE8 || b(0) == 0xE9) && b(1) == 0 && b(2) == 0) {
    flags.AddAt("cj" + HexStr(b(3), 2), p);
    p += 3;
  }
  // cmp al, imm8; jz or jnz
  if (b(0) == 0x3C && (b(2) == 0x74 || b(2) == 0x75)) {
    flags.AddAt("c" + HexStr(b(1), 2), p);
    p += 3;
  }
  // cmp byte [si], 'M', 'Z' or a jump opcode; pop bp and an imm8 arithmetic behind it
  if (b(0) == 0x80 && b(1) == 0x3C && OneOf(b(2), {0x4D, 0x5A, 0xE9})) {
    flags.AddAt("csi" + HexStr(b(2), 2), p);
    p += 3;
    if (b(0) == 0x5D && b(1) == 0x83) flags.AddAt("SubBP", p);
  }
  // cmp ah, fn; jz or jnz
  if (b(0) == 0x80 && b(1) == 0xFC && OneOf(b(2), {0x3D, 0x3E, 0x4B}) &&
      (b(3) == 0x74 || b(3) == 0x75)) {
    flags.AddAt("Cmp" + HexStr(b(2), 2), p);
    p += 3;
  }
}

// Cycles from position 1 while the position is at most len - 7 and the flag text at most 220
// characters long; the first cycle always runs.
void ScanOpcodes(FlagText& flags, const ScanBuffer& buf, std::uint16_t len) {
  std::int64_t p = 1;
  do {
    ScanCycle(flags, buf, p);
    ++p;
  } while (p <= std::int64_t{len} - 7 && flags.size() <= kDosFileScanStop);
}

// 13 % for a flag text of 53 characters up to 100 % for 254 and 255.
Text Verdict(std::size_t flagLength) {
  const auto n = static_cast<std::int32_t>(10 * flagLength / 23) - 10;
  return "Heuristic: DOS.File(" + FmtThousandsTrim(n) + "%)";
}

}  // namespace

std::span<const DosPatternTest, kDosPatternTestCount> DosFilePatternTests() {
  return kPatternTests;
}

void DosFilePatternPositions(const ScanBuffer& buf, std::uint16_t len,
                             std::array<std::uint16_t, kDosPatternTestCount>& pos) {
  // A window of n bytes lets a match start at positions 1 to n - 1, 0-based offsets 0 to n - 2.
  const std::int64_t lastWhole = std::int64_t{len} - 2;
  const std::int64_t lastCode = lastWhole - kDosFileWindowBack;
  FindFirstMatches(
      buf, kGroups, lastWhole,
      [lastWhole, lastCode](std::size_t i) {
        return kPatternTests[i].wholeLength ? lastWhole : lastCode;
      },
      pos);
}

void DosFileHeuristic(Text& result, const ScanBuffer& buf, std::uint16_t len, bool debugMode) {
  result.clear();
  if (len < kDosFileMinLength) return;
  if (IsTranslationFile(buf)) {
    result = "[qm,11.01.2023]";
    return;
  }
  FlagText flags(buf);
  AddFamilyMarkers(flags, buf, std::int64_t{len} - kDosFileWindowBack);
  RunPatternTests(flags, buf, len);
  if (flags.size() < kDosFileMinFlags) return;
  ScanOpcodes(flags, buf, len);
  if (flags.size() <= kDosFileVerdictAbove) return;
  result = debugMode ? "Type2_" + flags.text() : Verdict(flags.size());
}
