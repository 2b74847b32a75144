// Cost of the boot-code behaviour tags over a full scan block: random bytes (many candidate
// first bytes, some short matches) and zeros (no candidate at all).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/scan_buffer.h"
#include "heuristics_dos/boot_behaviour.h"

namespace {

ScanBuffer RandomBlock() {
  ScanBuffer buf{};
  std::mt19937 gen(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : buf) b = static_cast<std::uint8_t>(byte(gen));
  return buf;
}

void Run(benchmark::State& state, const ScanBuffer& buf) {
  std::string result;
  for (auto _ : state) {
    ZKR_BootVir6(result, buf, static_cast<std::uint16_t>(buf.size()));
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(buf.size()));
}

void BM_BootBehaviourRandom(benchmark::State& state) { Run(state, RandomBlock()); }
BENCHMARK(BM_BootBehaviourRandom);

void BM_BootBehaviourZeros(benchmark::State& state) { Run(state, ScanBuffer{}); }
BENCHMARK(BM_BootBehaviourZeros);

}  // namespace
