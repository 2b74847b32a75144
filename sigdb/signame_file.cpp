#include "sigdb/signame_file.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/console_utils.h"
#include "core/constant.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/filesys.h"
#include "platform/process.h"
#include "sigdb/name_codec.h"

std::int64_t (*SigFileClock)() = WallClockNanoseconds;
std::uint64_t SigFileReads = 0;

namespace {

// Every kind's file may also be found under this base name, with the kind as its extension.
constexpr std::string_view kSigFileBase = "sorvane.";
// The main signature-name file, required at start-up.
constexpr std::string_view kMainSigFile = "sorvane.qxv";

// Arguments of every self-test lookup.
constexpr std::int32_t kSelfTestSize = 10000;
constexpr std::uint16_t kSelfTestCount = 50;

// Scores above this name an unrecognised script when the file has no name for it.
constexpr std::uint16_t kUnknownScoreFloor = 150;

// The name of the matching record, from its name line (line number `lineNo` of the file): pair 1
// is K, pairs 2..n the stored bytes. A bad name pair is fatal; a bad K pair reads as 0.
Text DecodeNameLine(const std::string& line, std::int32_t lineNo, const Text& fileName) {
  const std::size_t n = line.size() / 2;
  Text bytes;
  for (std::size_t j = 2; j <= n; ++j) {
    std::uint8_t b = 0;
    int errPos = 0;
    if (!ReadHexPair(std::string_view(line).substr(2 * j - 2, 2), b, errPos)) {
      SigFileFatal("ZKRVBS: Internal hex decode error found! Line=" + FmtThousands(lineNo) +
                       " Pos=" + FmtThousands(static_cast<std::int32_t>(j)) +
                       " Err=" + FmtThousands(errPos) + " >" + line,
                   fileName);
    }
    bytes += static_cast<char>(b);
  }
  std::uint8_t k = 0;
  int errPos = 0;
  if (n < 1 || !ReadHexPair(std::string_view(line).substr(0, 2), k, errPos)) k = 0;
  Text name;
  UnscrambleName(name, bytes, k);
  return ExpandNameCodes(name);
}

// Finds the file of `kind`: the one beside the program that carries its name, else the shared
// base name. Shows the fatal screen when neither exists.
Text FindSigFile(const Text& kind) {
  const Text first(ProgramCompanionFile(ProgramPath.str(), kind.str()));
  const Text second = kSigFileBase + kind;
  Text found;
  if (!FindDataFile(first, found) && !FindDataFile(second, found)) {
    SigFileFatal("GetSigVirusName: Signature file " + second + " not found!", second);
  }
  return found;
}

// The file of each kind, held in memory. The search for a file costs a dozen or more file
// system calls and reading it a few more, for every scanned file, while the answer changes only
// when a file changes or goes away (the search begins in the start directory, not in the one
// being walked). So a lookup serves the lines held from the last read, after one look at the
// file's identity: the file is read again when it changed since (another file under the name, a
// new size or time stamp) and while it had changed within kUnsettledNs before it was read, as a
// write within the file system's clock granularity may leave the time stamps as they were. A
// file that no longer exists is searched for anew.
struct HeldSigFile {
  Text kind;
  Text path;
  FileState state;
  // The lines may be served without reading: read whole, and unchanged for a while before.
  bool settled = false;
  std::vector<std::string> lines;
};
std::array<HeldSigFile, 3> g_heldSigFiles;
constexpr std::int64_t kUnsettledNs = 2000000000;

HeldSigFile& HeldSlot(const Text& kind) {
  for (HeldSigFile& f : g_heldSigFiles) {
    if (f.kind == kind) return f;
  }
  for (HeldSigFile& f : g_heldSigFiles) {
    if (f.kind.empty()) {
      f.kind = kind;
      return f;
    }
  }
  HeldSigFile& last = g_heldSigFiles.back();
  last = {};
  last.kind = kind;
  return last;
}

// Reads the file `path` into `held`, each line cut at 255 characters; false when it does not
// open. A read failure ends the lines there, and such lines are read again at the next lookup.
bool ReadSigFile(HeldSigFile& held, const Text& path) {
  TextReader reader;
  if (!reader.Open(DataFileAt(path.str()), kSigFileBufferSize)) return false;
  ++SigFileReads;
  held.path = path;
  held.state = reader.State();
  held.lines.clear();
  std::string line;
  while (reader.ReadLine(line)) held.lines.push_back(line);
  const bool failed = IoResult() != 0;
  if (!reader.Close()) WritePlainLine("GetVirusName: Close Error on " + path);
  IoResult();
  const FileState& id = held.state;
  held.settled = !failed && id.known &&
                 SigFileClock() - std::max(id.modifiedNs, id.changedNs) >= kUnsettledNs;
  return true;
}

// The lines of the file of `kind`, as it is now; null when the file exists but cannot be
// opened. Shows the fatal screen when no file of the kind exists.
const HeldSigFile* SigFileLines(const Text& kind) {
  HeldSigFile& held = HeldSlot(kind);
  if (!held.path.empty()) {
    if (held.settled && StateOf(DataFileAt(held.path.str())) == held.state) return &held;
    if (ReadSigFile(held, held.path)) return &held;
  }
  IoResult();
  held = {};
  held.kind = kind;
  const Text found = FindSigFile(kind);
  if (!ReadSigFile(held, found)) {
    held.path.clear();
    return nullptr;
  }
  return &held;
}

// Line `i` (from 0) of the file, or an empty text past its end.
const std::string& LineAt(const HeldSigFile& file, std::size_t i) {
  static const std::string kNone;
  return i < file.lines.size() ? file.lines[i] : kNone;
}

// Line 2 must begin with the version, else the file is fatal.
void CheckVersionLine(const HeldSigFile& file) {
  const std::string& line = LineAt(file, 1);
  if (line.starts_with(SignatureDBVersion)) return;
  WritePlainLine("\a");
  WritePlainLine(Text::WholeLetters("[!] Got: [" + line + "]"));
  SigFileFatal("Incorrect signature header found, please update! [Header mismatch]", file.path);
}

// The records from line 3 on, up to the first whose key line equals `key`: its decoded name, or
// empty when none matches.
Text FindRecordName(const HeldSigFile& file, const Text& key) {
  for (std::size_t i = 2; i < file.lines.size(); i += 2) {
    if (file.lines[i] == key.str()) {
      return DecodeNameLine(LineAt(file, i + 1), static_cast<std::int32_t>(i + 2), file.path);
    }
  }
  return Text();
}

// The name for a script that has no record but scored high, and the size suffix of two worm
// families.
void AddUnknownAndSize(Text& name, std::int32_t size, std::uint16_t count, bool allowUnknown) {
  if (count > kUnknownScoreFloor && name.empty() && allowUnknown) {
    name = "VBS.Unknown.R" + FmtThousandsTrim(count);
  }
  const Text upper = UpperStr(name);
  if (upper.contains("LOVELETTER") || upper.contains("ZULU")) {
    name += "/" + FmtThousandsTrim(size);
  }
}

// Waits for ENTER; at the end of input, or with no input at all, it returns at once.
[[noreturn]] void WaitAndHalt() {
  ConsoleReadLine();
  HaltProgram(9);
}

// The self-test lookup of `kind`: true when its record names the version exactly.
bool SelfTestPasses(const Text& kind) {
  Text name;
  GetSigVirusName(name, kind, SignatureSelfTestKey, kSelfTestSize, kSelfTestCount, true);
  return name == SignatureDBVersion;
}

}  // namespace

