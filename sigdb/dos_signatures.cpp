#include "sigdb/dos_signatures.h"

#include <algorithm>
#include <string>

#include "core/console_utils.h"
#include "core/constant.h"
#include "platform/console.h"
#include "sigdb/dos_signature_ext.h"
#include "sigdb/dos_signature_rows.h"

std::uint16_t wDosSigs = 0;
std::array<Text, MaxDosSigs + 1> SigName;
std::array<DosSigPattern, MaxDosSigs + 1> SigBytes{};
std::array<std::uint8_t, MaxDosSigs + 1> SigLen{};
std::array<std::uint16_t, kWordCount> FirstRowByWord{};
std::array<std::uint16_t, kWordCount> LastRowByWord{};
std::array<bool, kWordCount> FirstWordSeen{};
std::array<bool, kWordCount> SecondWordSeen{};

namespace {

// Scan lengths below this are not searched, though a 7-byte pattern would fit.
constexpr std::uint16_t kMinScanLength = kDosSigBytes;
// From this scan length on the search drops the last kDosSigBytes bytes, so that no comparison
// reads past byte 8,185 of the block.
constexpr std::uint16_t kShortenFrom = 8177;
// The last start offset lies this many bytes before the scan length; a comparison there reads up
// to 8 bytes past it.
constexpr int kLastOffsetBack = 6;

constexpr std::string_view kGuardPrefix = "!!!Internal_Bug:";
// The name of the slot right after the last row.
constexpr std::string_view kEndGuard = "<!!!__BUG__!!!>";

std::uint16_t PatternWord(const DosSigPattern& p, int at) {
  return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}

[[noreturn]] void HaltTableFull(int w) {
  ConsoleWriteLine("--=[ WAY TOO MUCH DOS SIGNATURES! ]=------------------------");
  ConsoleWriteLine(Text(std::to_string(w) + ": ") + SigName[w - 1]);
  HaltProgram(1);
}

[[noreturn]] void HaltBadPair(const Text& pattern, const Text& name, int w, int pair, int badPos) {
  ConsoleWriteLine("--=[ DOS Signature Extension ]=------------------------");
  ConsoleWriteLine("ERROR: Wrong Signature in the file sorvane.ext/dse!");
  ConsoleWriteLine("SIG=" + pattern + "  Name=" + name + "  Nr.: " + std::to_string(w));
  ConsoleWriteLine("Pos= " + std::to_string(2 * pair) + ", Err=" + std::to_string(badPos) +
                   ", Program terminated!");
  HaltProgram(1);
}

// Pattern byte `pair` (1-based) of row w, read from characters 2*pair - 1 and 2*pair.
std::uint8_t ParsePair(const Text& pattern, const Text& name, int w, int pair) {
  std::uint8_t value = 0;
  int errPos = 0;
  if (!ReadHexPair(std::string_view(pattern).substr(2 * pair - 2, 2), value, errPos)) {
    HaltBadPair(pattern, name, w, pair, errPos);
  }
  return value;
}

bool RowMatchesAt(int row, const ScanBuffer& buf, int i) {
  const DosSigPattern& p = SigBytes[row];
  if (p[0] != ByteAt(buf, i) || p[1] != ByteAt(buf, i + 1)) return false;
  for (int m = 3; m <= SigLen[row]; ++m) {
    if (p[m - 1] != ByteAt(buf, i + m - 1)) return false;
  }
  return true;
}

// The first row that matches, at the lowest offset 0..len - 6 and there at the lowest row; 0
// when none does.
int FindFirstMatch(const ScanBuffer& buf, int len) {
  for (int i = 0; i <= len - kLastOffsetBack; ++i) {
    const std::uint16_t w1 = WordAt(buf, i);
    if (!FirstWordSeen[w1] || !SecondWordSeen[WordAt(buf, i + 2)]) continue;
    // The range may hold rows of other first words when extension rows follow the built-in ones.
    for (int k = FirstRowByWord[w1]; k <= LastRowByWord[w1]; ++k) {
      if (RowMatchesAt(k, buf, i)) return k;
    }
  }
  return 0;
}

Text ReportedName(const Text& name) {
  return (!name.empty() && name[0] == '.' ? "Boot" : "DOS.") + name;
}

}  // namespace

void InitDOSSignatures() {
  wDosSigs = 0;
  ResetDOSSignatureNames();
  for (const DosSignatureRow& row : kBuiltInDosSignatures) {
    AddDOSSignature(row.pattern, row.name);
  }
  LoadDOSSignatureExtension();
  BuildDOSSignatureIndex();
}

void AddDOSSignature(const Text& pattern, const Text& name) {
  ++wDosSigs;
  const int w = wDosSigs;
  if (w >= MaxDosSigs) HaltTableFull(w);
  SigName[w] = name.substr(0, kDosSigNameLen);
  // Callers pass at most 28 characters; a longer pattern is not read past the slot's bytes.
  const int n = static_cast<int>(std::min<std::size_t>(pattern.size() / 2, kDosSigBytes));
  // Bytes past the pattern are 0 even in a slot that held a longer row before.
  SigBytes[w] = DosSigPattern{};
  for (int i = 1; i <= n; ++i) SigBytes[w][i - 1] = ParsePair(pattern, name, w, i);
  SigLen[w] = static_cast<std::uint8_t>(n);
  SigName[w + 1] = kEndGuard;
}

void BuildDOSSignatureIndex() {
  FirstRowByWord.fill(wDosSigs);
  LastRowByWord.fill(1);
  FirstWordSeen.fill(false);
  SecondWordSeen.fill(false);
  for (std::uint16_t j = 1; j <= wDosSigs; ++j) {
    const std::uint16_t w1 = PatternWord(SigBytes[j], 0);
    FirstWordSeen[w1] = true;
    if (j < FirstRowByWord[w1]) FirstRowByWord[w1] = j;
    if (j > LastRowByWord[w1]) LastRowByWord[w1] = j;
    SecondWordSeen[PatternWord(SigBytes[j], 2)] = true;
  }
}

void ResetDOSSignatureNames() {
  for (int slot = 1; slot <= MaxDosSigs; ++slot) {
    SigName[slot] = kGuardPrefix + FmtThousandsTrim(slot);
  }
}

void DOSSignatureScan(Text& result, const ScanBuffer& buf, std::uint16_t len) {
  result.clear();
  if (len < kMinScanLength) return;
  if (len >= kShortenFrom) len = static_cast<std::uint16_t>(len - kDosSigBytes);
  try {
    const int row = FindFirstMatch(buf, len);
    if (row != 0) result = ReportedName(SigName[row]);
  } catch (...) {
    ConsoleWriteLine("[!] Exception: DOSSignatureScan");
    throw;
  }
}
