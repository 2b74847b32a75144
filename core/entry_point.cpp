// The DOS entry-point locator. One call runs three steps in order:
//   1. the data rules: a recognised data format gives -1 and ends the call;
//   2. the program rules: the MZ header, the device-driver header and the COM entry stubs S1..S39,
//      of which the first whose bytes and condition hold fixes the entry;
//   3. the opening pass, after every program rule, matched or not: it skips a junk opening and
//      follows a leading near jump, a "mov bx,a; jmp bx" or (when nothing fixed the entry) a short
//      jump.
//
// Offsets are 0-based block offsets, which are also file offsets; w(k) is the little-endian word
// at k. A COM program is loaded at offset 0x100 of its segment, so a 16-bit address A lies at file
// offset A - 0x100, and segment + S, offset O at S * 16 + O - 0x100. Every formula is worked in
// signed 32-bit arithmetic on words read as 0..0xFFFF, which cannot overflow (no value reaches
// 0x220000); "mod 0x10000" is the 16-bit wrap to 0..0xFFFF, also of a negative value.
#include "core/entry_point.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "core/constant.h"
#include "core/pattern_search.h"

bool EntryFound = false;

namespace {

using Hdr = const ScanBuffer&;

// w(k) as a signed number, so that the formulas may go below 0.
std::int32_t W(Hdr h, std::int64_t k) { return WordAt(h, k); }
std::int32_t B(Hdr h, std::int64_t k) { return ByteAt(h, k); }

std::int32_t Mod16(std::int32_t x) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) & 0xFFFFu);
}
std::int32_t Mod20(std::int32_t x) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) & 0xFFFFFu);
}

// ---- Byte patterns ------------------------------------------------------------------------------
// A pattern names the tested bytes from offset 0 on, one blank-separated token per byte:
//   "8C"         the byte is 8C;
//   "35|36|37"   the byte is one of these;
//   "B8+r"       the byte is B8 plus a register number 0..7; the first "+r" token fixes the number
//                and every later "+r" token must repeat it ("+s" is a second register);
//   "xx", or one of the operand letters a, b, c, d, m: the byte is not tested.

constexpr int HexByteAt(std::string_view t, std::size_t i) {
  return HexDigitValue(t[i]) * 16 + HexDigitValue(t[i + 1]);
}

constexpr bool IsUntested(std::string_view t) {
  return t == "xx" || t == "a" || t == "b" || t == "c" || t == "d" || t == "m";
}

constexpr bool IsRegisterToken(std::string_view t) {
  return t.size() == 4 && t[2] == '+' && (t[3] == 'r' || t[3] == 's');
}

// Calls f(offset, token) for each token of the pattern; stops and returns false when f does.
template <typename F>
constexpr bool ForEachToken(std::string_view pattern, F f) {
  std::int64_t offset = 0;
  while (!pattern.empty()) {
    const std::size_t end = std::min(pattern.find(' '), pattern.size());
    if (!f(offset++, pattern.substr(0, end))) return false;
    pattern.remove_prefix(std::min(end + 1, pattern.size()));
  }
  return true;
}

constexpr bool IsValidToken(std::string_view t) {
  if (IsUntested(t)) return true;
  const std::size_t hexLength = IsRegisterToken(t) ? 2 : t.size();
  if (hexLength % 3 != 2) return false;
  for (std::size_t i = 0; i < hexLength; i += 3) {
    if (HexDigitValue(t[i]) < 0 || HexDigitValue(t[i + 1]) < 0) return false;
    if (i + 2 < hexLength && t[i + 2] != '|') return false;
  }
  return true;
}

constexpr bool IsValidPattern(std::string_view pattern) {
  return !pattern.empty() &&
         ForEachToken(pattern, [](std::int64_t, std::string_view t) { return IsValidToken(t); });
}

bool TokenMatches(std::string_view t, std::uint8_t byte, std::array<int, 2>& registers) {
  if (IsUntested(t)) return true;
  if (IsRegisterToken(t)) {
    int& reg = registers[t[3] == 'r' ? 0 : 1];
    const int number = byte - HexByteAt(t, 0);
    if (reg >= 0) return number == reg;
    if (number < 0 || number > 7) return false;
    reg = number;
    return true;
  }
  for (std::size_t i = 0; i < t.size(); i += 3) {
    if (HexByteAt(t, i) == byte) return true;
  }
  return false;
}

