// The single-file scanner on arbitrary file contents: the header checks, the entry point and
// every detector of the chain on each window the scanner reads, with the data files of the build
// in place. Byte 1 of the input chooses the size the walk claims for the file (the file may have
// shrunk or grown since it was listed), byte 2 the scan options; the rest is the file.
//
// No input may end the process here: with valid data files every exit is a finding.
#include <cstdint>
#include <string>

#include "app/file_scanner.h"
#include "app/main_program.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "sigdb/dos_signatures.h"

namespace {

constexpr const char* kSampleName = "sample.bin";

// 0: the true size; 1..127: larger by a multiple of 521 (up to about 64 KB more, across the
// 8,192-byte and 65,280-byte limits); 128..255: smaller, down to 1/128 of it.
std::uint64_t ClaimedSize(std::uint8_t mode, std::uint64_t actual) {
  if (mode < 128) return actual + 521u * mode;
  return actual - actual * (mode - 128u) / 128u;
}

void SetOptions(std::uint8_t bits) {
  ScanOptions = ScanOptionsT{};
  ScanOptions.HeuristicsOn = (bits & 1) == 0;
  ScanOptions.DosFileHeuristicOn = (bits & 2) == 0;
  ScanOptions.EntryTrace = (bits & 4) != 0;
  ScanOptions.DebugMode = (bits & 8) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::Setup(argc, argv, true);
  InitDOSSignatures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzzsupport::ExitWatch watch;
  const std::size_t fileSize = size - 2;
  fuzzsupport::WriteWorkFile(kSampleName, data + 2, fileSize);
  SetOptions(data[1]);
  Text result("not cleared");
  ZKR_ScanASingleFile(result, kSampleName, ClaimedSize(data[0], fileSize));
  if (watch.Taken()) {
    fuzzsupport::Finding("the scan of a file ended the program with exit code " +
                         std::to_string(watch.Code()));
  }
  if (result == "not cleared") fuzzsupport::Finding("the scan left its result as it was");
  return 0;
}
