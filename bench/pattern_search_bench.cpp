// Cost of one byte-pattern search over a full scan block, plain and through a position index,
// and of building the index. The block is code-like: the pattern's first byte is common and most
// candidates fail on a later byte; the pattern itself does not occur.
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

void BM_FCFraqPlain(benchmark::State& state) {
  const ScanBuffer buf = CodeLikeBlock();
  std::uint16_t pos = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FCFraq(buf, 0, kPattern, 0x8B, 8184, pos));
  }
}
BENCHMARK(BM_FCFraqPlain);

void BM_FCFraqIndexed(benchmark::State& state) {
  const ScanBuffer buf = CodeLikeBlock();
  const BytePositions index(buf);
  std::uint16_t pos = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FCFraq(index, 0, kPattern, 0x8B, 8184, pos));
  }
}
BENCHMARK(BM_FCFraqIndexed);

void BM_BytePositionsBuild(benchmark::State& state) {
  const ScanBuffer buf = state.range(0) == 0 ? CodeLikeBlock() : ScanBuffer{};
  for (auto _ : state) {
    const BytePositions index(buf);
    benchmark::DoNotOptimize(index.Of(0x8B).size());
  }
}
BENCHMARK(BM_BytePositionsBuild)->ArgName("zeros")->Arg(0)->Arg(1);

}  // namespace
