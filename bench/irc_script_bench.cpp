// Cost of the IRC, batch and shell worm detector on whole files, each ending in the lookup in
// an irc file of a few hundred records: a 64 KiB IRC-client script whose lines add nothing to
// the key (so every line is read and tested), a shell script of the same size (read up to
// 16,000 characters), 1 MB text files that are no script (lines of prose, where the start
// search gives up after 16 lines, and one line without a line end, read whole), and 16 MiB of
// zeros (one line that keeps nothing, read whole).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/console_utils.h"
#include "heuristics_script/irc_script.h"
#include "sigdb/signame_file.h"
#include "sigdb/signame_pack.h"

namespace {

// A folder with the irc file and the samples, made once and entered for the benchmarks.
class BenchFolder {
 public:
  BenchFolder() {
    dir_ =
        std::filesystem::temp_directory_path() / ("vexmor-irc-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    ProgramPath = Text((dir_ / "vexmor").string());
    std::vector<SigNameRecord> records = {
        {std::string(SignatureSelfTestKey), std::string(SignatureDBVersion)}};
    for (int i = 0; i < 300; ++i) {
      records.push_back(
          {"KEY" + std::to_string(i) + "ABCD1234EFGH5678", "Bench.Worm." + std::to_string(i)});
    }
    std::string error;
    WriteSignatureNameFile((dir_ / "sorvane.irc").string(), SignatureNameFileLines(records), error);
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

 private:
  std::filesystem::path dir_;
};

BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

std::string Repeat(const std::string& head, const std::string& line, std::size_t size) {
  std::string text = head;
  for (int i = 0; text.size() < size; ++i) {
    text += 'n';
    text += std::to_string(i);
    text += line;
  }
  return text;
}

void RunOn(benchmark::State& state, const std::string& path, std::size_t size) {
  Text result;
  for (auto _ : state) {
    ScanIrcScript(result, path, false);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_IrcScript64K(benchmark::State& state) {
  const std::string text = Repeat("[script]\r\n", "=/echo -a the quick brown fox jumps\r\n", 65536);
  RunOn(state, Folder().Write("script.ini", text), text.size());
}
BENCHMARK(BM_IrcScript64K);

void BM_ShellScript64K(benchmark::State& state) {
  const std::string text = Repeat("#!/bin/sh\n", "=$(ls -l | grep x) || echo none\n", 65536);
  RunOn(state, Folder().Write("script.sh", text), text.size());
}
BENCHMARK(BM_ShellScript64K);

void BM_TextLines1M(benchmark::State& state) {
  const std::string text = Repeat("", " the quick brown fox jumps over the lazy dog\n", 1 << 20);
  RunOn(state, Folder().Write("lines.txt", text), text.size());
}
BENCHMARK(BM_TextLines1M);

void BM_TextOneLine1M(benchmark::State& state) {
  const std::string text(1 << 20, 'x');
  RunOn(state, Folder().Write("oneline.txt", text), text.size());
}
BENCHMARK(BM_TextOneLine1M);

void BM_TextZeros16M(benchmark::State& state) {
  const std::string text(16 << 20, '\0');
  RunOn(state, Folder().Write("zeros.bin", text), text.size());
}
BENCHMARK(BM_TextZeros16M);

}  // namespace
