// Cost of the decryption-loop detector, the junk-padded loop classification and the two
// decryptor recognisers on one scan block of random bytes, of zeros and of x86 code (the first
// 8 KiB of /bin/ls, random bytes when it cannot be read).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <random>

#include "bench_blocks.h"
#include "core/text.h"
#include "heuristics_dos/crypt_loop.h"
#include "heuristics_dos/fcw_loop.h"
#include "heuristics_dos/haifa_amoeba.h"

namespace {

using benchblocks::CodeBlock;
using benchblocks::RandomBlock;
using benchblocks::ZeroBlock;

ScanBuffer BlockOf(std::int64_t kind) {
  return kind == 0 ? RandomBlock() : kind == 1 ? ZeroBlock() : CodeBlock();
}

void BM_DetectCryptLoop(benchmark::State& state) {
  ScanBuffer buf = BlockOf(state.range(0));
  Text result;
  for (auto _ : state) {
    buf.Changed();  // each run is a new window, whose index is built anew
    DetectCryptLoop(result, buf, true);
    benchmark::DoNotOptimize(result);
  }
}

void BM_DetectFcwLoop(benchmark::State& state) {
  ScanBuffer buf = BlockOf(state.range(0));
  Text result;
  for (auto _ : state) {
    buf.Changed();  // each run is a new window, whose index is built anew
    DetectFcwLoop(result, buf, 4000, true);
    benchmark::DoNotOptimize(result);
  }
}

void BM_DecryptorRecognisers(benchmark::State& state) {
  ScanBuffer buf = BlockOf(state.range(0));
  for (auto _ : state) {
    buf.Changed();  // each run is a new window, whose index is built anew
    benchmark::DoNotOptimize(IsHaifaDecryptor(buf));
    benchmark::DoNotOptimize(IsMalteseAmoebaDecryptor(buf));
  }
}

// Argument: 0 random, 1 zeros, 2 code.
BENCHMARK(BM_DetectCryptLoop)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_DetectFcwLoop)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_DecryptorRecognisers)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
