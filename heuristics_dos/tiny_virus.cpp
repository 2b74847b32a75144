/*
 * Decides whether the first bytes of a DOS program look like a small virus or trojan, and names
 * it. TinyVirusHeuristic runs five steps in order, and any of the first three can end the call.
 * FixedStartShape gives fixed verdicts. InfectionGate must find a sign of file infection.
 * OpcodeScan weighs each offset of the window, rewriting two instruction shapes in place, and can
 * end with a Burger verdict. WholeCodeShapes adds scores for patterns. One Weights value is shared
 * by every step and collects the score, call counts, marks and flags. IsNamed reads those values,
 * and FamilyName picks the base name, the fingerprint family and the size.
 */
#include "heuristics_dos/tiny_virus.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

#include "core/constant.h"
#include "core/limits.h"
#include "core/pair_table.h"
#include "core/pattern_search.h"

namespace {

// Family names keyed by the code fingerprint in front of the first size operand.
constexpr PairRow kFamilies[] = {
    AnySub(0x0610, "ARCV(250)"),
    AnySub(0x0671, "Trivial.Define"),
    AnySub(0x097A, "ZigZag"),
    AnySub(0x12FF, "Nucleii"),
    AnySub(0x1B78, "Little.ZKR"),
    AnySub(0x2A0C, "Mini.DeathDog"),
    AnySub(0x34D0, "Mini.HtTM"),
    AnySub(0x3722, "Leprosy"),
    AnySub(0x4250, "MKS.ZKR"),
    AnySub(0x4E81, "Pebble"),
    AnySub(0x55C0, "MSK.Blaze"),
    AnySub(0x5A11, "Mini.ZKR"),
    AnySub(0x5A27, "Gula"),
    AnySub(0x5FA3, "Dutch.ZKR"),
    AnySub(0x61AC, "Mini.AntiWin"),
    AnySub(0x63DC, "Leprosy,Raping"),
    AnySub(0x674C, "MMIR.Infernal"),
    AnySub(0x6BF5, "Pixel.Hydra"),
    AnySub(0x6F4C, "Mini.Define"),
    AnySub(0x718C, "Freew"),
    AnySub(0x71B3, "Trivial(30.BX)"),
    AnySub(0x7E82, "Friend"),
    AnySub(0x8D88, "Trivial"),
    AnySub(0x8DAC, "VCL.Mini"),
    AnySub(0x8F60, "SMEG:{Trivial}"),
    AnySub(0x9B33, "Cobalt"),
    AnySub(0x9BF5, "Pixel.Hydra"),
    AnySub(0x9ED0, "Kycc"),
    AnySub(0x9EE6, "Trivial(30/31)"),
    AnySub(0xA514, "SillyC.Child.101"),
    AnySub(0xAD4C, "MMIR.Human Greed"),
    AnySub(0xB3B8, "Goma"),
    AnySub(0xB3BA, "Goma"),
    AnySub(0xB7B9, "Mini.Explode"),
    AnySub(0xBE73, "Lesson_II.Tormentor"),
    AnySub(0xC083, "Fatman"),
    AnySub(0xC31D, "Screaming_Fist.Tiny"),
    AnySub(0xDAEF, "MMIR.Marked"),
    AnySub(0xE2A1, "Pixel.New"),
    AnySub(0xE2C2, "Typer"),
    AnySub(0xE769, "Pixel.Cure"),
    AnySub(0xE996, "Generic.Trivial.ZKR"),
    AnySub(0xFA31, "Mini.AWVCK"),
    AnySub(0xFF01, "Trivial"),
};
// FindPair looks up rows by the 16-bit code fingerprint; any edit to the table must still pass
// IsPairTable, or the build fails.
static_assert(IsPairTable(kFamilies));

// Interrupt numbers that a resident virus calls instead of 21h.
constexpr std::uint8_t kIntNumbers[] = {0xB8, 0xC0, 0xC5, 0xD6, 0xE5, 0xF7, 0xFF};

// The working values of one call.
struct Weights {
  std::uint16_t window = 0;  // bytes weighed opcode by opcode: the smaller of Len and 222
  // Only moved through Up and Down; IsNamed needs at least 2, and above 4 it counts as weighty.
  std::uint16_t score = 0;
  // Counts INT 21h calls, hooks and similar shapes; IsNamed needs at least 2. More than 8 rejects
  // the code when marks is exactly 1.
  std::uint16_t calls = 0;
  // Counts 0xCC bytes in the window; more than 4 can stand in for calls above 2 in IsNamed.
  std::uint16_t int3s = 0;
  // The increments and ORs mix: two gate shapes give 2, and a later OR with 1 turns that into 3. A
  // value of 3 selects "Tiny" and lets a score of 3 or 4 count as weighty.
  std::uint16_t marks = 0;  // raised by 1 by gate shapes, OR-ed with 1..3 by later ones
  // Selects the base name "Mini:SillyR{Gen}".
  bool resident = false;
  // Overrides the resident name with "Mini:Companion".
  bool companion = false;
  // Set only in InfectionGate; while it is false the call ends there.
  bool gate = false;

