#include "core/pattern_search.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/constant.h"
#include "platform/process.h"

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
      RunExitHook(2);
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

namespace {

// The 0-based block offset of the first byte `firstByte` at or after `q` and at or before
// `last`, or -1. Inside the block the search runs over the raw bytes; outside it every
// position reads as the fill byte.
std::int64_t NextCandidate(const ScanBuffer& buf, std::int64_t q, std::int64_t last,
                           std::uint8_t firstByte) {
  constexpr auto kBlock = static_cast<std::int64_t>(kScanBufferSize);
  while (q <= last) {
    if (q < 0 || q >= kBlock) {
      if (firstByte == kFillByte) return q;
      if (q >= kBlock) return -1;
      q = 0;
      continue;
    }
    const std::int64_t end = std::min(last, kBlock - 1);
    const void* hit = std::memchr(buf.data() + q, firstByte, static_cast<std::size_t>(end - q + 1));
    if (hit != nullptr) return static_cast<const std::uint8_t*>(hit) - buf.data();
    q = end + 1;
  }
  return -1;
}

}  // namespace

bool FCFraq(const ScanBuffer& buf, std::int64_t start, std::string_view pattern,
            std::uint8_t firstByte, std::uint16_t size, std::uint16_t& pos) {
  pos = 0;
  PatternBytes bytes{};
  std::size_t n = 0;
  bool parsed = false;
  // Positions p = 1 .. size - 1 of the window lie at block offsets start .. start + size - 2.
  const std::int64_t last = start + static_cast<std::int64_t>(size) - 2;
  for (std::int64_t q = NextCandidate(buf, start, last, firstByte); q >= 0;
       q = NextCandidate(buf, q + 1, last, firstByte)) {
    if (!parsed) {
      n = ParseTail(pattern, bytes);
      parsed = true;
    }
    bool match = true;
    for (std::size_t k = 2; k <= n && match; ++k) {
      match = ByteAt(buf, q + static_cast<std::int64_t>(k) - 1) == PatternByte(pattern, bytes, k);
    }
    if (match) {
      pos = static_cast<std::uint16_t>(q - start + 1 + static_cast<std::int64_t>(n));
      return true;
    }
  }
  return false;
}

std::uint16_t CodeHash8(const ScanBuffer& buf, std::int64_t at) { return Hash(buf, at, 8, 4); }
std::uint16_t CodeHash16(const ScanBuffer& buf, std::int64_t at) { return Hash(buf, at, 16, 2); }
std::uint16_t CodeHash4(const ScanBuffer& buf, std::int64_t at) { return Hash(buf, at, 4, 16); }