bool BytesMatch(Hdr h, std::string_view pattern) {
  std::array<int, 2> registers = {-1, -1};
  return ForEachToken(pattern, [&](std::int64_t offset, std::string_view t) {
    return TokenMatches(t, ByteAt(h, offset), registers);
  });
}

// ---- Data rules ---------------------------------------------------------------------------------
// A file that matches one of these is a data file: the result is -1 and it is not scanned.
// The GIF rule tests "GIF8" at 0-3, the version letters "7a" or "9a" at 4-5 (GIF87a, GIF89a) and
// the value 300 (0x012C) in the logical-screen width, the word at 6-7 right behind the signature;
// a GIF image of any other width is scanned like any other file.
constexpr std::string_view kDataRules[] = {
    "02 00 0C 00 DC 53 00 00",              // D1: a fixed 8-byte mark
    "DA 7A BA BE 00 02 00 18",              // D2: a fixed 8-byte mark
    "89 50 4E 47 0D 0A 1A 0A",              // D3: PNG image
    "52 49 46 46 xx xx xx xx 57 45 42 50",  // D4: RIFF container of a WEBP image
    "64 65 78 0A 30 33 35|36|37|38 00",     // D5: DEX file, versions 035 to 038
    "FF D8 FF E0 xx xx 4A 46 49 46",        // D6: JPEG image with a JFIF segment
    "47 49 46 38 37|39 61 2C 01",           // GIF image, 300 pixels wide
};

bool IsDataFile(Hdr h) {
  return std::any_of(std::begin(kDataRules), std::end(kDataRules),
                     [&](std::string_view rule) { return BytesMatch(h, rule); });
}

// ---- Program rules ------------------------------------------------------------------------------
using ByteTest = bool (*)(Hdr);
using Formula = std::int32_t (*)(Hdr);
using Condition = bool (*)(Hdr, std::int32_t entry);

struct ProgramRule {
  const char* name;
  std::string_view bytes;  // the tested bytes as a pattern
  ByteTest moreBytes;      // a further byte test that a pattern cannot write, or nullptr
  Formula entry;
  Condition holds;  // the rule's condition, or nullptr for none
};

// The condition "above n": the entry must exceed n.
template <std::int32_t n>
bool Above(Hdr, std::int32_t entry) {
  return entry > n;
}

bool MzOrZm(Hdr h) { return B(h, 0) != B(h, 1); }

// MZ program header, then DOS device-driver header (next-driver pointer FFFF:FFFF).
constexpr ProgramRule kHeaderRules[] = {
    // Initial CS plus header size in paragraphs, times 16, plus initial IP, within 1 MB.
    {"MZ", "4D|5A 4D|5A", MzOrZm, [](Hdr h) { return Mod20((W(h, 22) + W(h, 8)) * 16 + W(h, 20)); },
     nullptr},
    // The later of the strategy routine (w(6)) and the interrupt routine (w(8)).
    {"device driver", "FF FF FF FF", nullptr, [](Hdr h) { return std::max(W(h, 6), W(h, 8)); },
     nullptr},
};

// S3: "mov ax,b; push ax" or "mov bx,b; push bx".
bool PushesTheMovedRegister(Hdr h) { return (B(h, 6) == 0xB8) == (B(h, 9) == 0x50); }

// S15: a short jump forward of at most 0x80 bytes.
bool ShortJumpUpTo80(Hdr h) { return B(h, 1) <= 0x80; }

// S25: the register is ax, cx, dx or bx.
bool RegisterUpToBx(Hdr h) { return B(h, 1) <= 0xBB; }

// S34: "mov di,0x3FE; add di,bx; mov al,0xFF; stosb; push bx; ret" begins at one of the offsets 5
// to 19: a search of the 16 bytes from offset 5, which never starts a match at their last one.
bool StoresThroughBxAndReturns(Hdr h) {
  std::uint16_t pos = 0;
  return FCFraq(h, 5, "BFFE0303FBB0FFAA53C3", 0xBF, 16, pos);
}

