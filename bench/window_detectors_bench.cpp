// Cost of the DOS heuristics of one window in the scanner's order (the DOS file heuristic, the
// DOS code dispatcher, the tiny-virus heuristic, the decryption-loop detector, each only while
// nothing is found), as the scanner runs them on a freshly read block: random bytes, zeros, x86
// code (the first 8 KiB of /bin/ls) and a small program (its first 1,500 bytes, the rest fill).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_blocks.h"
#include "core/scan_buffer.h"
#include "core/text.h"
#include "heuristics_dos/crypt_loop.h"
#include "heuristics_dos/dos_code_dispatcher.h"
#include "heuristics_dos/dos_file_heuristic.h"
#include "heuristics_dos/tiny_virus.h"

namespace {

constexpr std::uint16_t kSmallProgram = 1500;

ScanBuffer Block(std::int64_t kind, std::uint16_t& len) {
  len = kScanBufferSize;
  if (kind == 0) return benchblocks::RandomBlock();
  if (kind == 1) return benchblocks::ZeroBlock();
  ScanBuffer buf = benchblocks::CodeBlock();
  if (kind == 3) {
    len = kSmallProgram;
    for (std::size_t i = len; i < buf.size(); ++i) buf[i] = kFillByte;
  }
  return buf;
}

// Argument: 0 random, 1 zeros, 2 code, 3 small program.
void BM_WindowHeuristics(benchmark::State& state) {
  std::uint16_t len = 0;
  const ScanBuffer original = Block(state.range(0), len);
  ScanBuffer window = original;
  Text result;
  for (auto _ : state) {
    window = original;  // a new read: the heuristics may rewrite the block, and see it anew
    result.clear();
    DosFileHeuristic(result, window, len, false);
    if (result.empty()) ScanDosCode(result, window, len, false);
    if (result.empty()) TinyVirusHeuristic(result, window, false, len);
    if (result.empty()) DetectCryptLoop(result, window, false);
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(result.empty() ? "no finding" : result.str());
}
BENCHMARK(BM_WindowHeuristics)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