  void Up(unsigned n = 1) { score = static_cast<std::uint16_t>(score + n); }
  // Saturates at zero, so a Down on a score of zero changes nothing.
  void Down() {
    if (score > 0) --score;
  }
};

bool OneOf(std::uint8_t b, std::initializer_list<std::uint8_t> set) {
  return std::find(set.begin(), set.end(), b) != set.end();
}

// The bytes at `at`, `at` + 1, ... are `bytes`.
bool BytesAre(const ScanBuffer& buf, std::int64_t at, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    if (ByteAt(buf, at++) != b) return false;
  }
  return true;
}

// Searches `pattern` in the `window` bytes from 0-based offset `start`; `pos` is the 1-based
// position, within the window, of the byte behind the match. The first byte is the pattern's.
bool Occurs(const ScanBuffer& buf, std::int64_t start, std::string_view pattern,
            std::int64_t window, std::uint16_t& pos) {
  // On a match, pos is set so that start + pos - 1 is the 0-based offset just behind it.
  return FCFraqWindow(buf, start, pattern, window, pos);
}

// Searches from offset 0 and drops the position.
bool Occurs(const ScanBuffer& buf, std::string_view pattern, std::int64_t window) {
  std::uint16_t pos = 0;
  return Occurs(buf, 0, pattern, window, pos);
}

bool AnyOccurs(const ScanBuffer& buf, std::initializer_list<std::string_view> patterns,
               std::int64_t window) {
  // Stops at the first pattern found; each pattern is searched from offset 0 over the same window.
  for (std::string_view p : patterns) {
    if (Occurs(buf, p, window)) return true;
  }
  return false;
}

// ---- Fixed shapes at the start ----

struct StartShape {
  std::array<std::uint8_t, 8> bytes;
  // Only the first count bytes are compared; the rest of the array stays zero.
  std::size_t count;
  const char* result;  // "" ends the call without a finding
};

