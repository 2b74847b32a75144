#include "heuristics_script/script_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>

#include "core/constant.h"
#include "heuristics_script/byte_runs.h"

namespace {

// Offsets where the text starts behind a leading signature.
constexpr std::uint64_t kOle2TextOffset = 3168;
constexpr std::uint64_t kTypeLibTextOffset = 1016;
constexpr std::uint64_t kEncodedTextOffset = 12;

constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;
// Value that a line's first byte leaves when nothing is left to read: "r".
constexpr std::uint8_t kLineStartValue = 0x72;
// Decoded value that marks an escape: the next byte names the character.
constexpr std::uint8_t kEscapeMark = 0xFF;

// Row of ScriptEncoderTable for each position 0..63 of the encoded text.
constexpr std::array<std::uint8_t, 64> ScriptEncoderPick = {
    0, 2, 1, 0, 2, 1, 2, 1, 1, 2, 1, 2, 0, 1, 2, 1, 0, 1, 2, 1, 0, 0, 2, 1, 1, 2, 0, 1, 2, 1, 1, 2,
    0, 0, 1, 2, 1, 2, 1, 0, 1, 0, 0, 2, 1, 0, 1, 2, 0, 1, 2, 1, 0, 0, 2, 1, 1, 0, 0, 2, 1, 0, 1, 2};

// Decoded values of the encoded bytes 0x20..0x7F, one row per pick.
constexpr std::array<std::array<std::uint8_t, 96>, 3> kEncoderRows = {{
    {0x2E, 0x47, 0x7A, 0x56, 0x42, 0x6A, 0x2F, 0x26, 0x49, 0x41, 0x34, 0x32, 0x5B, 0x76,
     0x72, 0x43, 0x38, 0x39, 0x70, 0x45, 0x68, 0x71, 0x4F, 0x09, 0x62, 0x44, 0x23, 0x75,
     0x3C, 0x7E, 0x3E, 0x5E, 0xFF, 0x77, 0x4A, 0x61, 0x5D, 0x22, 0x4B, 0x6F, 0x4E, 0x3B,
     0x4C, 0x50, 0x67, 0x2A, 0x7D, 0x74, 0x54, 0x2B, 0x2D, 0x2C, 0x30, 0x6E, 0x6B, 0x66,
     0x35, 0x25, 0x21, 0x64, 0x4D, 0x52, 0x63, 0x3F, 0x7B, 0x78, 0x29, 0x28, 0x73, 0x59,
     0x33, 0x7F, 0x6D, 0x55, 0x53, 0x7C, 0x3A, 0x5F, 0x65, 0x46, 0x58, 0x31, 0x69, 0x6C,
     0x5A, 0x48, 0x27, 0x5C, 0x3D, 0x24, 0x79, 0x37, 0x60, 0x51, 0x20, 0x36},
    {0x32, 0x30, 0x21, 0x29, 0x5B, 0x38, 0x33, 0x3D, 0x58, 0x3A, 0x35, 0x65, 0x39, 0x5C,
     0x56, 0x73, 0x66, 0x4E, 0x45, 0x6B, 0x62, 0x59, 0x78, 0x5E, 0x7D, 0x4A, 0x6D, 0x71,
     0x3C, 0x60, 0x3E, 0x53, 0xFF, 0x42, 0x27, 0x48, 0x72, 0x75, 0x31, 0x37, 0x4D, 0x52,
     0x22, 0x54, 0x6A, 0x47, 0x64, 0x2D, 0x20, 0x7F, 0x2E, 0x4C, 0x5D, 0x7E, 0x6C, 0x6F,
     0x79, 0x74, 0x43, 0x26, 0x76, 0x25, 0x24, 0x2B, 0x28, 0x23, 0x41, 0x34, 0x09, 0x2A,
     0x44, 0x3F, 0x77, 0x3B, 0x55, 0x69, 0x61, 0x63, 0x50, 0x67, 0x51, 0x49, 0x4F, 0x46,
     0x68, 0x7C, 0x36, 0x70, 0x6E, 0x7A, 0x2F, 0x5F, 0x4B, 0x5A, 0x2C, 0x57},
    {0x2D, 0x75, 0x52, 0x60, 0x71, 0x5E, 0x49, 0x5C, 0x62, 0x7D, 0x29, 0x36, 0x20, 0x7C,
     0x7A, 0x7F, 0x6B, 0x63, 0x33, 0x2B, 0x68, 0x51, 0x66, 0x76, 0x31, 0x64, 0x54, 0x43,
     0x3C, 0x3A, 0x3E, 0x7E, 0xFF, 0x45, 0x2C, 0x2A, 0x74, 0x27, 0x37, 0x44, 0x79, 0x59,
     0x2F, 0x6F, 0x26, 0x72, 0x6A, 0x39, 0x7B, 0x3F, 0x38, 0x77, 0x67, 0x53, 0x47, 0x34,
     0x78, 0x5D, 0x30, 0x23, 0x5A, 0x5B, 0x6C, 0x48, 0x55, 0x70, 0x69, 0x2E, 0x4C, 0x21,
     0x24, 0x4E, 0x50, 0x09, 0x56, 0x73, 0x35, 0x61, 0x4B, 0x58, 0x3B, 0x57, 0x22, 0x6D,
     0x4D, 0x25, 0x28, 0x46, 0x4A, 0x32, 0x41, 0x3D, 0x5F, 0x4F, 0x42, 0x65},
}};

// The decoded value of each encoded byte 0x00..0x7F in rows 0, 1 and 2: below 0x20 the byte
// itself, but for TAB (and CR in row 2).
constexpr std::array<std::array<std::uint8_t, 128>, 3> MakeScriptEncoderTable() {
  constexpr std::array<std::uint8_t, 3> kTab = {0x57, 0x7B, 0x6E};
  std::array<std::array<std::uint8_t, 128>, 3> table{};
  for (std::size_t row = 0; row < 3; ++row) {
    for (std::size_t b = 0; b < 0x20; ++b) table[row][b] = static_cast<std::uint8_t>(b);
    table[row][0x09] = kTab[row];
    for (std::size_t b = 0x20; b < 0x80; ++b) table[row][b] = kEncoderRows[row][b - 0x20];
  }
  table[2][0x0D] = 0x06;
  return table;
}
constexpr auto ScriptEncoderTable = MakeScriptEncoderTable();
static_assert(ScriptEncoderTable[0][0x40] == kEscapeMark && ScriptEncoderTable[1][0x40] == 0xFF &&
              ScriptEncoderTable[2][0x40] == 0xFF);

// The character an escape pair stands for, by its second byte.
std::uint8_t Unescape(std::uint8_t b) {
  switch (b) {
    case '!':
      return '<';
    case '#':
      return kCR;
    case '$':
      return '@';
    case '&':
      return kLF;
    case '*':
      return '>';
    default:
      return b;
  }
}

// UpCaseChar of every byte, looked up once per byte read.
const std::array<std::uint8_t, 256>& UpperOf() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      t[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(UpCaseChar(static_cast<char>(b)));
    }
    return t;
  }();
  return table;
}