// S36: the four junk bytes in front of the call.
constexpr std::array<std::array<std::uint8_t, 4>, 19> kS36Openers = {{
    {0x83, 0xFA, 0x00, 0x92}, {0x91, 0x91, 0x91, 0x91}, {0x92, 0x92, 0x92, 0x92},
    {0x97, 0x97, 0x97, 0x97}, {0x3B, 0xD2, 0x3B, 0xD2}, {0x83, 0xCF, 0x00, 0x97},
    {0x83, 0xE9, 0x00, 0x91}, {0x91, 0x86, 0xED, 0x91}, {0x90, 0xF6, 0xE5, 0x90},
    {0x97, 0x86, 0xE4, 0x97}, {0x03, 0xDB, 0x03, 0xDB}, {0x83, 0xC3, 0x00, 0x93},
    {0x83, 0xC3, 0x00, 0x97}, {0x86, 0xF6, 0x91, 0x91}, {0x86, 0xF6, 0x95, 0x95},
    {0x86, 0xF6, 0x92, 0x92}, {0x86, 0xFF, 0x91, 0x91}, {0x86, 0xFF, 0x95, 0x95},
    {0x86, 0xFF, 0x92, 0x92},
}};

bool OpensWithS36Junk(Hdr h) {
  return std::any_of(kS36Openers.begin(), kS36Openers.end(), [&](const auto& opener) {
    for (std::size_t i = 0; i < opener.size(); ++i) {
      if (ByteAt(h, static_cast<std::int64_t>(i)) != opener[i]) return false;
    }
    return true;
  });
}

// S8: the word operand m points into the program: 0 < m - 0x100 < 0xFF00.
bool OperandInsideProgram(Hdr h, std::int32_t) {
  const std::int32_t p = W(h, 4) - 0x100;
  return 0 < p && p < 0xFF00;
}

// S32: the patched word lies at 0x105..0x11F.
bool PatchedWordInHeader(Hdr h, std::int32_t) {
  const std::int32_t v = W(h, 4);
  return 0x104 < v && v < 0x120;
}