// Whether a fixed start shape decides the call; `result` is then its verdict.
bool FixedStartShape(const ScanBuffer& buf, std::uint16_t window, Text& result) {
  // Checked in order, and the first whole match decides. A row with an empty result makes the
  // caller return with no finding.
  static constexpr StartShape kFirst[] = {
      {{0x01, 0x8B, 0xEA, 0x84}, 4, ""},
      {{0xBE, 0x81, 0x00, 0xE8}, 4, ""},
      {{0xE8, 0x5C, 0x00, 0xE9, 0xE3, 0x01}, 6, "Mini.Leprosy.Xabaras"},
      {{0x91, 0xB3, 0x82, 0xFE, 0x0F, 0x88, 0x2E, 0x87}, 8, "Trivial.Rename"},
      {{0xBA, 0xCC, 0xCC, 0xC6, 0x06, 0x00, 0x01, 0xE9}, 8, "Mini.Scramble"},
      {{0xB1, 0x80, 0xE7, 0x70, 0x8B, 0xC1, 0xE2, 0xFA}, 8, "CMOS.Trojan"},
      {{0xB0, 0x00, 0xB9, 0xFF, 0x00, 0x33, 0xD2, 0xCD}, 8, "QZap.Trojan"},
      {{0xB0, 0x02, 0xB9, 0xFF, 0x00, 0x33, 0xD2, 0xCD}, 8, "Nine.a.Trojan"},
      {{0x59, 0x93, 0x84, 0x4E, 0x4F, 0x3C, 0x80, 0x40}, 8, "Trivial.22"},
      {{0x91, 0xB4, 0x4E, 0xBA, 0x1A, 0x01, 0xCD, 0x21}, 8, "Trivial.26"},
      {{0xB7, 0x01, 0xCD, 0x26}, 4, "Trojan.Kyjak.CD26h"},
  };
  for (const StartShape& shape : kFirst) {
    bool same = true;
    for (std::size_t i = 0; i < shape.count && same; ++i) {
      same = ByteAt(buf, static_cast<std::int64_t>(i)) == shape.bytes[i];
    }
    if (same) {
      result = shape.result;
      return true;
    }
  }
  // Needs both the literal start and the hex pattern somewhere in the window.
  if (BytesAre(buf, 0, {'D', 'i', 'v', 'i', 'd', 'e', ' ', 'O'}) &&
      Occurs(buf, "446976696465204f766572666c6f77", window)) {
    result = "Destroyed:Divide_Overflow";
    return true;
  }
  if ((ByteAt(buf, 0) == 0xB8 && Occurs(buf, "b101b280cd13", window)) ||
      (Occurs(buf, "B90100BA8000cd13", window) && Occurs(buf, "B80203", window))) {
    result = "Int13h-HDD.Trojan";
    return true;
  }
  // A known start that ends the call with no name.
  if (BytesAre(buf, 0, {0xFC, 0x0E, 0x1F, 0xBA, 0x29, 0x0A, 0xB8, 0x02})) {
    result = "";
    return true;
  }
  // Bytes 3 to 5 may be anything. The 0xCD 0x26 pair sits either at offset 6, or at offset 7
  // behind one 0x90 or 0x99 byte.
  if (BytesAre(buf, 0, {0xB0, 0x02, 0xB9}) &&
      (BytesAre(buf, 6, {0xCD, 0x26}) ||
       (OneOf(ByteAt(buf, 6), {0x90, 0x99}) && BytesAre(buf, 7, {0xCD, 0x26})))) {
    result = "DOS.Trojan_26h";
    return true;
  }
  // No fixed shape applied, so result keeps the empty value the caller set.
  return false;
}

// ---- The infection gate ----

// A file mask such as *.COM ended by a zero byte, its "." at offset 1 .. Len - 1; only the
// offsets that hold a "." are visited.
bool HasFileMask(const ScanBuffer& buf, std::uint16_t len) {
  // The search starts at 1 so that d - 1 is always inside the code. For "*.COM" followed by 0, the
  // dot has '*' before it and 'C' after it, and d + 4 holds 0 behind 'M', so the lambda returns
  // true.
  return VisitOffsetsOf(buf, 1, std::int64_t{len} - 1, '.', [&buf](std::int64_t d) {
    if (!OneOf(ByteAt(buf, d - 1), {')', '*', '?'})) return false;
    const std::uint8_t next = ByteAt(buf, d + 1);
    if (next <= 0x20 || next >= 0x7B || ByteAt(buf, d + 2) > 0x7B) return false;
    for (int j = 2; j <= 4; ++j) {
      if (ByteAt(buf, d + j) == 0 && ByteAt(buf, d + j - 1) > 0x20) return true;
    }
    return false;
  });
}

bool StartsWithMask(const ScanBuffer& buf) {
  // The last mask is built with an explicit length of 4 so that mask[3] is the zero byte; a plain
  // literal would give a view of three characters.
  static constexpr std::string_view kMasks[] = {"*.co", "*.CO", "*.Co",
                                                "*.cO", "*.e*", std::string_view("*.*\0", 4)};
  for (std::string_view mask : kMasks) {
    bool same = true;
    for (std::size_t i = 0; i < 4 && same; ++i) {
      same = ByteAt(buf, static_cast<std::int64_t>(i)) == static_cast<std::uint8_t>(mask[i]);
    }
    if (same) return true;
  }
  return false;
}