bool Kept(std::uint8_t c) { return c >= 0x21 && c <= 0x80; }

// The bits set in a block's mask.
inline std::size_t CountBits(std::uint32_t bits) {
  return static_cast<std::size_t>(std::popcount(bits));
}

// The bytes of `block` whose bits are set in `kept`, written one after the other from `out`
// on; the sixteen places from `out` on may all be written.
#if defined(__GNUC__) && !defined(__clang__)
// Compaction of a block: for each pattern of eight kept bits, the places of the kept bytes,
// first to last.
constexpr std::array<std::array<std::uint8_t, 8>, 256> MakeKeptPlaces() {
  std::array<std::array<std::uint8_t, 8>, 256> places{};
  for (std::size_t bits = 0; bits < 256; ++bits) {
    std::size_t n = 0;
    for (std::uint8_t j = 0; j < 8; ++j) {
      if ((bits >> j & 1) != 0) places[bits][n++] = j;
    }
  }
  return places;
}
constexpr auto KeptPlaces = MakeKeptPlaces();

// With a byte shuffle: each half is gathered to its front in one step, and the halves are
// stored one behind the other.
inline void CompactBlock(byteruns::Block block, std::uint32_t kept, char* out) {
  const std::uint32_t low = kept & 0xFF;
  const std::uint32_t high = kept >> 8;
  std::uint64_t lowPlaces = 0;
  std::uint64_t highPlaces = 0;
  std::memcpy(&lowPlaces, KeptPlaces[low].data(), 8);
  std::memcpy(&highPlaces, KeptPlaces[high].data(), 8);
  // The high half's places count from byte 8.
  highPlaces |= 0x0808080808080808u;
  const std::uint64_t both[2] = {lowPlaces, highPlaces};
  byteruns::Block order;
  std::memcpy(&order, both, sizeof order);
  const byteruns::Block gathered = __builtin_shuffle(block, order);
  std::memcpy(out, &gathered, 8);
  std::memcpy(out + std::popcount(low), reinterpret_cast<const char*>(&gathered) + 8, 8);
}
#else
// Without a byte shuffle of variable order: byte by byte, each written and counted when kept.
inline void CompactBlock(byteruns::Block block, std::uint32_t kept, char* out) {
  std::size_t n = 0;
  for (std::size_t j = 0; j < byteruns::kBlock; ++j) {
    out[n] = static_cast<char>(block[j]);
    n += kept >> j & 1;
  }
}
#endif