// COM entry stubs that pass control elsewhere by a far return, a push and return, an indirect
// jump or a call.
constexpr ProgramRule kComStubRules[] = {
    // mov r,a; push r; pop s; call s
    {"S1", "B8+r a a 50+r 58+s FF D0+s", nullptr, [](Hdr h) { return W(h, 1) - 0x100; }, nullptr},
    // mov ax,cs; add ax,a; mov dx,b; push ax; push dx; retf
    {"S2", "8C C8 05 a a BA b b 50 52 CB", nullptr,
     [](Hdr h) { return W(h, 3) * 16 - 0x100 + W(h, 6); }, nullptr},
    // mov ax,cs; add ax,a; push ax; mov ax or bx,b; push it; retf
    {"S3", "8C C8 05 a a 50 B8|BB b b 50|53 CB", PushesTheMovedRegister,
     [](Hdr h) { return W(h, 3) * 16 - 0x100 + W(h, 7); }, nullptr},
    // push cs; pop ax; add ax,a; push ax; xor ax,ax; push ax; retf
    {"S4", "0E 58 05 a a 50 33 C0 50 CB", nullptr, [](Hdr h) { return W(h, 3) * 16 - 0x100; },
     nullptr},
    // mov ax,ds; add ax,a; push ax; xor ax,ax; push ax; retf
    {"S5", "8C D8 05 a a 50 33 C0 50 CB", nullptr, [](Hdr h) { return W(h, 3) * 16 - 0x100; },
     nullptr},
    // push cs; pop ax; add ax,a; mov bx,b; push ax; push bx; retf
    {"S6", "0E 58 05 a a BB b b 50 53 CB", nullptr,
     [](Hdr h) { return W(h, 3) * 16 + Mod16(W(h, 6) - 0x100); }, nullptr},
    // mov ax,cs; mov bx,..; push ax; mov ax,..; add ax,c; push ax; retf
    {"S7", "8C C8 BB xx xx 50 B8 xx xx 05 c c 50 CB", nullptr, [](Hdr h) { return W(h, 10); },
     nullptr},
    // mov ax,ds; add ax,[m]; push ax; xor ax,ax; push ax; retf
    {"S8", "8C D8 03 xx m m 50 33 C0 50 CB", nullptr,
     [](Hdr h) { return W(h, W(h, 4) - 0x100) * 16 - 0x100; }, OperandInsideProgram},
    // mov ax,ds; add ax,a; push ax; push bx; retf (found also when the segment is out of range)
    {"S9", "8C D8 05 a a 50 53 CB", nullptr,
     [](Hdr h) {
       const std::int32_t a = W(h, 3);
       return 0 < a && a < 0xFF0 ? a * 16 - 0x100 : 0;
     },
     nullptr},
    // xchg bx,ax; mov ax,a; jmp ax
    {"S10", "93 B8 a a FF E0", nullptr, [](Hdr h) { return W(h, 2) - 0x100; }, nullptr},
    // push cs; push a; retf
    {"S11", "0E 68 a a CB", nullptr, [](Hdr h) { return W(h, 2) - 0x100; }, nullptr},
    // push word [0x100 + m]; ret
    {"S12", "FF 36 m 01 C3", nullptr, [](Hdr h) { return W(h, B(h, 2)) - 0x100; }, nullptr},
    // jmp word cs:[m]
    {"S13", "2E FF 26 m m", nullptr, [](Hdr h) { return W(h, Mod16(W(h, 3) - 0x100)) - 0x100; },
     nullptr},
    // jmp word [0x100 + m]
    {"S14", "FF 26 m 01", nullptr, [](Hdr h) { return W(h, B(h, 2)) - 0x100; }, nullptr},
    // jmp short d, d at most 0x80
    {"S15", "EB d", ShortJumpUpTo80, [](Hdr h) { return B(h, 1) + 2; }, nullptr},
    // mov r,a; push cs; push r; retf
    {"S16", "B8+r a a 0E 50+r CB", nullptr, [](Hdr h) { return W(h, 1) - 0x100; }, nullptr},
    // push cs; mov r,a; push r; retf
    {"S17", "0E B8+r a a 50+r CB", nullptr, [](Hdr h) { return W(h, 2) - 0x100; }, nullptr},
    // push cs; pop ax; add ax,a; push ax; one byte; retf
    {"S18", "0E 58 05 a a 50 xx CB", nullptr, [](Hdr h) { return W(h, 3) * 16 - 0x100; }, nullptr},
    // mov r,a; push r; ret
    {"S19", "B8+r a a 50+r C3", nullptr, [](Hdr h) { return W(h, 1) - 0x100; }, nullptr},
    // push ax; mov ax,cs; add ax,a; add ax,b; ...; retf
    {"S20", "50 8C C8 05 a a 05 b b xx E8 58 55 6A xx CB", nullptr,
     [](Hdr h) { return (W(h, 4) + W(h, 7)) * 16 - 0x100; }, nullptr},
    // mov; two operations with immediates; jb back 10 bytes; one more; ret
    {"S21", "8B xx 81 xx xx xx 81 xx xx xx 72 F6 xx a a 81 xx b b xx C3", nullptr,
     [](Hdr h) { return Mod16(W(h, 13) + W(h, 17)) - 0x100; }, Above<22>},
    // mov ax,cs; add ax,a; xor si,si; push ax; push si; retf
    {"S22", "8C C8 05 a a 33 F6 50 56 CB", nullptr, [](Hdr h) { return W(h, 3) * 16 - 0x100; },
     Above<15>},
    // push cs; pop ds; push cs; pop es; one byte; mov si,a; jmp si
    {"S23", "0E 1F 0E 07 xx BE a a FF E6", nullptr, [](Hdr h) { return W(h, 6) - 0x100; },
     Above<15>},
    // mov ax,cs; add ax,a; push ax; mov cx,b; push cx; retf
    {"S24", "8C C8 05 a a 50 B9 b b 51 CB", nullptr,
     [](Hdr h) { return W(h, 3) * 16 + W(h, 7) - 0x100; }, Above<15>},
    // nop or hlt; mov r,a; push r; ret (r = ax, cx, dx, bx)
    {"S25", "90|F4 B8+r a a 50+r C3", RegisterUpToBx, [](Hdr h) { return W(h, 2) - 0x100; },
     Above<261>},
    // push cx; mov bp,a; push bp; ret
    {"S26", "51 BD a a 55 C3", nullptr, [](Hdr h) { return 0xFF00 - W(h, 2); }, Above<5>},
    // mov bx,a; neg bx; push bx; ret
    {"S27", "BB a a F7 DB 53 C3", nullptr, [](Hdr h) { return 0xFF00 - W(h, 1); }, Above<15>},
    // mov ax,a; jmp ax
    {"S28", "B8 a a FF E0", nullptr, [](Hdr h) { return W(h, 1) - 0x100; }, Above<4>},
    // cs: mov si,a; jmp si
    {"S29", "2E BE a a FF E6", nullptr, [](Hdr h) { return W(h, 2) - 0x100; }, Above<15>},
    // push ax; mov bx,0xFF..; mov word [bx],a; ret
    {"S30", "50 BB xx FF C7 07 a a C3", nullptr, [](Hdr h) { return W(h, 6) - 0x100; }, Above<15>},
    // xchg bp,bp; mov bx,a; add bx,..; push bx; ret
    {"S31", "87 ED BB a a 81 C3 xx xx 53 C3", nullptr, [](Hdr h) { return W(h, 3); }, Above<15>},
    // mov ax,cs; add [m],ax; jmp far: the far jump's segment word lies at m - 0x100
    {"S32", "8C C8 01 06 m m EA", nullptr, [](Hdr h) { return W(h, W(h, 4) - 0x100) * 16; },
     PatchedWordInHeader},
    // std; call a (the target counted +3, not +4)
    {"S33", "FD E8 a a", nullptr, [](Hdr h) { return Mod16(W(h, 2) + 3); }, Above<15>},
    // xor bp,di; mov bx,a; ...; mov di,0x3FE; add di,bx; mov al,0xFF; stosb; push bx; ret
    {"S34", "33 EF BB a a", StoresThroughBxAndReturns, [](Hdr h) { return Mod16(W(h, 3) - 0x100); },
     Above<14>},
    // pusha; push ds; mov di,a; ...; push di; ...; ret
    {"S35", "60 1E BF a a xx xx xx 57 xx xx C3", nullptr,
     [](Hdr h) { return Mod16(W(h, 3) - 0x100); }, Above<14>},
    // four bytes of junk; call a
    {"S36", "xx xx xx xx E8 a a", OpensWithS36Junk, [](Hdr h) { return Mod16(W(h, 5) + 7); },
     Above<15>},
    // jmp +0; jmp a (the opening pass adds 3 for the first jump)
    {"S37", "E9 00 00 E9 a a", nullptr, [](Hdr h) { return W(h, 4); }, nullptr},
    // jmp +0; mov di,a; jmp di (the opening pass adds 3 for the first jump)
    {"S38", "E9 00 00 BF a a FF E7", nullptr, [](Hdr h) { return W(h, 4) - 0x103; }, nullptr},
    // jmp +1; nop; call a (the opening pass adds 4 for the first jump)
    {"S39", "E9 01 00 90 E8 a a", nullptr, [](Hdr h) { return W(h, 5) + 3; }, nullptr},
};

