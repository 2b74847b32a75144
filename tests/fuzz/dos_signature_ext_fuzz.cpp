// The DOS signature extension file: the input is "sorvane.dse"; the table is built anew from
// the built-in rows and the file (rows, duplicate check, index), then the input is scanned as a
// window. A bad row or a full table (exit code 1) and a duplicate (exit code 2) are expected
// ways out; any other exit is a finding, and so is an index that misses a row.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/scan_buffer.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "sigdb/dos_signature_ext.h"
#include "sigdb/dos_signature_rows.h"
#include "sigdb/dos_signatures.h"

namespace {

// The start-up of the table as InitDOSSignatures does it, less the renaming of the 5,850 guard
// names: that step does not read the file and took most of the time of an input.
void BuildTable() {
  wDosSigs = 0;
  for (const DosSignatureRow& row : kBuiltInDosSignatures) {
    AddDOSSignature(Text(row.pattern), Text(row.name));
  }
  LoadDOSSignatureExtension();
  BuildDOSSignatureIndex();
}

std::uint16_t FirstWord(const DosSigPattern& p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint16_t SecondWord(const DosSigPattern& p) {
  return static_cast<std::uint16_t>(p[2] | (p[3] << 8));
}

// Every row lies within the index range of its first word, and both of its words are marked.
void CheckIndex() {
  for (std::uint16_t row = 1; row <= wDosSigs; ++row) {
    const std::uint16_t w1 = FirstWord(SigBytes[row]);
    if (!FirstWordSeen[w1] || !SecondWordSeen[SecondWord(SigBytes[row])] ||
        FirstRowByWord[w1] > row || LastRowByWord[w1] < row) {
      fuzzsupport::Finding("the index misses row " + std::to_string(row));
    }
  }
}

void CheckFinding(const Text& result) {
  if (!result.empty() && !result.str().starts_with("DOS.") && !result.str().starts_with("Boot")) {
    fuzzsupport::Finding("a signature finding without its prefix: " + result.str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::Setup(argc, argv, false);
  ResetDOSSignatureNames();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ExitWatch watch;
  fuzzsupport::WriteWorkFile("sorvane.dse", data, size);
  try {
    BuildTable();
  } catch (const fuzzsupport::ExitTaken& e) {
    fuzzsupport::ExpectExitIn(e.code, {1, 2}, "loading the extension file");
    return 0;
  }
  if (watch.Taken()) fuzzsupport::Finding("an exit was caught on the way up");
  CheckIndex();
  ScanBuffer buf;
  FillScanBuffer(buf);
  const std::size_t len = std::min(size, buf.size());
  std::copy_n(data, len, buf.begin());
  Text result;
  DOSSignatureScan(result, buf, static_cast<std::uint16_t>(len));
  CheckFinding(result);
  return 0;
}
