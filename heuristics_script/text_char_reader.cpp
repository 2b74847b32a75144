#include "heuristics_script/text_char_reader.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "heuristics_script/byte_runs.h"

namespace {

constexpr std::uint8_t kLF = 0x0A;
// A text ends before this byte.
constexpr std::uint8_t kTextEnd = 0x1A;

// Stores what `keep` keeps of `bytes` while `kept` has room, and stops once it is full.
void KeepLineChars(std::span<const std::uint8_t> bytes, const LineCharTable& keep, char* kept,
                   std::size_t keptMax, std::size_t& keptCount) {
  using byteruns::kBlock;
  const std::uint8_t* const p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n && keptCount < keptMax) {
    // Bytes of which none lies from 0x21 to 0x7E hold nothing to keep.
    while (i + kBlock <= n && !byteruns::AnyInRange(p + i, 0x21, 0x7E)) i += kBlock;
    const std::size_t stop = std::min(n, i + kBlock);
    for (; i < stop && keptCount < keptMax; ++i) {
      const std::uint8_t c = keep[p[i]];
      if (c != 0) kept[keptCount++] = static_cast<char>(c);
    }
  }
}

}  // namespace

std::int64_t ReadTextLine(ByteFile& file, const LineCharTable& keep, char* kept,
                          std::size_t keptMax, std::size_t& keptCount) {
  keptCount = 0;
  std::int64_t count = 0;
  for (;;) {
    const std::span<const std::uint8_t> ahead = file.Peek();
    if (ahead.empty()) return count;
    // The bytes of this line in the buffer: up to its LF, or to the text's end before a 0x1A.
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(ahead.data(), kLF, ahead.size()));
    std::size_t take =
        lf != nullptr ? static_cast<std::size_t>(lf - ahead.data()) + 1 : ahead.size();
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(ahead.data(), kTextEnd, take));
    if (end != nullptr) take = static_cast<std::size_t>(end - ahead.data());
    if (keptCount < keptMax) KeepLineChars(ahead.first(take), keep, kept, keptMax, keptCount);
    file.Skip(take);
    count += static_cast<std::int64_t>(take);
    if (lf != nullptr || end != nullptr) return count;
    // A hole of the file reads as zeros, which a line counts and never keeps, and which neither
    // end it nor the text: it is passed at once, as reading it would have passed it. Only asked
    // behind a zero, as a hole that starts where the bytes read ahead end is also found in the
    // next bytes, which are its zeros.
    if (ahead[take - 1] == 0) {
      const std::uint64_t zeros = file.ZerosAhead();
      file.SkipZeros(zeros);
      count += static_cast<std::int64_t>(zeros);
    }
  }
}
