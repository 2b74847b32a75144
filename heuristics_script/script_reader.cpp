#include "heuristics_script/script_reader.h"

#include <algorithm>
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

// For each byte of plain text: its upper case in the low byte, and 1 in the high byte when a line
// keeps it.
const std::array<std::uint16_t, 256>& PlainChars() {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) {
      const std::uint8_t c = UpperOf()[b];
      t[b] = static_cast<std::uint16_t>(c | (Kept(c) ? 0x100 : 0));
    }
    return t;
  }();
  return table;
}

// Whether one of the sixteen bytes at `p` is kept in a line (0x21 to 0x80: no upper case of a
// byte outside that range lies inside it).
bool AnyKept(const std::uint8_t* p) { return byteruns::AnyInRange(p, 0x21, 0x80); }

// Bytes ahead in which the next line end is looked for at once; a line that does not end in
// them is read on in the next stretch.
constexpr std::size_t kLineEndWindow = 512;

// A line of plain text while it is read.
class PlainLine {
 public:
  // Takes the bytes p[from .. to), none of which ends a line, and gives where it stopped: at
  // `to`, or behind the byte that filled the line.
  std::size_t Take(const std::uint8_t* p, std::size_t from, std::size_t to);
  // The line holds more than 250 characters and ends.
  bool Full() const { return len_ > kScriptLineMaxChars; }
  void Add(std::uint8_t c) { kept_[len_++] = static_cast<char>(c); }
  // The line, cut before its first apostrophe.
  std::string_view Cut() const { return {kept_.data(), cut_ < len_ ? cut_ : len_}; }

 private:
  static constexpr std::size_t kNoCut = kScriptLineMaxChars + 2;
  // One more place than a line keeps: every byte is written, and counts when it is kept.
  std::array<char, kScriptLineMaxChars + 2> kept_;
  std::size_t len_ = 0;
  // Where the first apostrophe stands.
  std::size_t cut_ = kNoCut;
};

std::size_t PlainLine::Take(const std::uint8_t* p, std::size_t i, std::size_t to) {
  using byteruns::kBlock;
  const auto& chars = PlainChars();
  const auto* apostrophe =
      cut_ == kNoCut ? static_cast<const std::uint8_t*>(std::memchr(p + i, '\'', to - i)) : nullptr;
  while (i < to) {
    // Runs of bytes that the line does not keep are only counted.
    while (i + kBlock <= to && !AnyKept(p + i)) i += kBlock;
    // The line can fill up only on the last byte of a chunk of this length.
    std::size_t end = std::min(to, i + (kScriptLineMaxChars + 1 - len_));
    if (apostrophe != nullptr && static_cast<std::size_t>(apostrophe - p) < end) {
      if (static_cast<std::size_t>(apostrophe - p) > i) {
        end = static_cast<std::size_t>(apostrophe - p);
      } else {
        cut_ = len_;
        apostrophe = nullptr;
      }
    }
    // A local length: the stores into the line could otherwise change it for the compiler.
    std::size_t len = len_;
    char* const out = kept_.data();
    for (; i < end; ++i) {
      const std::uint16_t c = chars[p[i]];
      out[len] = static_cast<char>(c);
      len += c >> 8;
    }
    len_ = len;
    if (Full()) break;
  }
  return i;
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

// The same for plain text, a read-ahead block at a time: the line end is found with memchr, and
// the bytes before it are taken in runs.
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
    const std::uint8_t* const p = bytes.data();
    std::size_t i = 0;
    bool stop = false;
    while (i < room && !stop) {
      const std::size_t window = std::min(room, i + kLineEndWindow);
      const auto* lf = static_cast<const std::uint8_t*>(std::memchr(p + i, kLF, window - i));
      std::size_t lineEnd = lf != nullptr ? static_cast<std::size_t>(lf - p) : window;
      const auto* cr = static_cast<const std::uint8_t*>(std::memchr(p + i, kCR, lineEnd - i));
      if (cr != nullptr) lineEnd = static_cast<std::size_t>(cr - p);
      i = kept.Take(p, i, lineEnd);
      if (kept.Full()) {
        stop = true;
      } else if (lf != nullptr || cr != nullptr) {
        ++i;  // the CR or LF that ends the line
        stop = true;
      }
    }
    n += i;
    file_.Skip(i);
    if (stop || n > kScriptLineMaxBytes || file_.AtEnd()) break;
  }
  line.clear();
  line += kept.Cut();
  return static_cast<std::uint16_t>(n);
}