// Looks for a sign of file infection. False when the call ends here; `result` is then empty
// or the name of an overwriting virus.
bool InfectionGate(const ScanBuffer& buf, std::uint16_t len, Weights& w, Text& result) {
  // A file mask opens the gate but adds no score.
  if (HasFileMask(buf, len) || StartsWithMask(buf)) w.gate = true;
  if (BytesAre(buf, 0, {0x8A, 0x1E, 0x80, 0x00, 0xC6, 0x87, 0x81, 0x00})) {
    w.gate = true;
    w.Up();
  }
  if (Occurs(buf, "f3a4c380fc", w.window)) {
    w.gate = true;
    w.Up();
  }
  if (Occurs(buf, "813c434f75", w.window)) {
    w.gate = true;
    w.Up(2);
  }
  if (Occurs(buf, "2a2e455845434f4d", w.window)) {
    w.gate = true;
    w.Up();
  }
  if (AnyOccurs(buf, {"e800005d83", "e800005d81"}, w.window)) {
    // Increments, unlike the ORs in later steps, so two such shapes leave marks at 2.
    ++w.marks;
    w.Up();
  }
  if (Occurs(buf, "b80057cd21", w.window) && Occurs(buf, "b41acd21", w.window)) {
    ++w.marks;
    w.Up();
  }
  std::uint16_t pos = 0;
  if (Occurs(buf, 0, "ba8200b8023dcd21", w.window, pos)) {
    ++w.marks;
    w.Up(2);
    w.gate = true;
    std::uint16_t unused = 0;
    // pos - 1 is the byte behind the first match, so the write-and-return pattern must start
    // within the 14 bytes that follow it.
    if (Occurs(buf, pos - 1, "b440cd21c3", 14, unused)) {
      result = "Trivial.Overwriting";
      // Returning false with a name makes the caller stop and report it.
      return false;
    }
  }
  if (AnyOccurs(buf, {"cd2780fc4b75", "b82135cd21"}, w.window)) {
    w.gate = true;
    w.resident = true;
    w.Up();
  }
  if (Occurs(buf, "cd219387d6b440cd21", 30) ||
      AnyOccurs(buf, {"2a2e2a00", "B90000BA0000B80042cd21", "ba0001cd21b43ecd21b44f", "b43dcd2193"},
                w.window)) {
    w.gate = true;
    w.Up();
    ++w.marks;
  }
  // Tried only when no earlier shape opened the gate, and it marks the code as a companion virus.
  if (!w.gate &&
      AnyOccurs(buf,
                {"b8004bcd21", "2d004b75", "b8636f50b82a2e50", "2e434f4d00", "b44dcd21b44ccd21"},
                w.window)) {
    w.gate = true;
    w.companion = true;
    w.Up(2);
  }
  return w.gate;
}

// ---- The opcode scan ----

// The bytes at o, o + 1, ... as the scan sees them; b(-1) and before reach back.
struct At {
  const ScanBuffer& buf;
  std::int64_t o;
  // A negative i reads the bytes before o.
  std::uint8_t operator()(int i) const { return ByteAt(buf, o + i); }
};

// A Burger infection routine. True when it ends the call with `result`.
bool BurgerShape(const ScanBuffer& buf, std::int64_t o, Text& result) {
  const At b{buf, o};
  // Five fixed bytes, then a byte store (0xA2) or word store (0xA3) at offset 5.
  if (!BytesAre(buf, o, {0x90, 0xB8, 0x00, 0x00, 0x26}) || !OneOf(b(5), {0xA2, 0xA3})) {
    return false;
  }
  if (b(8) == 0x26 && OneOf(b(9), {0xA2, 0xA3})) {
    result = "Burger";
  } else {
    // Without the second store, the name takes the fingerprint from o + 6 as four hex digits.
    result = "Type_Burger." + HexStr(CodeHash16(buf, o + 6), 4);
  }
  return true;
}

// mov bh,n; xchg bx,ax becomes nop; mov ah,n. mov cx,n; xchg cx,ax becomes nop; mov ax with
// the high byte of n three times (the low byte is lost, the byte behind the xchg overwritten).
void RewriteShapes(ScanBuffer& buf, std::int64_t o, Weights& w) {
  // B7 05 93 becomes 90 B4 05, which WeighAhFunction reads as function 05 at o + 1 on the next
  // offset.
  if (ByteAt(buf, o) == 0xB7 && ByteAt(buf, o + 2) == 0x93) {
    const std::uint8_t n = ByteAt(buf, o + 1);
    SetByteAt(buf, o, 0x90);
    SetByteAt(buf, o + 1, 0xB4);
    SetByteAt(buf, o + 2, n);
    w.Up();
  }
  // B9 34 12 91 becomes 90 B8 12 12 12. The byte at o + 2 already holds the high byte, so it is
  // left as is.
  if (ByteAt(buf, o) == 0xB9 && ByteAt(buf, o + 3) == 0x91) {
    const std::uint8_t hi = ByteAt(buf, o + 2);
    SetByteAt(buf, o, 0x90);
    SetByteAt(buf, o + 1, 0xB8);
    SetByteAt(buf, o + 3, hi);
    SetByteAt(buf, o + 4, hi);
    w.Up();
  }
}

