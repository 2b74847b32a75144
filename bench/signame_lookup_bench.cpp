// Cost of one signature-name lookup, as every text file and every DOS code key of a scan makes
// one: a file of a thousand records, a key that no record holds (the whole file is compared).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/console_utils.h"
#include "platform/clock.h"
#include "sigdb/signame_file.h"
#include "support/signame_fixture.h"

namespace {

class SigFileFolder {
 public:
  SigFileFolder() {
    dir_ = std::filesystem::temp_directory_path() / "vexmor-bench-signame";
    std::filesystem::create_directories(dir_);
    std::vector<SigNameRecord> records{sigtest::SelfTestRecord()};
    for (int i = 0; i < 1000; ++i) {
      records.push_back({"Type_Bench." + std::to_string(1000 + i), "DOS.Bench." + std::to_string(i)});
    }
    sigtest::WriteSigFile(dir_.string(), "sorvane.qxv", records);
    ProgramPath = Text((dir_ / "vexmor").string());
    SetDataSearchStart(dir_.string());
    ForgetSigFileLocations();
  }
  ~SigFileFolder() { std::filesystem::remove_all(dir_); }

 private:
  std::filesystem::path dir_;
};

// A file written long ago, as the shipped files are: served from memory after one look.
std::int64_t ClockAhead() { return WallClockNanoseconds() + 10000000000; }

void BM_SigLookupMissingKey(benchmark::State& state) {
  SigFileFolder folder;
  SigFileClock = ClockAhead;
  Text result;
  for (auto _ : state) {
    GetSigVirusName(result, "qxv", "Type_Bench.none", 700, 0, true);
    benchmark::DoNotOptimize(result);
  }
  SigFileClock = WallClockNanoseconds;
}
BENCHMARK(BM_SigLookupMissingKey);

}  // namespace
