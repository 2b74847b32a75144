// Cost of the boot-code behaviour tags over a full scan block: random bytes (many candidate
// first bytes, some short matches), code-like bytes (candidates everywhere) and zeros (no
// candidate at all).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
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

// Code-like: drawn from the bytes that open the tests' patterns and other common opcodes, so
// that every search meets long runs of candidates that fail on a later byte.
ScanBuffer CodeLikeBlock() {
  constexpr std::uint8_t kBytes[] = {0x8B, 0x89, 0xBB, 0xBE, 0xBF, 0x26, 0xA1, 0xA3, 0xCD, 0x13,
                                     0x04, 0x00, 0x4C, 0x80, 0x83, 0x9C, 0x2E, 0x30, 0xE8, 0xB4};
  ScanBuffer buf{};
  std::mt19937 gen(20240612);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kBytes) - 1);
  for (auto& b : buf) b = kBytes[pick(gen)];
  return buf;
}

void Run(benchmark::State& state, ScanBuffer buf) {
  std::string result;
  for (auto _ : state) {
    buf.Changed();  // each run is a new window, whose index is built anew
    ZKR_BootVir6(result, buf, static_cast<std::uint16_t>(buf.size()));
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(buf.size()));
}

void BM_BootBehaviourRandom(benchmark::State& state) { Run(state, RandomBlock()); }
BENCHMARK(BM_BootBehaviourRandom);

void BM_BootBehaviourCodeLike(benchmark::State& state) { Run(state, CodeLikeBlock()); }
BENCHMARK(BM_BootBehaviourCodeLike);

void BM_BootBehaviourZeros(benchmark::State& state) { Run(state, ScanBuffer{}); }
BENCHMARK(BM_BootBehaviourZeros);

}  // namespace
