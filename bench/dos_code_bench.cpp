// Cost of the DOS code dispatcher on one full scan block: random bytes, zeros, x86 code of a
// real program (the start of the .text section of /bin/ls, random bytes when it cannot be
// read), and a block whose chain gives a generic key, which adds one read of the main
// signature-name file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/console_utils.h"
#include "core/scan_buffer.h"
#include "heuristics_dos/dos_code_dispatcher.h"
#include "sigdb/signame_file.h"
#include "sigdb/signame_pack.h"
#include "support/hash_solver.h"

namespace {

std::uint64_t SplitMix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

ScanBuffer RandomBlock() {
  ScanBuffer buf;
  std::uint64_t seed = 42;
  for (auto& b : buf) b = static_cast<std::uint8_t>(SplitMix64(seed));
  return buf;
}

template <typename T>
T Field(const std::vector<char>& f, std::size_t at) {
  T v{};
  if (at + sizeof(T) <= f.size()) std::memcpy(&v, f.data() + at, sizeof(T));
  return v;
}

// The first bytes of the .text section of a 64-bit ELF program; false when it has none.
bool ReadTextSection(const char* path, ScanBuffer& buf) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> f{std::istreambuf_iterator<char>(in), {}};
  if (f.size() < 64 || std::memcmp(f.data(),
                                   "\x7f"
                                   "ELF\x02",
                                   5) != 0)
    return false;
  const auto shoff = Field<std::uint64_t>(f, 0x28);
  const auto shentsize = Field<std::uint16_t>(f, 0x3A);
  const auto shnum = Field<std::uint16_t>(f, 0x3C);
  const auto shstrndx = Field<std::uint16_t>(f, 0x3E);
  const auto section = [&](std::size_t i) { return shoff + i * shentsize; };
  const auto names = Field<std::uint64_t>(f, section(shstrndx) + 0x18);
  for (std::size_t i = 0; i < shnum; ++i) {
    const auto name = names + Field<std::uint32_t>(f, section(i));
    if (name + 6 > f.size() || std::memcmp(f.data() + name, ".text", 6) != 0) continue;
    const auto offset = Field<std::uint64_t>(f, section(i) + 0x18);
    const auto size = Field<std::uint64_t>(f, section(i) + 0x20);
    if (size < buf.size() || offset + buf.size() > f.size()) return false;
    std::memcpy(buf.data(), f.data() + offset, buf.size());
    return true;
  }
  return false;
}

// A main signature-name file in a folder of its own, found through the program path, so that
// a generic key is looked up as in a scan. The folder is removed at exit.
class SignatureFolder {
 public:
  SignatureFolder() {
    char dirTemplate[] = "/tmp/vexmor-bench-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) return;
    path_ = dirTemplate;
    ProgramPath = Text(path_ + "/vexmor");
    std::vector<SigNameRecord> records = {
        {std::string(SignatureSelfTestKey), std::string(SignatureDBVersion)}};
    for (int i = 0; i < 1000; ++i) records.push_back({"Type_Exec1b.F" + std::to_string(i), "X"});
    std::string error;
    WriteSignatureNameFile(path_ + "/sorvane.qxv", SignatureNameFileLines(records), error);
  }
  ~SignatureFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::string path_;
};

void PrepareSignatureFile() { static SignatureFolder folder; }

void Run(benchmark::State& state, ScanBuffer buf) {
  PrepareSignatureFile();
  Text result;
  for (auto _ : state) {
    buf.Changed();  // each run is a new window, whose index is built anew
    ScanDosCode(result, buf, static_cast<std::uint16_t>(buf.size()), true);
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(result.empty() ? "no finding" : result.str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buf.size()));
}

void BM_ScanDosCodeRandom(benchmark::State& state) { Run(state, RandomBlock()); }
BENCHMARK(BM_ScanDosCodeRandom);

void BM_ScanDosCodeZeros(benchmark::State& state) { Run(state, ScanBuffer{}); }
BENCHMARK(BM_ScanDosCodeZeros);

void BM_ScanDosCodeProgramText(benchmark::State& state) {
  ScanBuffer buf;
  const bool real = ReadTextSection("/bin/ls", buf);
  if (!real) buf = RandomBlock();
  Run(state, buf);
  if (!real) state.SetLabel("/bin/ls unreadable: random bytes");
}
BENCHMARK(BM_ScanDosCodeProgramText);

// Random bytes with a CMP AH,4Bh; JZ handler of an unlisted fingerprint near the end: both
// loops search the whole block, and the generic key is looked up in a file of 1,001 records.
void BM_ScanDosCodeGenericKeyLookup(benchmark::State& state) {
  ScanBuffer buf = RandomBlock();
  SetByteAt(buf, 8000, 0x80);
  SetByteAt(buf, 8001, 0xFC);
  SetByteAt(buf, 8002, 0x4B);
  SetByteAt(buf, 8003, 0x74);
  hashsolver::PutCodeHash16(buf, 8004, 0x1234);
  Run(state, buf);
}
BENCHMARK(BM_ScanDosCodeGenericKeyLookup);

}  // namespace
