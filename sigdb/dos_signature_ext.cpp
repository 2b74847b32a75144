#include "sigdb/dos_signature_ext.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "core/console_utils.h"
#include "core/constant.h"
#include "platform/console.h"
#include "platform/filesys.h"
#include "sigdb/dos_signatures.h"

namespace {

constexpr const char* kExtensionFileName = "sorvane.dse";

// A record's fields, in columns counted after the line's leading blanks: the pattern in columns
// 1-28, a separator in column 29 that is ignored, the name in columns 30-57; the rest is ignored.
constexpr std::size_t kPatternColumns = 2 * kDosSigBytes;
constexpr std::size_t kNameColumn = kPatternColumns + 2;
constexpr std::size_t kNameColumns = 28;

// Splits one line into a pattern and a name. False for a line that adds no row: nothing but
// blanks in the pattern columns, or a ";" there (a comment).
bool ParseRecord(const Text& line, Text& pattern, Text& name) {
  const Text record = LTrim(line);
  pattern = DelSpaces(record.substr(0, kPatternColumns));
  if (pattern.empty() || pattern.contains(";")) return false;
  pattern = LTrim(RTrim(UpperStr(pattern)));
  name = LTrim(RTrim(record.substr(kNameColumn - 1, kNameColumns)));
  return true;
}

void AddRecords(TextReader& file) {
  std::string line;
  Text pattern;
  Text name;
  while (file.ReadLine(line, kMaxText)) {
    if (ParseRecord(Text(line), pattern, name)) AddDOSSignature(pattern, name);
  }
}

// A row's pattern bytes as two machine words, for comparing whole patterns at once.
struct PackedPattern {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  bool operator==(const PackedPattern&) const = default;
};

PackedPattern Pack(const DosSigPattern& p) {
  PackedPattern r;
  std::memcpy(&r.lo, p.data(), sizeof r.lo);
  std::memcpy(&r.hi, p.data() + sizeof r.lo, p.size() - sizeof r.lo);
  return r;
}

PackedPattern operator&(const PackedPattern& a, const PackedPattern& b) {
  return {a.lo & b.lo, a.hi & b.hi};
}

// Selects the first `len` bytes of a packed pattern.
PackedPattern LengthMask(int len) {
  DosSigPattern ones{};
  for (int m = 0; m < len; ++m) ones[m] = 0xFF;
  return Pack(ones);
}

[[noreturn]] void HaltDuplicate(int j, int i) {
  Text bytes;
  for (int m = 0; m < SigLen[j]; ++m) bytes += HexStr(SigBytes[j][m], 2);
  ConsoleWriteLine("----=[ DSE: Dupes found ]=--------");
  ConsoleWriteLine("");
  ConsoleWriteLine("#1=" + std::to_string(j) + "  #2=" + std::to_string(i));
  ConsoleWriteLine(SigName[j] + " <> " + SigName[i]);
  ConsoleWriteLine(bytes);
  HaltProgram(2);
}

// Row i repeats row j when it begins with row j's whole pattern; bytes past row i's own length
// count as 0. The first such pair, by j and then i, ends the process.
void CheckDuplicates() {
  for (int j = 1; j < wDosSigs; ++j) {
    const PackedPattern mask = LengthMask(SigLen[j]);
    const PackedPattern whole = Pack(SigBytes[j]) & mask;
    for (int i = j + 1; i <= wDosSigs; ++i) {
      if ((Pack(SigBytes[i]) & mask) == whole) HaltDuplicate(j, i);
    }
  }
}

}  // namespace

void LoadDOSSignatureExtension() {
  Text found;
  if (!FindDataFile(kExtensionFileName, found)) {
    ConsoleWriteLine(Text("[!] ERROR: Can not load DOS signature ext. file: ") + found);
    return;
  }
  {
    TextReader file;
    if (!file.Open(found.str())) return;
    AddRecords(file);
    // The reader closes the file on every way out of this block; an error on closing is ignored.
  }
  CheckDuplicates();
}
