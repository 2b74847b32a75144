// Cost of one memory-chain resident check over a full scan block that holds none of its
// anchors, so that every stage searches the whole length for its first one.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/scan_buffer.h"
#include "heuristics_dos/mcb_resident.h"

namespace {

enum BlockKind { kRandomBytes, kZeroBytes };

std::uint64_t SplitMix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

ScanBuffer MakeBlock(BlockKind kind) {
  ScanBuffer buf;
  for (std::size_t i = 0; i < buf.size(); ++i) {
    buf[i] = kind == kZeroBytes ? 0 : static_cast<std::uint8_t>(SplitMix64(i) >> 56);
  }
  return buf;
}

// The length that the resident-code chain gives for a full block.
constexpr std::uint16_t kLen = kScanBufferSize - 24;

void BM_DetectMcbResident(benchmark::State& state) {
  ScanBuffer buf = MakeBlock(static_cast<BlockKind>(state.range(0)));
  Text result;
  for (auto _ : state) {
    buf.Changed();  // each run is a new window, whose index is built anew
    DetectMcbResident(result, buf, kLen, true);
    benchmark::DoNotOptimize(result);
  }
  if (!result.empty()) state.SkipWithError(("unexpected finding " + result.str()).c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kScanBufferSize));
}
BENCHMARK(BM_DetectMcbResident)
    ->ArgNames({"block"})
    ->Arg(kRandomBytes)
    ->Arg(kZeroBytes)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
