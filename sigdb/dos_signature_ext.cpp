#include "sigdb/dos_signature_ext.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// A row's pattern bytes as two machine words, for comparing whole patterns at once: its first 8
// and its last 8 bytes (they overlap), each read whole.
struct PackedPattern {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  bool operator==(const PackedPattern&) const = default;
};

PackedPattern Pack(const DosSigPattern& p) {
  PackedPattern r;
  std::memcpy(&r.lo, p.data(), sizeof r.lo);
  std::memcpy(&r.hi, p.data() + p.size() - sizeof r.hi, sizeof r.hi);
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
  ConsoleWriteLine();
  ConsoleWriteLine("#1=" + std::to_string(j) + "  #2=" + std::to_string(i));
  ConsoleWriteLine(SigName[j] + " <> " + SigName[i]);
  ConsoleWriteLine(bytes);
  HaltProgram(2);
}

// The rows 1..wDosSigs grouped by their first pattern byte, each group in ascending order.
std::array<std::vector<std::uint16_t>, 256> RowsByFirstByte() {
  std::array<std::vector<std::uint16_t>, 256> groups;
  for (std::uint16_t row = 1; row <= wDosSigs; ++row) groups[SigBytes[row][0]].push_back(row);
  return groups;
}

// Row i repeats row j when it begins with row j's whole pattern; bytes past row i's own length
// count as 0. The first such pair, by j and then i, ends the process. A row of length 0 is
// repeated by the row right after it; a longer row only by later rows of its first byte, so only
// those are compared.
void CheckDuplicates() {
  const auto groups = RowsByFirstByte();
  for (int j = 1; j < wDosSigs; ++j) {
    if (SigLen[j] == 0) HaltDuplicate(j, j + 1);
    const PackedPattern mask = LengthMask(SigLen[j]);
    const PackedPattern whole = Pack(SigBytes[j]) & mask;
    const std::vector<std::uint16_t>& group = groups[SigBytes[j][0]];
    for (auto i = std::upper_bound(group.begin(), group.end(), j); i != group.end(); ++i) {
      if ((Pack(SigBytes[*i]) & mask) == whole) HaltDuplicate(j, *i);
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
  TextReader file;
  // A file that cannot be opened, and an error while reading or closing it, are passed over
  // silently: their pending I/O failure is read and dropped here, so the scan does not meet it.
  if (!file.Open(DataFileAt(found.str()))) {
    IoResult();
    return;
  }
  AddRecords(file);
  file.Close();
  IoResult();
  CheckDuplicates();
}
