// Cost of the decryption-loop detector, the junk-padded loop classification and the two
// decryptor recognisers on one scan block of random bytes, of zeros and of x86 code (the first
// 8 KiB of /bin/ls, random bytes when it cannot be read).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <random>

#include "core/text.h"
#include "heuristics_dos/crypt_loop.h"
#include "heuristics_dos/fcw_loop.h"
#include "heuristics_dos/haifa_amoeba.h"

namespace {

ScanBuffer RandomBlock() {
  ScanBuffer buf;
  std::mt19937 gen(12345);
  for (auto& b : buf) b = static_cast<std::uint8_t>(gen());
  return buf;
}

ScanBuffer ZeroBlock() {
  ScanBuffer buf;
  buf.fill(0);
  return buf;
}

ScanBuffer CodeBlock() {
  ScanBuffer buf = RandomBlock();
  std::ifstream in("/bin/ls", std::ios::binary);
  in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
  return buf;
}

ScanBuffer BlockOf(std::int64_t kind) {
  return kind == 0 ? RandomBlock() : kind == 1 ? ZeroBlock() : CodeBlock();
}

void BM_DetectCryptLoop(benchmark::State& state) {
  const ScanBuffer buf = BlockOf(state.range(0));
  Text result;
  for (auto _ : state) {
    DetectCryptLoop(result, buf, true);
    benchmark::DoNotOptimize(result);
  }
}

void BM_DetectFcwLoop(benchmark::State& state) {
  const ScanBuffer buf = BlockOf(state.range(0));
  Text result;
  for (auto _ : state) {
    DetectFcwLoop(result, buf, 4000, true);
    benchmark::DoNotOptimize(result);
  }
}

void BM_DecryptorRecognisers(benchmark::State& state) {
  const ScanBuffer buf = BlockOf(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsHaifaDecryptor(buf));
    benchmark::DoNotOptimize(IsMalteseAmoebaDecryptor(buf));
  }
}

// Argument: 0 random, 1 zeros, 2 code.
BENCHMARK(BM_DetectCryptLoop)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_DetectFcwLoop)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_DecryptorRecognisers)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
