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

// The value of each hexadecimal digit character, -1 for every other character.
constexpr auto kHexValue = [] {
  std::array<std::int8_t, 256> r{};
  for (int c = 0; c < 256; ++c)
    r[c] = static_cast<std::int8_t>(HexDigitValue(static_cast<char>(c)));
  return r;
}();

int HexValue(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

std::size_t ParseTail(std::string_view pattern, PatternBytes& bytes) {
  const std::size_t n = pattern.size() / 2;
  for (std::size_t k = 2; k <= n; ++k) {
    const int hi = HexValue(pattern[2 * k - 2]);
    const int lo = HexValue(pattern[2 * k - 1]);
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
  return static_cast<std::uint8_t>(HexValue(pattern[2 * k - 2]) * 16 +
                                   HexValue(pattern[2 * k - 1]));
}

std::uint16_t Hash(const ScanBuffer& buf, std::int64_t at, int count, unsigned factor) {
  unsigned v = 0;
  for (int i = 0; i < count; ++i) v = (v * factor + ByteAt(buf, at + i)) & 0xFFFFu;
  return static_cast<std::uint16_t>(v);
}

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

// Pairs 2..n of one search's pattern, parsed when the first candidate is compared, so that a bad
// pair ends the process only in a search that compares a candidate.
class PatternTail {
 public:
  explicit PatternTail(std::string_view pattern) : pattern_(pattern) {}

  // Whether pairs 2..n match the bytes behind 0-based offset q.
  bool MatchesBehind(const ScanBuffer& buf, std::int64_t q) {
    if (!parsed_) {
      n_ = ParseTail(pattern_, bytes_);
      parsed_ = true;
    }
    const auto n = static_cast<std::int64_t>(n_);
    if (n < 2) return true;
    // Inside the block the kept bytes are compared directly, pair 2 first: most candidates fail
    // on it.
    if (q >= 0 && q + n <= static_cast<std::int64_t>(kScanBufferSize) && n_ <= bytes_.size()) {
      const std::uint8_t* at = buf.data() + q;
      return at[1] == bytes_[1] && std::memcmp(at + 2, bytes_.data() + 2, n_ - 2) == 0;
    }
    for (std::size_t k = 2; k <= n_; ++k) {
      if (ByteAt(buf, q + static_cast<std::int64_t>(k) - 1) != PatternByte(pattern_, bytes_, k)) {
        return false;
      }
    }
    return true;
  }
  // The number of pairs; valid after the first comparison.
  std::size_t Pairs() const { return n_; }

 private:
  std::string_view pattern_;
  PatternBytes bytes_;  // pairs 2..n from slot 1 on, once parsed
  std::size_t n_ = 0;
  bool parsed_ = false;
};

// The position just behind a match at 0-based offset q of the window that starts at `start`.
std::uint16_t PositionBehind(std::int64_t start, std::int64_t q, std::size_t pairs) {
  return static_cast<std::uint16_t>(q - start + 1 + static_cast<std::int64_t>(pairs));
}

}  // namespace

bool FCFraq(const ScanBuffer& buf, std::int64_t start, std::string_view pattern,
            std::uint8_t firstByte, std::uint16_t size, std::uint16_t& pos) {
  pos = 0;
  // Positions p = 1 .. size - 1 of the window lie at block offsets start .. start + size - 2.
  const std::int64_t last = start + static_cast<std::int64_t>(size) - 2;
  if (last < start) return false;
  // A window that starts before the block finds no pattern that begins with the fill byte: the
  // search has always ended at its first candidate there, unparsed.
  if (firstByte == kFillByte && start < 0) return false;
  PatternTail tail(pattern);
  const auto matchAt = [&](std::int64_t q) {
    if (!tail.MatchesBehind(buf, q)) return false;
    pos = PositionBehind(start, q, tail.Pairs());
    return true;
  };
  constexpr auto kBlock = static_cast<std::int64_t>(kScanBufferSize);
  const std::int64_t inBlock = std::min(last, kBlock - 1) - std::max<std::int64_t>(start, 0) + 1;
  if (buf.HasPositions() || inBlock >= kIndexedSearchSpan) {
    return VisitOffsetsOf(buf, start, last, firstByte, matchAt);
  }
  for (std::int64_t q = NextCandidate(buf, start, last, firstByte); q >= 0;
       q = NextCandidate(buf, q + 1, last, firstByte)) {
    if (matchAt(q)) return true;
  }
  return false;
}

bool FCFraqWindow(const ScanBuffer& buf, std::int64_t start, std::string_view pattern,
                  std::uint8_t firstByte, std::int64_t window, std::uint16_t& pos) {
  pos = 0;
  if (window <= 0) return false;
  const auto size = static_cast<std::uint16_t>(std::min<std::int64_t>(window, 0xFFFF));
  return FCFraq(buf, start, pattern, firstByte, size, pos);
}

bool FCFraqWindow(const ScanBuffer& buf, std::int64_t start, std::string_view pattern,
                  std::int64_t window, std::uint16_t& pos) {
  const auto first =
      static_cast<std::uint8_t>(HexDigitValue(pattern[0]) * 16 + HexDigitValue(pattern[1]));
  return FCFraqWindow(buf, start, pattern, first, window, pos);
}

std::uint16_t CodeHash8(const ScanBuffer& buf, std::int64_t at) { return Hash(buf, at, 8, 4); }
std::uint16_t CodeHash16(const ScanBuffer& buf, std::int64_t at) { return Hash(buf, at, 16, 2); }
std::uint16_t CodeHash4(const ScanBuffer& buf, std::int64_t at) { return Hash(buf, at, 4, 16); }