// Loads of DX, AX, SI, CX, BX, DI and AL/CL before DOS calls.
void WeighMoves(const At& b, Weights& w) {
  // The operand is little-endian: b(1) is the low byte and b(2) the high byte.
  switch (b(0)) {
    case 0xBA:
      // DX from 0x100 to 0x163.
      if (b(2) == 0x01 && b(1) < 0x64) w.Up();
      if (b(1) == 0x9E && b(2) == 0x00) w.Up();
      // DX below 0x80 lowers the score.
      if (b(2) == 0x00 && b(1) < 0x80) w.Down();
      break;
    case 0xB8:
      if (b(1) == 0x01 && b(2) == 0x43 && b(3) == 0x33) w.Up();
      if (b(2) == 0x3D && b(1) < 3) w.Up();
      // A high byte of 0x4B with a low byte below 3. It marks a companion virus and counts as a
      // call when an interrupt or breakpoint byte follows.
      if (b(2) == 0x4B && b(1) < 3) {
        w.Up();
        w.companion = true;
        if (OneOf(b(3), {0xCC, 0xCD})) ++w.calls;
      }
      if (b(1) == 0x00 && b(2) == 0x42) w.marks |= 2;
      if (b(1) == 0x24 && b(2) == 0xBA) w.Up();
      if (OneOf(b(1), {0x21, 0x24}) && OneOf(b(2), {0x25, 0x35}) && b(3) == 0xCD && b(4) == 0x21) {
        w.Up();
        ++w.calls;
        // Only the low byte 0x21 marks the code as resident; 0x24 only scores.
        if (b(1) == 0x21) w.resident = true;
      }
      break;
    case 0x8D:
      if (b(1) == 0x96 && b(3) == 0x01 && b(2) < 0x64) w.Up();
      if (b(1) == 0x96 && b(2) == 0x9E && b(3) == 0x00) w.Up();
      break;
    case 0xB9:
      if (b(3) == 0xBA && b(6) == 0xB4 && OneOf(b(7), {0x3F, 0x4E}) && b(8) == 0xCD &&
          b(9) == 0x21) {
        w.Up();
      }
      // CX below 0x18 lowers the score.
      if (b(2) == 0x00 && b(1) < 0x18) w.Down();
      break;
    case 0xB0:
      if (b(1) < 3 && b(2) == 0xB4 && OneOf(b(3), {0x3D, 0x43}) && b(4) == 0xCD && b(5) == 0x21) {
        w.Up();
      }
      break;
    case 0xBB:
      if (b(1) == 0x01 && b(2) == 0x00) w.Down();
      break;
    case 0xBF:
      if (b(1) == 0x00 && b(2) == 0x01 && OneOf(b(3), {0xA4, 0xA5})) {
        w.Up();
        w.marks |= 3;
      }
      break;
    case 0xB1:
      // The CL count must be smaller than the window.
      if (b(2) == 0xF3 && b(3) == 0xA4 && b(1) < w.window) {
        w.Up();
        ++w.calls;
        w.resident = true;
      }
      break;
    default:
      break;
  }
}

