// Cost of the DOS file heuristic on one full scan block of random bytes, of zeros, of English
// text and of x86 code (the first 8 KiB of /bin/ls, random bytes when it cannot be read), and
// of its pattern tests alone: in one pass, and as one search per pattern for comparison.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>

#include "bench_blocks.h"
#include "core/constant.h"
#include "core/text.h"
#include "heuristics_dos/dos_file_heuristic.h"

namespace {

using benchblocks::CodeBlock;
using benchblocks::RandomBlock;
using benchblocks::ZeroBlock;

constexpr std::uint16_t kLen = 8192;

ScanBuffer TextBlock() {
  const std::string line =
      "The quick brown fox jumps over the lazy dog; PATH and *.COM are words too.\r\n";
  ScanBuffer buf;
  for (std::size_t i = 0; i < buf.size(); ++i)
    buf[i] = static_cast<std::uint8_t>(line[i % line.size()]);
  return buf;
}

ScanBuffer BlockOf(std::int64_t kind) {
  switch (kind) {
    case 0:
      return RandomBlock();
    case 1:
      return ZeroBlock();
    case 2:
      return TextBlock();
    default:
      return CodeBlock();
  }
}

void BM_DosFileHeuristic(benchmark::State& state) {
  ScanBuffer buf = BlockOf(state.range(0));
  Text result;
  for (auto _ : state) {
    buf.Changed();  // each run is a new window, whose index is built anew
    DosFileHeuristic(result, buf, kLen, false);
    benchmark::DoNotOptimize(result);
  }
}

void BM_PatternTestsOnePass(benchmark::State& state) {
  ScanBuffer buf = BlockOf(state.range(0));
  std::array<std::uint16_t, kDosPatternTestCount> pos{};
  for (auto _ : state) {
    buf.Changed();  // each run is a new window, whose index is built anew
    DosFilePatternPositions(buf, kLen, pos);
    benchmark::DoNotOptimize(pos);
  }
}

void BM_PatternTestsOneSearchEach(benchmark::State& state) {
  ScanBuffer buf = BlockOf(state.range(0));
  const auto tests = DosFilePatternTests();
  std::array<std::uint8_t, kDosPatternTestCount> first{};
  for (std::size_t i = 0; i < tests.size(); ++i) {
    first[i] = static_cast<std::uint8_t>(HexDigitValue(tests[i].pattern[0]) * 16 +
                                         HexDigitValue(tests[i].pattern[1]));
  }
  std::array<std::uint16_t, kDosPatternTestCount> pos{};
  for (auto _ : state) {
    buf.Changed();  // each run is a new window, whose index is built anew
    for (std::size_t i = 0; i < tests.size(); ++i) {
      FCFraq(buf, 0, tests[i].pattern, first[i], tests[i].wholeLength ? kLen : kLen - 8, pos[i]);
    }
    benchmark::DoNotOptimize(pos);
  }
}

// Argument: 0 random, 1 zeros, 2 text, 3 code.
BENCHMARK(BM_DosFileHeuristic)->DenseRange(0, 3);
BENCHMARK(BM_PatternTestsOnePass)->DenseRange(0, 3);
BENCHMARK(BM_PatternTestsOneSearchEach)->DenseRange(0, 3);

}  // namespace
