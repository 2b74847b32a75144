#include "heuristics_dos/size_feature_suffix.h"

#include <array>
#include <string>
#include <string_view>

namespace {

enum Feature : std::uint8_t { kCom, kExe, kTsr, kDisc, kReboot, kFormat, kFarZero, kFeatureCount };
using Features = std::array<bool, kFeatureCount>;

// One byte of a code shape: a byte in lo..hi, or, with anyCase, the ASCII letter lo (lower
// case) in either case.
struct ShapeByte {
  std::uint8_t lo = 0;
  std::uint8_t hi = 0;
  bool anyCase = false;
};

// A byte sequence whose presence anywhere in the code sets a feature. `start` is the offset
// of its first byte from the tested offset (negative when the shape reaches back).
struct Shape {
  Feature feature{};
  int start = 0;
  int count = 0;
  std::array<ShapeByte, 5> bytes{};
};

consteval std::uint8_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  throw "shape: bad hexadecimal digit";
}

consteval std::uint8_t HexByte(std::string_view pair) {
  return static_cast<std::uint8_t>(HexDigit(pair[0]) * 16 + HexDigit(pair[1]));
}

// Reads a shape written as blank-separated tokens: "CD" an exact byte, "xx" any byte,
// "B8-BF" a range, a single lower-case letter that letter in either case.
consteval Shape MakeShape(Feature feature, int start, std::string_view text) {
  Shape shape{feature, start, 0, {}};
  while (!text.empty()) {
    const std::size_t end = text.find(' ');
    const std::string_view token = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ShapeByte& b = shape.bytes.at(static_cast<std::size_t>(shape.count++));
    if (token == "xx") {
      b = {0x00, 0xFF, false};
    } else if (token.size() == 1 && token[0] >= 'a' && token[0] <= 'z') {
      b = {static_cast<std::uint8_t>(token[0]), static_cast<std::uint8_t>(token[0]), true};
    } else if (token.size() == 5 && token[2] == '-') {
      b = {HexByte(token.substr(0, 2)), HexByte(token.substr(3, 2)), false};
    } else if (token.size() == 2) {
      b = {HexByte(token), HexByte(token), false};
    } else {
      throw "shape: bad token";
    }
  }
  return shape;
}

// The x86 code shapes, each setting its feature wherever it occurs.
constexpr std::array kShapes = {
    MakeShape(kDisc, 0, "CD 13"),                 // int 13h, BIOS disk service
    MakeShape(kFormat, -3, "B8-BF xx xx CD 26"),  // mov reg16, imm16; int 26h, absolute write
    MakeShape(kTsr, 0, "CD 12"),                  // int 12h, memory size
    MakeShape(kTsr, 0, "3D 00 4B"),               // cmp ax, 4B00h (program execution)
    MakeShape(kTsr, 0, "CD 27"),                  // int 27h, terminate and stay resident
    MakeShape(kTsr, 0, "B4 48 CD 21"),            // mov ah, 48h; int 21h (allocate memory)
    MakeShape(kCom, 0, "2D 03 00"),               // sub ax, 3
    MakeShape(kCom, 0, "B9 03 00"),               // mov cx, 3
    MakeShape(kCom, 0, "2E c o xx 00"),           // file mask of extension CO?, zero-ended
    MakeShape(kExe, 0, "2E e x xx 00"),           // file mask of extension EX?, zero-ended
    MakeShape(kExe, 0, "81 3D 45 58"),            // cmp word [di], "EX"
    MakeShape(kCom, 0, "81 3D 43 4F"),            // cmp word [di], "CO"
    MakeShape(kExe, 0, "0B D2 74 xx 40"),         // or dx, dx; jz; inc ax
    MakeShape(kExe, 0, "8E D0 xx 8B 66"),         // mov ss, ax; one byte; mov sp, [bp + disp]
    MakeShape(kExe, 0, "B9 10 00 F7 F1"),         // mov cx, 10h; div cx
    MakeShape(kExe, 0, "B9 00 02 F7 F1"),         // mov cx, 200h; div cx
    MakeShape(kCom, 0, "BF 00 01 57"),            // mov di, 100h; push di
    MakeShape(kCom, 0, "B8 00 01 50"),            // mov ax, 100h; push ax
    MakeShape(kReboot, 0, "EA F0 FF FF"),         // jmp far FFxx:FFF0
    MakeShape(kFarZero, 0, "EA 00 00 00"),        // jmp far xx00:0000
};

bool Matches(const ScanBuffer& code, int i, const Shape& shape) {
  const int at = i + shape.start;
  if (at < 0) return false;  // a shape that reaches back never matches before the code start
  for (int n = 0; n < shape.count; ++n) {
    const ShapeByte& want = shape.bytes[static_cast<std::size_t>(n)];
    const std::uint8_t b = ByteAt(code, at + n);
    const bool ok = want.anyCase ? (b | 0x20) == want.lo : b >= want.lo && b <= want.hi;
    if (!ok) return false;
  }
  return true;
}