// mov ah,function before a DOS call.
void WeighAhFunction(const At& b, Weights& w) {
  // Several of the tests below can add for the same offset. For example, B4 3E CD 21 scores at the
  // first test and again at the third, so it adds 2.
  if (b(0) != 0xB4) return;
  const std::uint8_t f = b(1);
  if (OneOf(f, {0x3C, 0x3E, 0x40, 0x4E})) {
    w.Up();
    // A call to an interrupt from kIntNumbers instead of 21h adds one more point and marks the
    // code as resident.
    if (b(2) == 0xCD && std::ranges::find(kIntNumbers, b(3)) != std::end(kIntNumbers)) {
      w.Up();
      ++w.calls;
      w.resident = true;
    }
  }
  if (OneOf(f, {0x42, 0x43, 0x57}) && b(2) == 0xB0 && b(3) < 3 && OneOf(b(4), {0x33, 0xCD}) &&
      OneOf(b(5), {0x21, 0xC9, 0xD2})) {
    w.Up();
  }
  if (OneOf(f, {0x2A, 0x3D, 0x3E, 0x4E}) &&
      ((b(2) == 0xBA && b(3) == 0x9E) || (b(2) == 0xB9 && b(3) == 0x07) ||
       (b(2) == 0xCD && b(3) == 0x21))) {
    w.Up();
  }
  if (OneOf(f, {0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x43}) && b(2) == 0xB0 && b(3) < 3 && b(4) == 0xBA &&
      OneOf(b(7), {0xCC, 0xCD})) {
    w.Up();
  }
  if (OneOf(f, {0x3F, 0x4E, 0x4F}) && b(2) == 0xB9 && b(5) == 0xBA && b(8) == 0xCD &&
      b(9) == 0x21) {
    w.Up();
  }
  if (OneOf(f, {0x3F, 0x4E, 0x4F}) && b(2) == 0xB9 && b(4) == 0x00 && b(5) == 0xCD &&
      b(6) == 0x21) {
    w.Up();
  }
  if (OneOf(f, {0x3F, 0x40, 0x42}) && b(2) == 0xB1 && b(4) == 0x99 && b(5) == 0xCD &&
      b(6) == 0x21) {
    w.Up();
  }
  if (OneOf(f, {0x1A, 0x25, 0x35, 0x3C}) && b(2) == 0xCD && b(3) == 0x21) {
    w.Up();
    // Only functions 25h and 35h mark the code as resident.
    if (f == 0x25 || f == 0x35) w.resident = true;
  }
  if (f == 0x40 && OneOf(b(2), {0x87, 0xB1, 0xEB})) {
    w.Up();
    ++w.calls;
  }
}

// INT 21h and what the code around it does.
void WeighDosCall(const At& b, Weights& w) {
  // Looks up to five bytes back for the function loaded before the call.
  if (b(0) != 0xCD || b(1) != 0x21) return;
  ++w.calls;
  if (b(2) == 0x93) w.Up();
  if (b(2) == 0x8B && b(3) == 0xD8) w.Up();
  // Function 09h before the call lowers the score.
  if (b(-2) == 0xB4 && b(-1) == 0x09) w.Down();
  // Function 5Bh adds 2 and counts twice as a call, together with the increment above.
  if (b(-2) == 0xB4 && b(-1) == 0x5B) {
    w.Up(2);
    ++w.calls;
    w.companion = true;
  }
  if (b(-3) == 0xB8 && b(-1) == 0x57) w.Up();
  if (b(-5) == 0xB4 && b(-4) == 0x1A && b(-3) == 0xBA) w.Up();
  if (b(-3) == 0xBA && OneOf(b(-2), {0x82, 0x9E}) && b(-1) == 0x00) w.Up();
  if (b(-5) == 0xBA && b(-2) == 0xB4 && b(-1) == 0x3B) w.Up();
}

// Hooks, far jumps, breakpoints and the remaining shapes.
void WeighOthers(const At& b, std::int64_t o, Weights& w) {
  if (b(0) == 0x9C && b(1) == 0x2E && b(2) == 0xFF) ++w.calls;
  // Counted only within the first 39 offsets, as is the short jump below.
  if (b(0) == 0xCD && b(1) == 0x27 && o < 39) ++w.calls;
  if (b(0) == 0x33 && OneOf(b(1), {0xC9, 0xD2}) && b(2) == 0x33 && OneOf(b(3), {0xC9, 0xD2}) &&
      b(4) == 0x21 && b(5) == 0x42) {
    w.Up();
  }
  if (b(0) == 0xCC) ++w.int3s;
  // Any 0x33 byte in the window sets bit 1 of marks.
  if (b(0) == 0x33) w.marks |= 1;
  const bool hook = (b(0) == 0x1F && OneOf(b(1), {0x61, 0xCF}) && b(2) == 0xEA) ||
                    (b(0) == 0x3D && b(1) == 0x00 && b(2) == 0x4B && OneOf(b(3), {0x74, 0x75})) ||
                    (b(0) == 0x80 && b(1) == 0xFC && OneOf(b(2), {0x3C, 0x3D, 0x3E, 0x40}) &&
                     OneOf(b(3), {0x74, 0x75}) && b(5) < 0x80);
  if (hook) {
    w.Up();
    ++w.calls;
    w.resident = true;
  }
  if (b(0) == 0xEB && b(1) > 0xE2 && o < 39) w.Up();
}

