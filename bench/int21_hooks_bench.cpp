// Cost of the four INT 21h hook detectors over a full scan block: random bytes (a compare
// occurs rarely), zeros (no first byte of any compare), and for the AX detector a block of
// load-and-execute compares every 5 bytes, where every hit is judged in turn.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "bench_blocks.h"
#include "core/scan_buffer.h"
#include "core/text.h"
#include "heuristics_dos/int21_hooks.h"

namespace {

using benchblocks::CodeBlock;
using benchblocks::RandomBlock;
using benchblocks::ZeroBlock;

using DetectFn = void (*)(Text&, const ScanBuffer&, std::uint16_t, bool);

// cmp ax, 4B00h; je and one more byte, repeated: each hit's fingerprints are unlisted.
ScanBuffer ExecAxHitsBlock() {
  ScanBuffer buf;
  constexpr std::uint8_t kHit[] = {0x3D, 0x00, 0x4B, 0x74, 0x05};
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = kHit[i % 5];
  return buf;
}

void RunDetector(benchmark::State& state, DetectFn detect, ScanBuffer buf, bool reportGeneric) {
  Text result;
  for (auto _ : state) {
    buf.Changed();  // each run is a new window, whose index is built anew
    detect(result, buf, static_cast<std::uint16_t>(kScanBufferSize), reportGeneric);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kScanBufferSize);
}

const ScanBuffer& Random() {
  static const ScanBuffer buf = RandomBlock();
  return buf;
}
const ScanBuffer& Zeros() {
  static const ScanBuffer buf = ZeroBlock();
  return buf;
}
const ScanBuffer& ExecAxHits() {
  static const ScanBuffer buf = ExecAxHitsBlock();
  return buf;
}

void BM_Int21HooksAll(benchmark::State& state, const ScanBuffer& (*block)()) {
  ScanBuffer buf = block();
  Text result;
  for (auto _ : state) {
    buf.Changed();  // each run is a new window, whose index is built anew
    for (DetectFn detect :
         {DetectExecHookAx, DetectExecHookAh, DetectCloseHook, DetectExtOpenHook}) {
      detect(result, buf, static_cast<std::uint16_t>(kScanBufferSize), false);
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kScanBufferSize);
}

BENCHMARK_CAPTURE(BM_Int21HooksAll, Random, Random);
BENCHMARK_CAPTURE(BM_Int21HooksAll, Zeros, Zeros);

void BM_ExecHookAx(benchmark::State& state) {
  RunDetector(state, DetectExecHookAx, Random(), false);
}
void BM_ExecHookAh(benchmark::State& state) {
  RunDetector(state, DetectExecHookAh, Random(), false);
}
void BM_CloseHook(benchmark::State& state) { RunDetector(state, DetectCloseHook, Random(), false); }
void BM_ExtOpenHook(benchmark::State& state) {
  RunDetector(state, DetectExtOpenHook, Random(), false);
}
BENCHMARK(BM_ExecHookAx);
BENCHMARK(BM_ExecHookAh);
BENCHMARK(BM_CloseHook);
BENCHMARK(BM_ExtOpenHook);

void BM_ExecHookAxEveryFiveBytes(benchmark::State& state) {
  RunDetector(state, DetectExecHookAx, ExecAxHits(), false);
}
BENCHMARK(BM_ExecHookAxEveryFiveBytes);

}  // namespace
