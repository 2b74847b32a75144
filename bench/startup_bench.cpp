// Start-up cost of the DOS signature table (built-in rows, extension file, duplicate check,
// index) and the cost of one DOS signature scan over a full scan block.
//
// The extension rows are generated here from a counter: distinct, and no row a prefix of
// another or of a built-in row, so the duplicate check passes and compares every pair.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/console_utils.h"
#include "core/constant.h"
#include "platform/console.h"
#include "sigdb/dos_signature_ext.h"
#include "sigdb/dos_signature_rows.h"
#include "sigdb/dos_signatures.h"

namespace {

constexpr int kBuiltInRows = static_cast<int>(kBuiltInDosSignatures.size());
// The extension file of the measured set-up, and the most rows the table takes.
constexpr int kTypicalExtensionRows = 660;
constexpr int kFullTableExtensionRows = MaxDosSigs - 1 - kBuiltInRows;

std::uint64_t SplitMix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Patterns of 7 to 14 bytes, each with first 7 bytes of its own (so none is a prefix of
// another) and none sharing its first 7 bytes with a built-in row. With `oneFirstByte` every
// pattern begins with E8, so the duplicate check compares every pair of rows.
std::string ExtensionFileText(int rows, bool oneFirstByte) {
  std::set<std::string> firstSeven;
  for (const DosSignatureRow& row : kBuiltInDosSignatures) {
    firstSeven.insert(std::string(row.pattern.substr(0, 14)));
  }
  std::string text = "; generated rows\n";
  for (std::uint64_t counter = 0; rows > 0; ++counter) {
    const std::uint64_t a = SplitMix64(2 * counter);
    const std::uint64_t b = SplitMix64(2 * counter + 1);
    const int len = 7 + static_cast<int>(b % 8);
    std::string hex = HexStr(static_cast<std::uint32_t>(a >> 32), 8).str() +
                      HexStr(static_cast<std::uint32_t>(a), 8).str() +
                      HexStr(static_cast<std::uint32_t>(b >> 32), 8).str() +
                      HexStr(static_cast<std::uint32_t>(b >> 8), 4).str();
    hex.resize(2 * len);
    if (oneFirstByte) hex.replace(0, 2, "E8");
    if (!firstSeven.insert(hex.substr(0, 14)).second) continue;
    hex.resize(29, ' ');
    text += hex + "Bench." + std::to_string(counter) + "\n";
    --rows;
  }
  return text;
}

// Runs the benchmark inside a temporary folder that holds the extension file (or none).
class ExtensionFolder {
 public:
  explicit ExtensionFolder(int rows, bool oneFirstByte = false) {
    oldDir_ = std::filesystem::current_path();
    root_ = std::filesystem::temp_directory_path() / ("vexmor-bench-" + std::to_string(rows));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "work");
    if (rows >= 0)
      std::ofstream(root_ / "work" / "sorvane.dse") << ExtensionFileText(rows, oneFirstByte);
    std::filesystem::current_path(root_ / "work");
    ProgramPath = Text((root_ / "vexmor").string());
  }
  ~ExtensionFolder() {
    std::filesystem::current_path(oldDir_);
    std::filesystem::remove_all(root_);
  }

 private:
  std::filesystem::path oldDir_;
  std::filesystem::path root_;
};

// The whole start-up of the table. Every iteration adds the same rows into the same slots, so
// the table ends each one as a fresh start-up leaves it.
void BM_TableStartUp(benchmark::State& state) {
  const int extensionRows = static_cast<int>(state.range(0));
  ExtensionFolder folder(extensionRows, state.range(1) != 0);
  std::string console;
  ConsoleCaptureTo(&console);
  for (auto _ : state) {
    InitDOSSignatures();
    console.clear();
  }
  ConsoleCaptureTo(nullptr);
  if (wDosSigs != kBuiltInRows + std::max(extensionRows, 0)) state.SkipWithError("rows missing");
  state.counters["rows"] = wDosSigs;
}
BENCHMARK(BM_TableStartUp)
    ->ArgNames({"extension_rows", "one_first_byte"})
    ->Args({-1, 0})  // no extension file
    ->Args({kTypicalExtensionRows, 0})
    ->Args({kTypicalExtensionRows, 1})
    ->Args({kFullTableExtensionRows, 0})
    ->Args({kFullTableExtensionRows, 1})
    ->Unit(benchmark::kMicrosecond);

// The steps of the start-up that do not depend on the number of rows.
void BM_ResetNames(benchmark::State& state) {
  for (auto _ : state) ResetDOSSignatureNames();
}
BENCHMARK(BM_ResetNames)->Unit(benchmark::kMicrosecond);

void BM_BuildIndex(benchmark::State& state) {
  ExtensionFolder folder(kTypicalExtensionRows);
  InitDOSSignatures();
  for (auto _ : state) BuildDOSSignatureIndex();
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMicrosecond);

enum BufferKind { kRandomBytes, kZeroBytes, kFillBytes };

ScanBuffer MakeBuffer(BufferKind kind) {
  ScanBuffer buf;
  FillScanBuffer(buf);
  for (std::size_t i = 0; i < buf.size(); ++i) {
    if (kind == kRandomBytes) buf[i] = static_cast<std::uint8_t>(SplitMix64(i) >> 56);
    if (kind == kZeroBytes) buf[i] = 0;
  }
  return buf;
}

// One scan of a full 8,192-byte block that holds no pattern, so every offset is tried.
void BM_Scan(benchmark::State& state) {
  ExtensionFolder folder(static_cast<int>(state.range(0)));
  InitDOSSignatures();
  const ScanBuffer buf = MakeBuffer(static_cast<BufferKind>(state.range(1)));
  Text result;
  for (auto _ : state) {
    DOSSignatureScan(result, buf, static_cast<std::uint16_t>(kScanBufferSize));
    benchmark::DoNotOptimize(result);
  }
  if (!result.empty()) state.SkipWithError(("unexpected match " + result.str()).c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kScanBufferSize));
}
BENCHMARK(BM_Scan)
    ->ArgNames({"extension_rows", "buffer"})
    ->Args({kTypicalExtensionRows, kRandomBytes})
    ->Args({kTypicalExtensionRows, kZeroBytes})
    ->Args({kTypicalExtensionRows, kFillBytes})
    ->Args({kFullTableExtensionRows, kRandomBytes})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
