// Cost of one byte-pattern search over a full scan block: the first search of a window (it
// builds the block's position index), a later one (the index is there), one over a small window
// (searched directly), and of building the index alone. The block is code-like: the pattern's
// first byte is common and most candidates fail on a later byte; the pattern itself does not
// occur.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <random>

#include "core/pattern_search.h"
#include "core/scan_buffer.h"

namespace {

ScanBuffer CodeLikeBlock() {
  constexpr std::uint8_t kBytes[] = {0x8B, 0x89, 0xBB, 0x26, 0xA1, 0xCD, 0x13, 0x04, 0x00, 0x4C};
  ScanBuffer buf{};
  std::mt19937 gen(5);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kBytes) - 1);
  for (auto& b : buf) b = kBytes[pick(gen)];
  return buf;
}

constexpr const char* kPattern = "8b1e1304ee";  // the last byte never occurs

void BM_FCFraqFirstOfWindow(benchmark::State& state) {
  ScanBuffer buf = CodeLikeBlock();
  std::uint16_t pos = 0;
  for (auto _ : state) {
    buf.Changed();
    benchmark::DoNotOptimize(FCFraq(buf, 0, kPattern, 0x8B, 8184, pos));
  }
}
BENCHMARK(BM_FCFraqFirstOfWindow);

void BM_FCFraqIndexed(benchmark::State& state) {
  const ScanBuffer buf = CodeLikeBlock();
  buf.Positions();
  std::uint16_t pos = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FCFraq(buf, 0, kPattern, 0x8B, 8184, pos));
  }
}
BENCHMARK(BM_FCFraqIndexed);

void BM_FCFraqSmallWindow(benchmark::State& state) {
  ScanBuffer buf = CodeLikeBlock();
  std::uint16_t pos = 0;
  for (auto _ : state) {
    buf.Changed();
    benchmark::DoNotOptimize(FCFraq(buf, 4000, kPattern, 0x8B, 64, pos));
  }
}
BENCHMARK(BM_FCFraqSmallWindow);

// Argument: 0 code-like bytes, 1 zeros, 2 a block read short (100 bytes, the rest fill).
void BM_BytePositionsBuild(benchmark::State& state) {
  ScanBuffer buf = state.range(0) == 0 ? CodeLikeBlock() : ScanBuffer{};
  if (state.range(0) == 2) {
    for (std::size_t i = 100; i < buf.size(); ++i) buf[i] = kFillByte;
  }
  for (auto _ : state) {
    buf.Changed();
    benchmark::DoNotOptimize(buf.Positions().Of(0x8B).size());
  }
}
BENCHMARK(BM_BytePositionsBuild)->ArgName("code0_zeros1_short2")->DenseRange(0, 2);

}  // namespace
