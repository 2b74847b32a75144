#include "heuristics_script/script_reader.h"

#include "core/constant.h"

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

// For each byte of plain text: whether its upper case is kept in a line, and whether it ends
// the line.
constexpr std::uint8_t kKeptFlag = 1;
constexpr std::uint8_t kEndFlag = 2;
constexpr std::uint8_t kApostropheFlag = 4;
const std::array<std::uint8_t, 256>& PlainFlags() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) {
      t[b] = static_cast<std::uint8_t>((Kept(UpperOf()[b]) ? kKeptFlag : 0) |
                                       (b == kCR || b == kLF ? kEndFlag : 0) |
                                       (b == '\'' ? kApostropheFlag : 0));
    }
    return t;
  }();
  return table;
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

// The same for plain text, a read-ahead block at a time.
std::uint16_t ScriptReader::ReadPlainLine(Text& line) {
  const auto& upper = UpperOf();
  const auto& flags = PlainFlags();
  // One more place than a line keeps: every byte is written, and counts when it is kept.
  std::array<char, kScriptLineMaxChars + 2> kept;
  std::size_t len = 0;
  // The line is cut before its first apostrophe.
  std::size_t cut = kept.size();
  std::uint16_t n = 0;
  for (;;) {
    const std::span<const std::uint8_t> bytes = file_.Peek();
    if (bytes.empty()) {
      // Only at the start of a line: nothing is left, and the line is the value it starts with.
      const std::uint8_t c = upper[kLineStartValue];
      if (Kept(c)) kept[len++] = static_cast<char>(c);
      n = 1;
      break;
    }
    std::size_t i = 0;
    bool stop = false;
    while (i < bytes.size()) {
      const std::uint8_t value = bytes[i++];
      const std::uint8_t f = flags[value];
      if ((f & kApostropheFlag) != 0 && cut == kept.size()) cut = len;
      kept[len] = static_cast<char>(upper[value]);
      len += f & kKeptFlag;
      ++n;
      if (static_cast<int>((f & kEndFlag) != 0) | static_cast<int>(len > kScriptLineMaxChars) |
          static_cast<int>(n > kScriptLineMaxBytes)) {
        stop = true;
        break;
      }
    }
    file_.Skip(i);
    if (stop || file_.AtEnd()) break;
  }
  line.clear();
  line += std::string_view(kept.data(), cut < len ? cut : len);
  return n;
}