constexpr bool AllPatternsValid() {
  for (std::string_view rule : kDataRules) {
    if (!IsValidPattern(rule)) return false;
  }
  for (const ProgramRule& rule : kHeaderRules) {
    if (!IsValidPattern(rule.bytes)) return false;
  }
  for (const ProgramRule& rule : kComStubRules) {
    if (!IsValidPattern(rule.bytes)) return false;
  }
  return true;
}

// Applies one program rule: true when its bytes match and its condition holds.
bool RuleFixesEntry(const ProgramRule& rule, Hdr h, std::int32_t& entry) {
  if (!BytesMatch(h, rule.bytes)) return false;
  if (rule.moreBytes != nullptr && !rule.moreBytes(h)) return false;
  const std::int32_t candidate = rule.entry(h);
  if (rule.holds != nullptr && !rule.holds(h, candidate)) return false;
  entry = candidate;
  return true;
}

// The first program rule that applies sets the entry and EntryFound; none gives 0.
std::int32_t ProgramRuleEntry(Hdr h) {
  std::int32_t entry = 0;
  for (const ProgramRule& rule : kHeaderRules) {
    if (RuleFixesEntry(rule, h, entry)) {
      EntryFound = true;
      return entry;
    }
  }
  for (const ProgramRule& rule : kComStubRules) {
    if (RuleFixesEntry(rule, h, entry)) {
      EntryFound = true;
      return entry;
    }
  }
  return 0;
}

