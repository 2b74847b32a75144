#include "sigdb/signame_file.h"

#include <array>
#include <string>

#include "core/console_utils.h"
#include "core/constant.h"
#include "platform/console.h"
#include "platform/filesys.h"
#include "platform/process.h"
#include "sigdb/name_codec.h"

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

// Where the file of each kind was found last. The search for a file costs a dozen or more file
// system calls and would run for every scanned file, while its answer changes only when a file
// goes away (it begins in the start directory, not in the one being walked): a remembered file
// that still opens is read again as it is now; else the search runs anew.
struct FoundSigFile {
  Text kind;
  Text path;
};
std::array<FoundSigFile, 3> g_foundSigFiles;

FoundSigFile& FoundSlot(const Text& kind) {
  for (FoundSigFile& f : g_foundSigFiles) {
    if (f.kind == kind) return f;
  }
  for (FoundSigFile& f : g_foundSigFiles) {
    if (f.kind.empty()) {
      f.kind = kind;
      return f;
    }
  }
  FoundSigFile& last = g_foundSigFiles.back();
  last = {kind, Text()};
  return last;
}

// Opens the file of `kind` for reading, the remembered one when it still opens; `fileName` is
// its name. Shows the fatal screen when no file of the kind exists.
bool OpenSigFile(const Text& kind, TextReader& reader, Text& fileName) {
  FoundSigFile& slot = FoundSlot(kind);
  if (!slot.path.empty() && reader.Open(slot.path.str(), kSigFileBufferSize)) {
    fileName = slot.path;
    return true;
  }
  IoResult();
  slot.path.clear();
  fileName = FindSigFile(kind);
  if (!reader.Open(fileName.str(), kSigFileBufferSize)) return false;
  slot.path = fileName;
  return true;
}

// Reads lines 1 and 2; a line 2 that does not begin with the version is fatal.
void CheckVersionLine(TextReader& reader, const Text& fileName) {
  std::string line;
  reader.ReadLine(line);
  reader.ReadLine(line);
  if (line.starts_with(SignatureDBVersion)) return;
  reader.Close();
  WritePlainLine("\a");
  WritePlainLine(Text("[!] Got: [") + line + "]");
  SigFileFatal("Incorrect signature header found, please update! [Header mismatch]", fileName);
}

// Reads records up to the first whose key line equals `key` and decodes its name. Stops at the
// end of the file or at a read failure; the name is then empty.
Text FindRecordName(TextReader& reader, const Text& key, const Text& fileName) {
  std::int32_t lineNo = 2;
  std::string keyLine;
  std::string nameLine;
  while (reader.ReadLine(keyLine)) {
    reader.ReadLine(nameLine);
    lineNo += 2;
    if (keyLine == key.str()) return DecodeNameLine(nameLine, lineNo, fileName);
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
  Text fileName;
  TextReader reader;
  if (!OpenSigFile(kind, reader, fileName)) {
    IoResult();
    return;
  }
  CheckVersionLine(reader, fileName);
  Text name = FindRecordName(reader, key, fileName);
  IoResult();
  if (!reader.Close()) WritePlainLine("GetVirusName: Close Error on " + fileName);
  IoResult();
  AddUnknownAndSize(name, size, count, allowUnknown);
  result = name;
}

void SigFileFatal(const Text& message, const Text& fileName) {
  WritePlainLine();
  WritePlainLine(BannerLine("Fatal Error"));
  WritePlainLine(message);
  WritePlainLine("Program invoked = " + ProgramPath);
  WritePlainLine("Signature File  = " + fileName);
  WritePlainLine(Text("Version needed  = [") + SignatureDBVersion + "]   Hit [ENTER] to abort!");
  WaitAndHalt();
}

void SignatureVersionFatal(const Text& reason) {
  WritePlainLine("\a");
  WritePlainLine(BannerLine("Verify ZKRVBS Check - Fatal Error"));
  WritePlainLine("Reason = " + reason);
  WritePlainLine(Text("Internal DB format needed = [") + SignatureDBVersion + "]");
  WritePlainLine("Called by " + ProgramPath);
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
  for (FoundSigFile& f : g_foundSigFiles) f = {};
}