// Step 1: the features, from every offset 0 .. codeLen - 5.
Features FindFeatures(const ScanBuffer& code, int codeLen) {
  Features found{};
  for (int i = 0; i <= codeLen - 5; ++i) {
    for (const Shape& shape : kShapes) {
      if (!found[shape.feature] && Matches(code, i, shape)) found[shape.feature] = true;
    }
  }
  return found;
}

// True when an INT 3 or an INT 21h follows the DOS write at `j` within 12 bytes.
bool CallFollows(const ScanBuffer& code, int j) {
  for (int m = j + 1; m <= j + 12; ++m) {
    const std::uint8_t b = ByteAt(code, m);
    if (b == 0xCC || (b == 0xCD && ByteAt(code, m + 1) == 0x21)) return true;
  }
  return false;
}

// The size written by a DOS write function (mov ah, 40h) at `j`: the byte count loaded into CL
// right before an interrupt call, or the last CX load from j - 9 to j + 7 that no find-file
// call follows. A write with no call after it clears the size, and so does the size 214.
std::uint16_t SizeAtDosWrite(const ScanBuffer& code, int j, std::uint16_t size) {
  if (ByteAt(code, j + 2) == 0xB1 && ByteAt(code, j + 4) == 0xCD) size = ByteAt(code, j + 3);
  if (j >= 9) {
    for (int k = j - 9; k <= j + 7; ++k) {
      if (ByteAt(code, k) == 0xB9 && ByteAt(code, k + 4) != 0x4E && ByteAt(code, k + 7) != 0x4E) {
        size = WordAt(code, k + 1);
      }
    }
  }
  if (!CallFollows(code, j)) size = 0;
  if (size == 214) size = 0;
  return size;
}

// Step 2: the size estimate from the writes and copies (mov cx, n; rep movsb) of the body,
// reading up to 10 bytes past the code. The search ends at the first plausible size.
std::uint16_t EstimateSize(const ScanBuffer& code, int codeLen) {
  std::uint16_t size = 0;
  for (int j = 0; j <= codeLen - 5; ++j) {
    if (ByteAt(code, j) == 0xB4 && ByteAt(code, j + 1) == 0x40) {
      size = SizeAtDosWrite(code, j, size);
    }
    if (size < 150 && ByteAt(code, j) == 0xB9 && ByteAt(code, j + 3) == 0xF3 &&
        ByteAt(code, j + 4) == 0xA4) {
      size = WordAt(code, j + 1);
    }
    if (size > 150 && size < 24000) break;
  }
  return size;
}

// Step 3: without a size of its own, mid-sized code in a larger file counts whole.
std::uint16_t WholeCodeSize(std::uint16_t size, int codeLen, int fileSize) {
  if (size < 25 && codeLen > 156 && codeLen <= 1700 && codeLen != 1023 && fileSize > 2500) {
    return static_cast<std::uint16_t>(codeLen);
  }
  return size;
}

// Appends to the size-and-feature text, which never grows past kMaxSuffixText characters.
void Append(std::string& s, std::string_view add) {
  s.append(add);
  if (s.size() > kMaxSuffixText) s.resize(kMaxSuffixText);
}

// Step 4: the size, the feature words, "?" for a file smaller than the size and ".Germs" for a
// file just a few bytes larger than it (a first generation) or a far jump to offset 0.
std::string SizeFeatureText(std::uint16_t size, const Features& f, int fileSize, bool full) {
  std::string s;
  Append(s, std::to_string(size));
  if (full) {
    if (f[kCom] || f[kExe] || f[kTsr] || f[kDisc]) Append(s, ".");
    if (f[kCom]) Append(s, "Com");
    if (f[kExe]) Append(s, "Exe");
    if (f[kTsr]) Append(s, "Tsr");
    if (f[kDisc]) Append(s, "Disc");
    if (f[kReboot]) Append(s, ".Reboot");
    if (f[kFormat]) Append(s, ".Format");
    if (fileSize < size) Append(s, "?");
  }
  if ((fileSize >= size + 2 && fileSize <= size + 8 && fileSize > 80) || f[kFarZero]) {
    Append(s, ".Germs");
  }
  return s;
}

}  // namespace

Text SizeFeatureSuffix(const ScanBuffer& code, std::uint16_t codeLen, std::uint16_t fileSize,
                       bool full) {
  const Features features = FindFeatures(code, codeLen);
  std::uint16_t size = EstimateSize(code, codeLen);
  if (full) size = WholeCodeSize(size, codeLen, fileSize);
  const std::string s = SizeFeatureText(size, features, fileSize, full);
  // Step 5: a virus of its own size, a trivial one, or nothing to say.
  if (codeLen > 150 && size > 150) return Text(".") + s;
  if (codeLen < 150 && size >= 25 && size <= 255) return " (Trivial." + Text(s) + ")";
  return Text();
}