// ---- Opening pass -------------------------------------------------------------------------------
// Junk openings, tested in this order on bytes 0-5; each one that matches applies its effect to P,
// the length of the junk in front of the first real instruction.
struct JunkOpening {
  std::string_view bytes;
  std::int32_t add = 0;      // P + add
  std::int32_t setTo = -1;   // P := setTo, when not -1
  std::int32_t callAt = -1;  // the call (E8) at this offset is followed like a jump (E9)
};

constexpr JunkOpening kJunkOpenings[] = {
    {.bytes = "4D|49|1E|40|D7|F4 E9", .add = 1},
    {.bytes = "89 F6", .add = 2},
    {.bytes = "57 5F", .add = 2},
    {.bytes = "B4 00 90 90", .add = 4},
    {.bytes = "B4 xx E9", .add = 2},
    {.bytes = "24 21 E9", .add = 2},
    {.bytes = "03 00 E9", .add = 2},
    {.bytes = "FA EB 02 xx xx E9", .setTo = 5},
    {.bytes = "50 4B 90 E9", .add = 3},
    {.bytes = "03 01 E9", .add = 2},
    {.bytes = "B8 xx xx E9", .add = 3},
    {.bytes = "B4 30 CD 21", .add = 4},
    {.bytes = "0E 1F 90 E9", .add = 3},
    {.bytes = "90 90 E8", .callAt = 2},
    {.bytes = "50 4B E9", .add = 2},
    {.bytes = "E9 00 00 E8", .add = 3, .callAt = 3},
};

constexpr bool AllJunkOpeningsValid() {
  for (const JunkOpening& opening : kJunkOpenings) {
    if (!IsValidPattern(opening.bytes)) return false;
  }
  return true;
}

static_assert(AllPatternsValid() && AllJunkOpeningsValid(), "malformed byte pattern");

// Junk bytes that are skipped after the openings, up to this offset.
constexpr std::int32_t kJunkSkipLimit = 32;

bool IsFiller(std::uint8_t b) { return b == 0x90 || b == 0xFA || b == 0xFC; }  // nop, cli, cld

// Step 1: the junk openings; may rewrite a call into a jump in the block.
std::int32_t JunkOpeningLength(ScanBuffer& h) {
  std::int32_t p = 0;
  for (const JunkOpening& opening : kJunkOpenings) {
    if (!BytesMatch(h, opening.bytes)) continue;
    if (opening.callAt >= 0) SetByteAt(h, opening.callAt, 0xE9);
    p = opening.setTo >= 0 ? opening.setTo : p + opening.add;
  }
  return p;
}

std::int32_t OpeningPass(ScanBuffer& h, std::int32_t entry) {
  std::int32_t p = JunkOpeningLength(h);
  while (p < kJunkSkipLimit && IsFiller(ByteAt(h, p))) ++p;
  // mov bx,a; jmp bx
  if (B(h, p) == 0xBB && B(h, p + 3) == 0xFF && B(h, p + 4) == 0xE3) {
    entry = W(h, p + 1) - 0x100;
    EntryFound = true;
  }
  // jmp near, the displacement taken as unsigned: it adds to the entry of S37, S38 and S39
  if (B(h, p) == 0xE9) {
    entry += W(h, p + 1) + 3 + p;
    EntryFound = true;
  }
  // jmp short forward, followed only when nothing else gave an entry; it fixes nothing
  if (entry == 0 && B(h, p) == 0xEB && B(h, p + 1) < 0x80) entry = B(h, p + 1) + 2 + p;
  return entry;
}

}  // namespace

std::int32_t FindDosEntryPoint(ScanBuffer h) {
  EntryFound = false;
  if (IsDataFile(h)) return -1;
  const std::int32_t entry = ProgramRuleEntry(h);
  return OpeningPass(h, entry);
}
