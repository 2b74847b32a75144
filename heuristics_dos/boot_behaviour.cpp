#include "heuristics_dos/boot_behaviour.h"

#include <array>
#include <exception>
#include <string_view>
#include <vector>

#include "core/constant.h"
#include "core/exception.h"
#include "core/limits.h"
#include "core/pattern_groups.h"
#include "core/pattern_search.h"
#include "platform/console.h"

namespace {

// A result needs at least this sum of weights.
constexpr std::uint16_t kMinWeight = 3;

// ---------------------------------------------------------------------------------------------
// The tests as data.

// A code pattern: its hexadecimal text and its first byte, which the search matches in place of
// pair 1. Built from the text at compile time, so a malformed pattern does not compile.
struct Pat {
  std::string_view hex;
  std::uint8_t first = 0;

  constexpr Pat() = default;
  consteval Pat(const char* text) : hex(text) {  // NOLINT: implicit, so the table reads as text
    if (hex.size() < 4 || hex.size() % 2 != 0) throw "pattern: needs whole pairs, at least two";
    for (const char c : hex) {
      if (HexDigitValue(c) < 0) throw "pattern: not hexadecimal";
    }
    first = static_cast<std::uint8_t>(HexDigitValue(hex[0]) * 16 + HexDigitValue(hex[1]));
  }
  constexpr bool empty() const { return hex.empty(); }
};

// A pattern that must follow the first-level match, searched in a window of `window` bytes.
struct Second {
  Pat pat;
  std::uint16_t window = 0;
};

// What a succeeding test writes, step by step.
enum class Write : std::uint8_t {
  kNone,
  kFlag,       // AddBootFlag: tag "[" hash of the 8 bytes at Pos1 + 1 "]"
  kBefore,     // AddBootFlagBefore: tag "(" hash of the 8 bytes at Pos1 - 3 ")"
  kWords,      // AddBootFlagWords: tag "[" two 4-byte hashes at Pos1 + 1 and Pos1 + 3 "]"
  kFollow,     // AddFollowHash: "{" hash of the 8 bytes at Pos1 + Pos2 + 1 "}"
  kLodswScan,  // the memory-word scan behind a dec word [si]
  kDosOrBoot,  // tag for a DOS program when a DOS version call comes first, else for boot code
};

struct Step {
  Write kind = Write::kNone;
  std::string_view tag;
  std::uint16_t weight = 0;
  std::string_view elseTag;  // kDosOrBoot: the boot-code tag
  std::uint16_t elseWeight = 0;
};

constexpr Step Flag(std::string_view tag, std::uint16_t weight) {
  return {Write::kFlag, tag, weight, {}, 0};
}
constexpr Step Before(std::string_view tag, std::uint16_t weight) {
  return {Write::kBefore, tag, weight, {}, 0};
}
constexpr Step Words(std::string_view tag, std::uint16_t weight) {
  return {Write::kWords, tag, weight, {}, 0};
}
constexpr Step kF{Write::kFollow, {}, 0, {}, 0};
constexpr Step LodswScan(std::string_view tag, std::uint16_t weight) {
  return {Write::kLodswScan, tag, weight, {}, 0};
}
constexpr Step DosOrBoot(std::string_view dosTag, std::uint16_t dosWeight, std::string_view bootTag,
                         std::uint16_t bootWeight) {
  return {Write::kDosOrBoot, dosTag, dosWeight, bootTag, bootWeight};
}

// Where the first-level patterns are searched: the window W from the block's start, or only the
// first 32 bytes of code that begins mov si, imm16; ?; mov cx, imm16 (Pos1 is then set to 1).
enum class Scope : std::uint8_t { kWindow, kMovSiMovCxHead };

constexpr std::uint16_t kHeadWindow = 32;

// One test: its writers in order, its first-level patterns (the first found wins) and, where it
// has them, its second-level patterns (the first found wins).
struct BootTest {
  Step steps[3];
  Pat first[6];
  Second second[4] = {};
  Scope scope = Scope::kWindow;
};

// The tests in their fixed order; the order, the tags and the hash positions make up the key that
// the signature-name file stores. The instruction of each pattern is given beside it.
constexpr BootTest kBootTests[] = {
    // 1 Ma1: sub word [0413h], imm8 | mov ax, [0413h] | mov bx, 0413h |
    //   mov di, 0413h; sub word [di], imm8 | mov bx, 0040h; mov ds, bx; sub word [0013h], imm8 |
    //   dec byte [0413h] -- then int 12h | shl ax, cl | mov [0413h], ax
    {{Flag("Ma1", 2), kF, Before("m", 0)},
     {"832e1304", "a11304", "bb1304", "bf1304832d", "bb40008edb832e1300", "fe0e1304"},
     {{"cd12", 48}, {"d3e0", 32}, {"a31304", 48}}},
    // 2 Ma2: mov di, 0413h; mov ax, [di] -- then mov [di], ax
    {{Flag("Ma2", 1), kF}, {"bf13048b05"}, {{"8905", 20}}},
    // 3 Ma3: mov bx, 0413h; mov ax, [bx] -- then mov [bx], ax
    {{Flag("Ma3", 1), kF}, {"bb13048b07"}, {{"8907", 16}}},
    // 4 Ma4: mov ax, 4A01h; int 2Fh
    {{Flag("Ma4", 2)}, {"b8014acd2f"}},
    // 5 Ma5: mov bx, [0413h] -- then mov [0413h], bx
    {{Flag("Ma5", 1), kF}, {"8b1e1304"}, {{"891e1304", 16}}},
    // 6 Ma6: mov ax, es:[0013h] -- then mov es:[0013h], ax
    {{Flag("Ma6", 1), kF}, {"26a11300"}, {{"26a31300", 64}}},
    // 7 Ma7: mov di, [0413h] -- then mov [0413h], di
    {{Flag("Ma7", 1), kF}, {"8b3e1304"}, {{"893e1304", 64}}},
    // 8 Ma8: mov bx, 0013h; add bx, 0400h; sub word [bx], imm8
    {{Flag("Ma8", 2)}, {"bb130081c30004832f"}},
    // 9 Ma9: sub si, FBEDh; dec word [si]
    {{Flag("Ma9", 2)}, {"81eeedfbff0c"}},
    // 10 Ma10: sub word [0413h], imm8
    {{Flag("Ma10", 1)}, {"832e1304"}},
    // 11 Ma11a: mov dx, [0413h]
    {{Flag("Ma11a", 1)}, {"8b161304"}},
    // 12 Ma11b: mov [0413h], dx
    {{Flag("Ma11b", 1)}, {"89161304"}},
    // 13 JBX: mov bx, [bp+0000h]; jmp bx
    {{Before("JBX", 0)}, {"8b9e0000ffe3"}},
    // 14 JFr: jmp far 07C0h:0000h
    {{Before("JFr", 0)}, {"ea0000c007"}},
    // 15 CFr: pushf; call far cs:[disp16]
    {{Words("CFr", 0)}, {"9c2eff1e"}},
    // 16 S13a: mov di, 004Ch; mov ax, [di] -- then mov ax, [di+2]
    {{Flag("S13a", 2), kF}, {"bf4c008b05"}, {{"8b4502", 16}}},
    // 17 S13d: mov di, 004Ch; mov cx, [di] -- then mov bx, [di+2]
    {{Flag("S13d", 2), kF}, {"bf4c008b0d"}, {{"8b5d02", 16}}},
    // 18 S13b: mov [003Ch], ax; mov [003Eh], es | mov ax, [si+4Ch]; mov bx, [si+4Eh] |
    //   mov ax, [004Ch]; mov bx, [004Eh] | mov [004Ch], bx; mov [004Eh], ds |
    //   mov [004Ch], bx; mov [004Eh], es
    {{Flag("S13b", 2)},
     {"a33c008c063e00", "8b444c8b5c4e", "a14c008b1e4e00", "891e4c008c1e4e00", "891e4c008c064e00"}},
    // 19 S13c: mov cx, [004Ch] -- then mov cx, [004Eh]
    {{Flag("S13c", 2), kF}, {"8b0e4c00"}, {{"8b0e4e00", 16}}},
    // 20 Lo1: mov dx, 0080h -- then int 13h
    {{Flag("Lo1", 1), kF}, {"ba8000"}, {{"cd13", 32}}},
    // 21 L13a: mov ax, [004Ch] -- then mov ax, [004Eh]
    {{Flag("L13a", 1), kF}, {"a14c00"}, {{"a14e00", 32}}},
    // 22 L13b: mov eax, [004Ch]
    {{Flag("L13b", 1)}, {"66a14c00"}},
    // 23 L13c: les ax, [004Ch] | lds ax, [004Ch]
    {{Flag("L13c", 1)}, {"c4064c00", "c5064c00"}},
    // 24 L13d: mov si, 004Ch; movsw; movsw
    {{Flag("L13d", 1)}, {"be4c00a5a5"}},
    // 25 Me1: mov cl, 6; shl ax, cl | mov bl, 6; xchg bl, cl; shl ax, cl |
    //   mov cl, 6; mov ax, bx; shl ax, cl | mov cx, 0206h; shl ax, cl -- then mov es, ax
    {{Flag("Me1", 1), kF},
     {"b106d3e0", "b30686d9d3e0", "b1068bc3d3e0", "b90602d3e0"},
     {{"8ec0", 32}}},
    // 26 Me2: shl ax, 6 | mov cl, 6; shl di, cl; mov es, di | sub [si+8813h], cx;
    //   mov ax, [si+8813h]. No second level of its own: the follow hash takes the Pos2 that the
    //   latest second-level search of an earlier test left (0 when none ran or it failed).
    {{Flag("Me2", 1), kF}, {"c1e006", "b106d3e78ec7", "298c13888b841388"}},
    // 27 Me3: int 12h -- then mov bx, 0040h; mul bx | shl ax, 6 | mov [0413h], ax |
    //   dec ax; mov [0413h], ax
    {{Flag("Me3", 2), kF},
     {"cd12"},
     {{"bb4000f7e3", 32}, {"c1e006", 32}, {"a31304", 32}, {"48a31304", 32}}},
    // 28 Me4: mov si, 0413h -- then dec word [si]; then lodsw or jmp short right behind it
    {{Flag("Me4", 1), kF, LodswScan("Lodsw", 2)}, {"be1304"}, {{"ff0c", 32}}},
    // 29 Me5: mov si, 0413h; mov ax, [si]
    {{Flag("Me5", 1)}, {"be13048b04"}},
    // 30 St1: mov sp, 7C00h
    {{Flag("St1", 1)}, {"bc007c"}},
    // 31 Re1: mov si, 7C00h
    {{Flag("Re1", 1)}, {"be007c"}},
    // 32 Re2: call to the next instruction
    {{Flag("Re2", 1)}, {"e80000"}},
    // 33 AD1: xor ax, ax; push ax; popf | pushf; pop ax; or ah, 01h; push ax; popf
    {{Flag("AD1", 1)}, {"33c0509d", "9c5880cc01509d"}},
    // 34 AD2: pushf; pop ax; and ah, FEh; push ax; popf
    {{Flag("AD2", 1)}, {"9c5880e4fe509d"}},
    // 35 AD3: mov ax, es:[0004h] -- then mov ax, es:[0006h]
    {{Flag("AD3", 1), kF}, {"26a10400"}, {{"26a10600", 16}}},
    // 36 Do1: cmp ax, 4B00h
    {{Flag("Do1", 1)}, {"3d004b"}},
    // 37 De1: xor [si], ah; inc si; loop back
    {{Before("De1", 1)}, {"302446e2fb"}},
    // 38 De2: mov al, [bx]; xor al, imm8 -- then mov [bx], al; inc bx
    {{Before("De2", 2), kF}, {"8a0734"}, {{"880743", 16}}},
    // 39 De3: xor [si], bl; inc si; loop back | xor es:[bx], al; inc bx; loop back |
    //   ror byte [bp+00h], cl; inc bp; loop back | xor cs:[si], di; add di, si; inc si; cmp si
    {{Before("De3", 2)}, {"301c46e2fb", "26300743e2fa", "d24e0045e2fa", "2e313c03fe4681fe"}},
    // 40 De4: xor cs:[si], al; inc si; inc ax; loop back; ret
    {{Words("De4", 2)}, {"2e30044640e2f9c3"}},
    // 41 De5: not word [bx]; inc bx; inc bx; loop back
    {{Before("De5", 2)}, {"f7174343e2fa"}},
    // 42 Dos1 / BS1: cmp ah, 02h | cmp dl, 80h | cmp dh, 00h | cmp cx, 0001h
    {{DosOrBoot("Dos1", 0, "BS1", 1)}, {"80fc02", "80fa80", "80fe00", "83f901"}},
    // 43 Dos2 / BS2: cmp ah, 03h
    {{DosOrBoot("Dos2", 0, "BS2", 1)}, {"80fc03"}},
    // 44 BS3: cmp ax, 0201h
    {{Flag("BS3", 1)}, {"3d0102"}},
    // 45 Ti1: mov ah, 04h; int 1Ah | mov ah, 04h; xor cl, cl; int 1Ah
    {{Flag("Ti1", 1)}, {"b404cd1a", "b40432c9cd1a"}},
    // 46 Kuarahy: inc si; inc si; loop back, in the head of code that begins mov si; mov cx
    {{Flag("Kuarahy", 3)}, {"4646e2f7"}, {}, Scope::kMovSiMovCxHead},
};
static_assert(std::size(kBootTests) == 46);

// The DOS version call that marks a compare of tests 42 and 43 as DOS program code.
constexpr Pat kDosVersionCall = "b430cd21";  // mov ah, 30h; int 21h

// ---------------------------------------------------------------------------------------------
// The first-level patterns of the tests that search the window W from the block's start, in test
// order: every one's first match is found before the tests run, in one walk of the block's
// position index per first byte, as each test would find it with its own search.

constexpr std::size_t kTestCount = std::size(kBootTests);
constexpr std::size_t kMaxFirstLevel = 80;

struct FirstLevelPatterns {
  std::size_t count = 0;
  // Test t's patterns are begin[t] .. begin[t + 1] - 1; none for a test of another scope.
  std::array<std::size_t, kTestCount + 1> begin{};
  std::array<Pat, kMaxFirstLevel> pat{};
  PatternGroups<kMaxFirstLevel> groups;
};

constexpr FirstLevelPatterns kFirstLevel = [] {
  FirstLevelPatterns r;
  std::array<GroupedPattern, kMaxFirstLevel> bytes{};
  for (std::size_t t = 0; t < kTestCount; ++t) {
    r.begin[t] = r.count;
    if (kBootTests[t].scope != Scope::kWindow) continue;
    for (const Pat& p : kBootTests[t].first) {
      if (p.empty()) break;
      if (r.count == kMaxFirstLevel) throw "too many";
      r.pat[r.count] = p;
      bytes[r.count] = ParseGroupedPattern(p.hex);
      ++r.count;
    }
  }
  r.begin[kTestCount] = r.count;
  r.groups = GroupByFirstByte(bytes, r.count);
  return r;
}();
static_assert(kFirstLevel.groups.AllHaveTwoBytes(),
              "every first-level pattern is two to sixteen hexadecimal pairs");

using FirstLevelPositions = std::array<std::uint16_t, kMaxFirstLevel>;

// What FCFraq gives for each first-level pattern in the window of `window` bytes from offset 0.
void FindFirstLevelMatches(const ScanBuffer& buf, std::uint16_t window, FirstLevelPositions& pos) {
  // A window of n bytes lets a match start at 0-based offsets 0 to n - 2.
  const std::int64_t last = std::int64_t{window} - 2;
  FindFirstMatches(buf, kFirstLevel.groups, last, [last](std::size_t) { return last; }, pos);
}

// ---------------------------------------------------------------------------------------------
// One call's working state. Positions are 1-based, as the search reports them; the byte at
// 1-based position p + 1 lies at 0-based block offset p, so a hash "from Pos1 + 1" starts at
// offset Pos1, one byte behind the byte that directly follows the match.

struct Run {
  const ScanBuffer& buf;  // searched through its position index
  int window;             // W, the first-level window from the block's start
  std::string tags;
  std::uint16_t weight = 0;
  std::uint16_t pos1 = 0;  // behind the latest first-level match (1-based), 0 after a miss
  std::uint16_t pos2 = 0;  // the same for the latest second-level search, in its window
  FirstLevelPositions firstLevel{};  // each first-level pattern's match in the window W
};

// One entry, gathered on the stack and appended to the tags in one step: a failure while the
// tags grow leaves them holding whole entries only.
class Entry {
 public:
  void Add(std::string_view s) {
    for (const char c : s) {
      if (size_ < chars_.size()) chars_[size_++] = c;
    }
  }
  void AddHash(std::uint16_t value) { Add(HexStr(value, 4)); }
  std::string_view View() const { return {chars_.data(), size_}; }