void GetSigVirusName(Text& result, const Text& kind, const Text& key, std::int32_t size,
                     std::uint16_t count, bool allowUnknown) {
  result.clear();
  const HeldSigFile* file = SigFileLines(kind);
  if (file == nullptr) {
    IoResult();
    return;
  }
  CheckVersionLine(*file);
  Text name = FindRecordName(*file, key);
  AddUnknownAndSize(name, size, count, allowUnknown);
  result = name;
}

void SigFileFatal(const Text& message, const Text& fileName) {
  WritePlainLine();
  WritePlainLine(BannerLine("Fatal Error"));
  WritePlainLine(message);
  WritePlainLine(Text::WholeLetters("Program invoked = " + ProgramPath.str()));
  WritePlainLine(Text::WholeLetters("Signature File  = " + fileName.str()));
  WritePlainLine(Text("Version needed  = [") + SignatureDBVersion + "]   Hit [ENTER] to abort!");
  WaitAndHalt();
}

void SignatureVersionFatal(const Text& reason) {
  WritePlainLine("\a");
  WritePlainLine(BannerLine("Verify ZKRVBS Check - Fatal Error"));
  WritePlainLine("Reason = " + reason);
  WritePlainLine(Text("Internal DB format needed = [") + SignatureDBVersion + "]");
  WritePlainLine(Text::WholeLetters("Called by " + ProgramPath.str()));
  WritePlainLine("Hit ENTER to quit");
  WaitAndHalt();
}

void VerifyScriptSignatureFiles() {
  if (!SelfTestPasses("irc")) {
    SignatureVersionFatal("IRC Signaturefile: corrupt/invalid version [L1522]");
  }
  if (!SelfTestPasses("wsm")) {
    SignatureVersionFatal("WSM Signaturefile: corrupt/invalid version [L1524]");
  }
}

void CheckSignatureFiles() {
  Text found;
  if (!FindDataFile(kMainSigFile, found)) {
    WritePlainLine(BannerLine("Critical Error"));
    WritePlainLine("[!] Required signature database not found: " + found);
    HaltProgram(42);
  }
  if (!SelfTestPasses("qxv")) {
    WritePlainLine(BannerLine("Critical Error"));
    WritePlainLine("[!] QXV Signaturefile: corrupt/invalid version [L1060]");
    HaltProgram(43);
  }
  VerifyScriptSignatureFiles();
}

void ForgetSigFileLocations() {
  for (HeldSigFile& f : g_heldSigFiles) f = {};
}