// A line of plain text while it is read.
class PlainLine {
 public:
  // What Take did: the bytes it took, and whether the line ended with them (at a line end,
  // which it took, or with the byte that filled the line).
  struct Taken {
    std::size_t bytes;
    bool ended;
  };
  // Takes bytes from p[0 .. size) until the line ends.
  Taken Take(const std::uint8_t* p, std::size_t size);
  void Add(std::uint8_t c) { kept_[ends_.len++] = static_cast<char>(c); }
  // The line, cut before its first apostrophe.
  std::string_view Cut() const {
    return {kept_.data(), ends_.cut < ends_.len ? ends_.cut : ends_.len};
  }

 private:
  static constexpr std::size_t kNoCut = kScriptLineMaxChars + 2;
  // The characters kept so far, and where the first apostrophe stands.
  struct Ends {
    std::size_t len = 0;
    std::size_t cut = kNoCut;
  };
  // Takes a block of sixteen bytes of which the first `size` are the file's; gives the bytes
  // taken. `line` is the caller's copy of ends_, which the stores of characters cannot change,
  // so that it stays in registers.
  Taken TakeBlock(byteruns::Block v, std::size_t size, Ends& line);

  // The kept characters, with room for a whole block written behind the last one.
  std::array<char, kScriptLineMaxChars + 1 + byteruns::kBlock> kept_;
  Ends ends_;
};

// The block is read as a whole: which bytes the line keeps, where the line ends, where an
// apostrophe stands; the kept bytes, in upper case, are added at once.
inline PlainLine::Taken PlainLine::TakeBlock(byteruns::Block v, std::size_t size, Ends& line) {
  using byteruns::Block;
  using byteruns::InRange;
  using byteruns::Mask;
  const Block keptBytes = InRange(v, 0x21, 0x80);
  const Block endBytes = reinterpret_cast<Block>(v == kLF) | reinterpret_cast<Block>(v == kCR);
  const std::uint32_t ends = Mask(endBytes);
  // A block of bytes that are only counted (a run of zeros or blanks) is passed at once.
  if (ends == 0 && Mask(keptBytes) == 0) return {size, false};
  std::uint32_t kept = Mask(keptBytes);
  std::size_t taken = size;
  bool ended = false;
  if (ends != 0) {
    // The line end is taken; nothing behind it belongs to this line.
    const auto at = static_cast<std::size_t>(std::countr_zero(ends));
    kept &= (1u << at) - 1;
    taken = at + 1;
    ended = true;
  }
  if (line.len + CountBits(kept) > kScriptLineMaxChars) {
    // The line fills up with its 251st character, and ends behind it.
    std::uint32_t rest = kept;
    for (std::size_t k = line.len + 1; k < kScriptLineMaxChars + 1; ++k) rest &= rest - 1;
    const auto at = static_cast<std::size_t>(std::countr_zero(rest));
    kept &= (2u << at) - 1;
    taken = at + 1;
    ended = true;
  }
  if (line.cut == kNoCut) {
    const std::uint32_t apostrophes = Mask(reinterpret_cast<Block>(v == '\'')) & kept;
    if (apostrophes != 0) {
      const std::uint32_t before = (1u << std::countr_zero(apostrophes)) - 1;
      line.cut = line.len + CountBits(kept & before);
    }
  }
  // Lower-case letters to upper case; no other byte that a line keeps changes.
  const Block upper = v - (InRange(v, 'a', 'z') & 0x20);
  CompactBlock(upper, kept, kept_.data() + line.len);
  line.len += CountBits(kept);
  return {taken, ended};
}

// Where the machine may lack a byte shuffle and a bit count instruction (x86-64 processors
// before SSSE3 and POPCNT), the loop is built twice and the one that the processor runs is chosen
// when the program loads.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12 && defined(__x86_64__) && \
    defined(__linux__)