 private:
  std::array<char, 24> chars_{};
  std::size_t size_ = 0;
};

void Append(Run& r, const Entry& e, std::uint16_t weight) {
  r.tags.append(e.View());
  r.weight = static_cast<std::uint16_t>(r.weight + weight);
}

void AddFlagHashedAt(Run& r, std::string_view tag, std::uint16_t weight, std::int64_t at0) {
  Entry e;
  e.Add(tag);
  e.Add("[");
  e.AddHash(CodeHash8(r.buf, at0));
  e.Add("]");
  Append(r, e, weight);
}

// Tag + "[" + CodeHash8 of positions Pos1 + 1 .. Pos1 + 8 + "]".
void AddBootFlag(Run& r, std::string_view tag, std::uint16_t weight) {
  AddFlagHashedAt(r, tag, weight, r.pos1);
}

// Tag + "(" + CodeHash8 of positions Pos1 - 3 .. Pos1 + 4 + ")".
void AddBootFlagBefore(Run& r, std::string_view tag, std::uint16_t weight) {
  Entry e;
  e.Add(tag);
  e.Add("(");
  e.AddHash(CodeHash8(r.buf, static_cast<std::int64_t>(r.pos1) - 4));
  e.Add(")");
  Append(r, e, weight);
}

// Tag + "[" + CodeHash4 of Pos1 + 1 .. Pos1 + 4 + CodeHash4 of Pos1 + 3 .. Pos1 + 6 + "]".
void AddBootFlagWords(Run& r, std::string_view tag, std::uint16_t weight) {
  Entry e;
  e.Add(tag);
  e.Add("[");
  e.AddHash(CodeHash4(r.buf, r.pos1));
  e.AddHash(CodeHash4(r.buf, r.pos1 + 2));
  e.Add("]");
  Append(r, e, weight);
}

// "{" + CodeHash8 of Pos1 + Pos2 + 1 .. Pos1 + Pos2 + 8 + "}", whatever search left Pos2.
void AddFollowHash(Run& r) {
  Entry e;
  e.Add("{");
  e.AddHash(CodeHash8(r.buf, static_cast<std::int64_t>(r.pos1) + r.pos2));
  e.Add("}");
  Append(r, e, 0);
}

// The five bytes from Q = Pos1 + Pos2 on, the first behind dec word [si]: each lodsw (ADh) or
// jmp short (EBh) among them adds tag + its distance k from Q, all hashed over Q .. Q + 7.
void ScanMemoryWords(Run& r, std::string_view tag, std::uint16_t weight) {
  const std::int64_t q0 = static_cast<std::int64_t>(r.pos1) + r.pos2 - 1;  // Q, 0-based
  for (std::uint32_t k = 0; k <= 4; ++k) {
    const std::uint8_t b = ByteAt(r.buf, q0 + k);
    if (b != 0xAD && b != 0xEB) continue;
    Entry e;
    e.Add(tag);
    e.Add(HexStr(k, 1));
    e.Add("[");
    e.AddHash(CodeHash8(r.buf, q0));
    e.Add("]");
    Append(r, e, weight);
  }
}

// A DOS version call anywhere before the compare (window Pos1 from the block's start) marks DOS
// program code; without one the compare counts for boot code, hashed over the block's first 8
// bytes as the failed search leaves Pos1 = 0.
void TagDosOrBoot(Run& r, const Step& s) {
  const std::uint16_t window = r.pos1;
  if (FCFraq(r.buf, 0, kDosVersionCall.hex, kDosVersionCall.first, window, r.pos1)) {
    AddBootFlag(r, s.tag, s.weight);
  } else {
    AddBootFlag(r, s.elseTag, s.elseWeight);
  }
}

// ---------------------------------------------------------------------------------------------
// One test.

bool FindFirstLevel(Run& r, const BootTest& t) {
  if (t.scope == Scope::kMovSiMovCxHead) {
    if (ByteAt(r.buf, 0) != 0xBE || ByteAt(r.buf, 3) != 0xB9) return false;
    if (!FCFraq(r.buf, 0, t.first[0].hex, t.first[0].first, kHeadWindow, r.pos1)) return false;
    r.pos1 = 1;
    return true;
  }
  if (r.window <= 0) return false;
  // The first pattern found wins; after a miss of all of them Pos1 is 0, as a failed search
  // leaves it.
  const auto test = static_cast<std::size_t>(&t - kBootTests);
  for (std::size_t i = kFirstLevel.begin[test]; i < kFirstLevel.begin[test + 1]; ++i) {
    r.pos1 = r.firstLevel[i];
    if (r.pos1 != 0) return true;
  }
  return false;
}

// The second-level window starts at position Pos1 + 1 (0-based offset Pos1): the byte directly
// behind the first-level match is not searched.
bool FindSecondLevel(Run& r, const BootTest& t) {
  if (t.second[0].pat.empty()) return true;
  for (const Second& s : t.second) {
    if (s.pat.empty()) break;
    if (FCFraq(r.buf, r.pos1, s.pat.hex, s.pat.first, s.window, r.pos2)) return true;
  }
  return false;
}

void Apply(Run& r, const Step& s) {
  switch (s.kind) {
    case Write::kNone:
      break;
    case Write::kFlag:
      AddBootFlag(r, s.tag, s.weight);
      break;
    case Write::kBefore:
      AddBootFlagBefore(r, s.tag, s.weight);
      break;
    case Write::kWords:
      AddBootFlagWords(r, s.tag, s.weight);
      break;
    case Write::kFollow:
      AddFollowHash(r);
      break;
    case Write::kLodswScan:
      ScanMemoryWords(r, s.tag, s.weight);
      break;
    case Write::kDosOrBoot:
      TagDosOrBoot(r, s);
      break;
  }
}

void RunTest(Run& r, const BootTest& t) {
  if (!FindFirstLevel(r, t) || !FindSecondLevel(r, t)) return;
  for (const Step& s : t.steps) Apply(r, s);
}

void ReportFailure(const Run& r, const std::exception& e) {
  ConsoleWriteLine();
  ConsoleWriteLine("[!] >>>>>> FATAL:  " + FailureKindName(e) +
                   " error raised, with message: " + e.what());
  ConsoleWriteLine("[!] @ZKR_BootVir6: Found: \"" + r.tags + "\"  " + std::to_string(r.pos1) + "/" +
                   std::to_string(r.pos2) + "/" + std::to_string(r.window));
}

}  // namespace

