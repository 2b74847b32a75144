// Cost of the direct-action file-infector detector and the tiny COM virus heuristic on one
// full scan block of random bytes, of zeros and of real x86 code.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <random>

#include "bench_blocks.h"
#include "core/scan_buffer.h"
#include "core/text.h"
#include "heuristics_dos/file_infector.h"
#include "heuristics_dos/tiny_virus.h"

namespace {

using benchblocks::CodeBlock;
using benchblocks::RandomBlock;
using benchblocks::ZeroBlock;

enum Kind { kRandom, kZeros, kCode };

ScanBuffer Block(Kind kind) {
  if (kind == kZeros) return ScanBuffer{};
  return kind == kRandom ? RandomBlock() : CodeBlock();
}

void BM_FileInfector(benchmark::State& state) {
  ScanBuffer buf = Block(static_cast<Kind>(state.range(0)));
  Text result;
  for (auto _ : state) {
    buf.Changed();  // each run is a new window, whose index is built anew
    DetectFileInfector(result, buf, static_cast<std::uint16_t>(buf.size()), true);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buf.size()));
}

void BM_TinyVirus(benchmark::State& state) {
  const ScanBuffer original = Block(static_cast<Kind>(state.range(0)));
  ScanBuffer buf = original;
  Text result;
  for (auto _ : state) {
    // The heuristic may rewrite the block: each run starts from the same bytes.
    state.PauseTiming();
    buf = original;
    state.ResumeTiming();
    TinyVirusHeuristic(result, buf, false, static_cast<std::uint16_t>(buf.size()));
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buf.size()));
}

BENCHMARK(BM_FileInfector)->ArgName("random0_zeros1_code2")->DenseRange(0, 2);
BENCHMARK(BM_TinyVirus)->ArgName("random0_zeros1_code2")->DenseRange(0, 2);

}  // namespace
