#include "core/pattern_search.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/constant.h"

namespace {

// Checks pairs 2..n of the pattern and keeps the bytes of the first ones. A bad pair is a fault of
// the program itself: it ends the process at once, without the usual exit path.
using PatternBytes = std::array<std::uint8_t, 128>;

std::size_t ParseTail(std::string_view pattern, PatternBytes& bytes) {
  const std::size_t n = pattern.size() / 2;
  for (std::size_t k = 2; k <= n; ++k) {
    const int hi = HexDigitValue(pattern[2 * k - 2]);
    const int lo = HexDigitValue(pattern[2 * k - 1]);
    if (hi < 0 || lo < 0) {
      std::printf("[!] FCFraq: constant: Internal error (val): %.*s\n",
                  static_cast<int>(pattern.size()), pattern.data());
      std::fflush(stdout);
      std::_Exit(2);
    }
    if (k - 1 < bytes.size()) bytes[k - 1] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return n;
}

// Byte k (from 1) of a pattern that ParseTail accepted; pairs beyond the kept ones are read from
// the text.
std::uint8_t PatternByte(std::string_view pattern, const PatternBytes& bytes, std::size_t k) {
  if (k - 1 < bytes.size()) return bytes[k - 1];
  return static_cast<std::uint8_t>(HexDigitValue(pattern[2 * k - 2]) * 16 +
                                   HexDigitValue(pattern[2 * k - 1]));
}

std::uint16_t Hash(const ScanBuffer& buf, std::int64_t at, int count, unsigned factor) {
  unsigned v = 0;
  for (int i = 0; i < count; ++i) v = (v * factor + ByteAt(buf, at + i)) & 0xFFFFu;
  return static_cast<std::uint16_t>(v);
}

}  // namespace

bool FCFraq(const ScanBuffer& buf, std::int64_t start, std::string_view pattern,
            std::uint8_t firstByte, std::uint16_t size, std::uint16_t& pos) {
  pos = 0;
  PatternBytes bytes{};
  std::size_t n = 0;
  bool parsed = false;
  for (std::uint32_t p = 1; p + 1 <= size; ++p) {
    if (ByteAt(buf, start + p - 1) != firstByte) continue;
    if (!parsed) {
      n = ParseTail(pattern, bytes);
      parsed = true;
    }
    bool match = true;
    for (std::size_t k = 2; k <= n && match; ++k) {
      const std::int64_t at = start + static_cast<std::int64_t>(p + k) - 2;
      match = ByteAt(buf, at) == PatternByte(pattern, bytes, k);
    }
    if (match) {
      pos = static_cast<std::uint16_t>(p + n);
      return true;
    }
  }
  return false;
}

std::uint16_t CodeHash8(const ScanBuffer& buf, std::int64_t at) { return Hash(buf, at, 8, 4); }
std::uint16_t CodeHash16(const ScanBuffer& buf, std::int64_t at) { return Hash(buf, at, 16, 2); }
std::uint16_t CodeHash4(const ScanBuffer& buf, std::int64_t at) { return Hash(buf, at, 4, 16); }
