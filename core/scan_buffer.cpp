#include "core/scan_buffer.h"

#include <algorithm>
#include <cstring>

namespace {

// The offset behind the last byte that is not the fill byte: a block read short, or from a
// small file, ends in a run of fill that the index need not list.
std::size_t DataEnd(const std::uint8_t* bytes) {
  constexpr std::uint64_t kFillWord = 0x0101010101010101ULL * kFillByte;
  std::size_t end = kScanBufferSize;
  while (end >= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + end - 8, sizeof word);
    if (word != kFillWord) break;
    end -= 8;
  }
  while (end > 0 && bytes[end - 1] == kFillByte) --end;
  return end;
}

}  // namespace

// A counting sort in four interleaved lanes, one per quarter of the indexed bytes (the last
// lane also takes the few left over): each lane counts and places its own part, so a long run of
// one value does not make every step wait for the previous one's counter. Lane j places value v
// behind the lanes before it, which keeps each value's offsets ascending.
void BytePositions::Build(const std::uint8_t* bytes, std::size_t limit) {
  limit_ = std::min(limit, kScanBufferSize);
  constexpr std::size_t kLanes = 4;
  const std::size_t quarter = limit_ / kLanes;
  std::array<std::array<std::uint16_t, 256>, kLanes> next{};
  for (std::size_t i = 0; i < quarter; ++i) {
    for (std::size_t j = 0; j < kLanes; ++j) ++next[j][bytes[j * quarter + i]];
  }
  for (std::size_t at = kLanes * quarter; at < limit_; ++at) ++next[kLanes - 1][bytes[at]];
  std::uint16_t sum = 0;
  for (std::size_t v = 0; v < 256; ++v) {
    begin_[v] = sum;
    for (std::size_t j = 0; j < kLanes; ++j) {
      const std::uint16_t count = next[j][v];
      next[j][v] = sum;
      sum = static_cast<std::uint16_t>(sum + count);
    }
  }
  begin_[256] = sum;
  for (std::size_t i = 0; i < quarter; ++i) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      const std::size_t at = j * quarter + i;
      offsets_[next[j][bytes[at]]++] = static_cast<std::uint16_t>(at);
    }
  }
  for (std::size_t at = kLanes * quarter; at < limit_; ++at) {
    offsets_[next[kLanes - 1][bytes[at]]++] = static_cast<std::uint16_t>(at);
  }
}

void ScanBuffer::BuildPositions() const {
  index_.Build(bytes_.data(), DataEnd(bytes_.data()));
  indexed_ = true;
}