// Weighs each offset of the window in turn, on the buffer as rewritten so far. True when a
// Burger routine ends the call with `result`.
bool OpcodeScan(ScanBuffer& buf, Weights& w, Text& result) {
  // At each offset the Burger test runs first. Rewrites made at earlier offsets can already have
  // changed these bytes. The rewrite at o comes before the weighers, so they see the rewritten
  // form.
  for (std::int64_t o = 0; o < w.window; ++o) {
    if (BurgerShape(buf, o, result)) return true;
    RewriteShapes(buf, o, w);
    const At b{buf, o};
    WeighMoves(b, w);
    WeighAhFunction(b, w);
    WeighDosCall(b, w);
    WeighOthers(b, o, w);
  }
  return false;
}

// ---- Whole-code shapes ----

struct CodePattern {
  std::string_view pattern;
  // Added to the score when the pattern occurs.
  std::uint8_t score;
  // ORs 3 into marks when the pattern occurs.
  bool marks3;
  bool resident;
};

void WholeCodeShapes(const ScanBuffer& buf, std::uint16_t len, Weights& w) {
  if (BytesAre(buf, 0, {'*', '.', '*', 0}) || BytesAre(buf, 0, {'*', '.', 'C', 'O'}) ||
      BytesAre(buf, 0, {0xB8, 0x21, 0x35, 0xCD})) {
    w.Up(3);
    ++w.calls;
  }
  // These are bit tests, not equality. 0xCF at offset 5 passes, because it has every bit of 0xCD
  // set.
  if ((ByteAt(buf, 5) & 0xCD) == 0xCD && (ByteAt(buf, 6) & 0x21) == 0x21 &&
      (ByteAt(buf, 7) & 0xB4) == 0xB4) {
    w.Up();
    ++w.calls;
  }
  if (BytesAre(buf, 0, {0xB4, 0x4E, 0xB1, 0x20})) w.Up();

  static constexpr CodePattern kInWindow[] = {
      {"b43dcd2193", 2, false, false},       {"b92000b44ecd21", 2, false, false},
      {"b42fcd21", 1, false, false},         {"b740ba000193", 2, true, false},
      {"b440cd21b43ecd21", 2, false, false}, {"bb0001ffe3", 2, true, false},
      {"b43ecd21b44fcd21", 2, false, false}, {"b82435cd21", 1, false, false},
      {"b43ecd21b44ccd21", 2, false, false}, {"b82425cd21", 2, false, false},
      {"b8023dcd21", 1, false, false},       {"e80100c3bb", 2, false, false},
      {"b8023dba9e00cd21", 2, false, false}, {"ba0001b440", 1, true, false},
      {"b8000150c3", 2, false, false},       {"ba0001cd21b43ecd21", 2, true, false},
      {"b43cf8cd21", 1, false, false},       {"803de874", 1, false, true},
  };
  // Every pattern is tried, and the scores of all found patterns add up.
  for (const CodePattern& p : kInWindow) {
    if (!Occurs(buf, p.pattern, w.window)) continue;
    w.Up(p.score);
    if (p.marks3) w.marks |= 3;
    if (p.resident) w.resident = true;
  }

  // This search and the ones below cover all len bytes, not only the window.
  if (AnyOccurs(
          buf,
          {"b43fb90300", "8bd8b440ba0001", "b8015733c933d2cd21", "e800005d81ed", "e800005e83ee"},
          len)) {
    w.Up();
    w.marks |= 3;
  }
  if (AnyOccurs(
          buf,
          {"66c705636f6d20cd21", "b45bb90001cd2172", "b8003dba030133c9cd21", "2a2e652a00636f00"},
          len)) {
    w.Up(3);
    w.marks |= 3;
    w.companion = true;
  }
  if (Occurs(buf, "b80001ffe0", len)) w.Up(2);
}