std::vector<std::string_view> BootFirstLevelPatterns() {
  std::vector<std::string_view> r;
  for (std::size_t i = 0; i < kFirstLevel.count; ++i) r.push_back(kFirstLevel.pat[i].hex);
  return r;
}

std::vector<std::uint16_t> BootFirstLevelPositions(const ScanBuffer& buf, std::uint16_t len) {
  FirstLevelPositions pos{};
  FindFirstLevelMatches(buf, static_cast<std::uint16_t>(len - kBootBehaviourWindowBack), pos);
  return {pos.begin(), pos.begin() + static_cast<std::ptrdiff_t>(kFirstLevel.count)};
}

void ZKR_BootVir6(std::string& result, const ScanBuffer& buf, std::uint16_t len) {
  result.clear();
  if (len < kBootBehaviourMinLength) return;
  // Signed, so that no length can turn the window into a 64K one.
  Run r{buf, static_cast<int>(len) - kBootBehaviourWindowBack, {}};
  if (r.window > 0) FindFirstLevelMatches(buf, static_cast<std::uint16_t>(r.window), r.firstLevel);
  try {
    for (const BootTest& t : kBootTests) RunTest(r, t);
  } catch (const std::exception& e) {
    ReportFailure(r, e);
    result = r.tags;
    return;
  }
  if (r.weight >= kMinWeight) result.append("Type_Boot6.").append(r.tags);
}
