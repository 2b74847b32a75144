#include "core/pattern_search.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses pairs 2..n of the pattern. A bad pair is a fault of the program itself: it ends the
// process at once, without the usual exit path.
std::size_t ParseTail(std::string_view pattern, std::array<std::uint8_t, 128>& bytes) {
  const std::size_t n = pattern.size() / 2;
  for (std::size_t k = 2; k <= n; ++k) {
    const int hi = HexDigit(pattern[2 * k - 2]);
    const int lo = HexDigit(pattern[2 * k - 1]);
    if (hi < 0 || lo < 0) {
      std::printf("[!] FCFraq: constant: Internal error (val): %.*s\n",
                  static_cast<int>(pattern.size()), pattern.data());
      std::fflush(stdout);
      std::_Exit(2);
    }
    if (k - 1 < bytes.size()) bytes[k - 1] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return n < bytes.size() ? n : bytes.size();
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
  std::array<std::uint8_t, 128> bytes{};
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
      match = ByteAt(buf, start + p + k - 2) == bytes[k - 1];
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