// ---- The decision ----

// Open, read, write and close in the order an overwriting virus calls them.
bool OpenReadWriteClose(const ScanBuffer& buf, const Weights& w) {
  std::uint16_t open = 0, read = 0, unused = 0;
  // The open is searched 20 bytes beyond the window, and behindOpen is the 0-based offset just
  // behind it.
  if (!Occurs(buf, 0, "b8023d", w.window + 20, open)) return false;
  const std::int64_t behindOpen = open - 1;
  if (!Occurs(buf, behindOpen, "b43f", 64, read)) return false;
  // The write is searched only from behind the read, so it must follow the read.
  if (!Occurs(buf, behindOpen + read, "b440", 64, unused)) return false;
  // The close is searched from behind the open, so it may lie before or after the read and the
  // write.
  return Occurs(buf, behindOpen, "b43e", 64, unused);
}

bool IsNamed(const ScanBuffer& buf, const Weights& w) {
  // For example, a score of 3 with marks 3 and 3 calls is weighty and is named at once. A score of
  // 5 with 2 calls and no breakpoints falls through to the call-order test.
  if (w.score < 2 || w.calls < 2 || (w.marks == 1 && w.calls > 8)) return false;
  const bool weighty = w.score > 4 || ((w.score == 3 || w.score == 4) && w.marks == 3);
  if (weighty && (w.calls > 2 || w.int3s > 4)) return true;
  return OpenReadWriteClose(buf, w);
}

// ---- The name ----

void CutName(Text& name) { name.truncate(kMaxTinyName); }

Text FamilyName(const ScanBuffer& buf, const Weights& w, bool reportGeneric) {
  // Resident overrides this choice, and companion overrides both.
  Text name = w.marks == 3 ? "Tiny" : "Trivial";
  if (w.resident) name = "Mini:SillyR{Gen}";
  if (w.companion) name = "Mini:Companion";

  // The first mov cl or mov cx from offset 3 on; its operand is the virus size.
  const std::int64_t last = std::max<std::int64_t>(3, w.window);
  std::int64_t at = 3;
  std::int32_t sizeOperand = 0;
  // With no load found, the loop ends at last + 1, which is then clamped back to last.
  for (; at <= last; ++at) {
    if (ByteAt(buf, at) == 0xB1) {
      sizeOperand = ByteAt(buf, at + 1);
      break;
    }
    if (ByteAt(buf, at) == 0xB9) {
      sizeOperand = WordAt(buf, at + 1);
      break;
    }
  }
  if (at > last) at = last;
  // The fingerprint starts 16 bytes before the mov, or before the last offset when there was none.
  const std::uint16_t familyHash = CodeHash16(buf, at - 16);

  // A listed fingerprint replaces the base name entirely, and reportGeneric is then ignored.
  if (const PairRow* row = FindPair(kFamilies, familyHash, 0); row != nullptr) {
    name = row->text;
  } else if (reportGeneric) {
    name += "_ZKRMini-" + HexStr(familyHash, 4);
  }
  // The name is cut before the size is appended and again after.
  CutName(name);
  // A CX operand can reach 65535, so only 25 to 999 is shown. For example, B9 2A 01 gives 298.
  if (sizeOperand >= 25 && sizeOperand <= 999) {
    name += "(" + FmtThousandsTrim(sizeOperand) + ")";
    CutName(name);
  }
  // The prefix is added after the cut, so the result can exceed kMaxTinyName by four characters.
  return "DOS." + name;
}

}  // namespace

void TinyVirusHeuristic(Text& result, ScanBuffer& buf, bool reportGeneric, std::uint16_t len) {
  // Cleared first, so every return without a verdict leaves the result empty.
  result.clear();
  Weights w;
  w.window = std::min(len, kTinyScanWindow);
  if (FixedStartShape(buf, w.window, result)) return;
  if (!InfectionGate(buf, len, w, result)) return;
  if (OpcodeScan(buf, w, result)) return;
  // Runs on the buffer as OpcodeScan rewrote it, and so does FamilyName.
  WholeCodeShapes(buf, len, w);
  if (IsNamed(buf, w)) result = FamilyName(buf, w, reportGeneric);
}