__attribute__((target_clones("arch=x86-64-v2", "default")))
#endif
PlainLine::Taken PlainLine::Take(const std::uint8_t* p, std::size_t size) {
  using byteruns::kBlock;
  Ends line = ends_;
  std::size_t i = 0;
  for (; i + kBlock <= size; i += kBlock) {
    const Taken t = TakeBlock(byteruns::Load(p + i), kBlock, line);
    if (t.ended) {
      ends_ = line;
      return {i + t.bytes, true};
    }
  }
  if (i == size) {
    ends_ = line;
    return {i, false};
  }
  // The last bytes, in a block filled up with blanks, which a line neither keeps nor ends at.
  std::uint8_t last[kBlock];
  std::memset(last, ' ', kBlock);
  std::memcpy(last, p + i, size - i);
  const Taken t = TakeBlock(byteruns::Load(last), size - i, line);
  ends_ = line;
  return {i + t.bytes, t.ended};
}

}  // namespace

ScriptLead ScriptReader::Start(std::array<std::uint8_t, 4>& head) {
  head = {};
  for (std::uint8_t& b : head) file_.ReadByte(b);
  file_.Seek(0);
  const auto is = [&head](std::array<std::uint8_t, 4> sig) { return head == sig; };
  if (is({0xD0, 0xCF, 0x11, 0xE0})) {
    file_.Seek(kOle2TextOffset);
    return ScriptLead::Ole2;
  }
  if (is({'M', 'S', 'F', 'T'})) {
    file_.Seek(kTypeLibTextOffset);
    return ScriptLead::TypeLib;
  }
  if (is({'#', '@', '~', '^'})) {
    decodeMode_ = true;
    decodePos_ = 0;
    file_.Seek(kEncodedTextOffset);
    return ScriptLead::Encoded;
  }
  return ScriptLead::Plain;
}

std::uint8_t ScriptReader::Decode(std::uint8_t value) {
  if (value < 0x80) {
    value = ScriptEncoderTable[ScriptEncoderPick[decodePos_]][value];
    if (value == kEscapeMark && file_.ReadByte(value)) value = Unescape(value);
  }
  decodePos_ = static_cast<std::uint8_t>((decodePos_ + 1) % ScriptEncoderPick.size());
  return value;
}

// A zero byte decodes to zero at every position, is kept by no line and ends none, so a line
// that starts in a run of zeros takes kScriptLineMaxBytes + 1 of them and is empty.
void ScriptReader::SkipZeroLines() {
  constexpr std::uint64_t kLineBytes = std::uint64_t{kScriptLineMaxBytes} + 1;
  const std::uint64_t lines = file_.ZerosAhead() / kLineBytes;
  if (lines == 0) return;
  file_.SkipZeros(lines * kLineBytes);
  decodePos_ = static_cast<std::uint8_t>(
      (decodePos_ + lines * kLineBytes % ScriptEncoderPick.size()) % ScriptEncoderPick.size());
}

std::uint16_t ScriptReader::ReadLine(Text& line) {
  return decodeMode_ ? ReadEncodedLine(line) : ReadPlainLine(line);
}

// Byte by byte: a value below 0x80 is decoded at its position, an escape takes the next byte.
std::uint16_t ScriptReader::ReadEncodedLine(Text& line) {
  const auto& upper = UpperOf();
  line.clear();
  std::uint8_t value = kLineStartValue;
  std::uint16_t n = 0;
  bool ended = false;
  do {
    file_.ReadByte(value);
    value = Decode(value);
    const std::uint8_t c = upper[value];
    if (Kept(c)) line += static_cast<char>(c);
    ++n;
    ended = file_.AtEnd() || value == kCR || value == kLF;
  } while (!ended && line.size() <= kScriptLineMaxChars && n <= kScriptLineMaxBytes);
  const std::size_t apostrophe = line.find('\'');
  if (apostrophe != std::string::npos) line.truncate(apostrophe);
  return n;
}

// The same for plain text, a read-ahead block at a time, sixteen bytes at once.
std::uint16_t ScriptReader::ReadPlainLine(Text& line) {
  PlainLine kept;
  std::size_t n = 0;
  for (;;) {
    const std::span<const std::uint8_t> bytes = file_.Peek();
    if (bytes.empty()) {
      // Only at the start of a line: nothing is left, and the line is the value it starts with.
      const std::uint8_t c = UpperOf()[kLineStartValue];
      if (Kept(c)) kept.Add(c);
      n = 1;
      break;
    }
    // The line takes at most 30,001 bytes.
    const std::size_t room = std::min(bytes.size(), std::size_t{kScriptLineMaxBytes} + 1 - n);
    const PlainLine::Taken taken = kept.Take(bytes.data(), room);
    n += taken.bytes;
    file_.Skip(taken.bytes);
    if (taken.ended || n > kScriptLineMaxBytes || file_.AtEnd()) break;
  }
  line.clear();
  line += kept.Cut();
  return static_cast<std::uint16_t>(n);
}
