// Cost of one boot-code identification over a full scan block: random bytes (first anchor
// bytes everywhere, no anchor), zeros (no anchor byte at all) and a clean FAT boot sector made
// by mkfs.fat (the rest of the block the fill byte).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/limits.h"
#include "core/scan_buffer.h"
#include "heuristics_dos/boot_code.h"

namespace {

void Run(benchmark::State& state, ScanBuffer buf, std::uint16_t len) {
  std::string result;
  for (auto _ : state) {
    buf.Changed();  // each run is a new window, whose index is built anew
    IdentifyBootCode(result, buf, len, true);
    benchmark::DoNotOptimize(result);
  }
}

void BM_BootCodeRandom(benchmark::State& state) {
  ScanBuffer buf;
  std::mt19937 gen(12345);
  for (auto& b : buf) b = static_cast<std::uint8_t>(gen());
  Run(state, buf, kScanBufferSize - 24);
}
BENCHMARK(BM_BootCodeRandom);

void BM_BootCodeZeros(benchmark::State& state) {
  ScanBuffer buf{};
  Run(state, buf, kScanBufferSize - 24);
}
BENCHMARK(BM_BootCodeZeros);

void BM_BootCodeFatBootSector(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vexmor_boot_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string image = (dir / "fat12.img").string();
  const std::string command =
      "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -C -F 12 '" + image + "' 1440 >/dev/null 2>&1";
  ScanBuffer buf;
  FillScanBuffer(buf);
  const bool made = std::system(command.c_str()) == 0;
  if (made) {
    std::ifstream in(image, std::ios::binary);
    in.read(reinterpret_cast<char*>(buf.data()), 512);
  }
  std::filesystem::remove_all(dir);
  if (!made) {
    state.SkipWithError("mkfs.fat is not installed");
    return;
  }
  Run(state, buf, 512 - 24);
}
BENCHMARK(BM_BootCodeFatBootSector);

}  // namespace
