// Throughput of the script heuristic on files that it reads whole: a 64 KiB HTML page, a
// 1 MB VBS file, a 16 MiB HTML page of short lines and one on one line, all with markup at the
// top (so the plain-text stop does not apply), and 16 MiB of zeros (empty lines, which the stop
// does not count); none has a keyword until a last line whose keyword shows that the reading
// reached the end.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "heuristics_script/script_file.h"

namespace {

std::string WriteSample(const std::string& name, const std::string& head, const std::string& body,
                        std::size_t size) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::string text = head;
  while (text.size() < size) text += body;
  text += "x=a.CopyFile\r\n";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void ScanWhole(benchmark::State& state, const std::string& path) {
  Text result;
  for (auto _ : state) {
    ScanScriptFile(result, path, true, true);
    benchmark::DoNotOptimize(result);
  }
  if (result.str().find("01//") == std::string::npos) {
    state.SkipWithError("the file was not read to its end");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
  std::filesystem::remove(path);
}

void BM_ScriptHtmlPage64K(benchmark::State& state) {
  const std::string path = WriteSample(
      "vexmor_bench_page.html", "<html>\r\n<head><title>Notes</title></head>\r\n",
      "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.</p>\r\n",
      64 * 1024);
  ScanWhole(state, path);
}
BENCHMARK(BM_ScriptHtmlPage64K);

void BM_ScriptVbsFile1M(benchmark::State& state) {
  const std::string path =
      WriteSample("vexmor_bench_file.vbs", "Set sh = CreateObject(\"Some.Thing\")\r\n",
                  "Dim counter, total\r\n  counter = counter + 1  ' step\r\n"
                  "  If counter > 10 Then total = total + counter\r\n  msg = \"value \" & total\r\n"
                  "End If\r\n\r\n",
                  1024 * 1024);
  ScanWhole(state, path);
}
BENCHMARK(BM_ScriptVbsFile1M);

void BM_ScriptHtmlOneLine16M(benchmark::State& state) {
  const std::string path = WriteSample(
      "vexmor_bench_oneline.html", "<html>\r\n",
      "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.</p>", 16 << 20);
  ScanWhole(state, path);
}
BENCHMARK(BM_ScriptHtmlOneLine16M);

// The same page as 16 MiB of short lines: the cost of each line (reading, hash, filter) shows.
void BM_ScriptHtmlLines16M(benchmark::State& state) {
  const std::string path = WriteSample(
      "vexmor_bench_lines.html", "<html>\r\n",
      "<p class=\"x\">Lorem ipsum dolor sit amet consectetur adipiscing elit sed do</p>\n",
      16 << 20);
  ScanWhole(state, path);
}
BENCHMARK(BM_ScriptHtmlLines16M);

void BM_ScriptZeros16M(benchmark::State& state) {
  const std::string path =
      WriteSample("vexmor_bench_zeros.bin", "", std::string(1 << 16, '\0'), 16 << 20);
  ScanWhole(state, path);
}
BENCHMARK(BM_ScriptZeros16M);

}  // namespace
