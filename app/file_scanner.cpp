#include "app/file_scanner.h"

#include <memory>

#include "app/main_program.h"
#include "core/constant.h"
#include "core/entry_point.h"
#include "core/exception.h"
#include "core/scan_buffer.h"
#include "heuristics_dos/crypt_loop.h"
#include "heuristics_dos/dos_code_dispatcher.h"
#include "heuristics_dos/dos_file_heuristic.h"
#include "heuristics_dos/haifa_amoeba.h"
#include "heuristics_dos/size_feature_suffix.h"
#include "heuristics_dos/tiny_virus.h"
#include "heuristics_script/irc_script.h"
#include "heuristics_script/script_file.h"
#include "platform/console.h"
#include "platform/escape.h"
#include "platform/filesys.h"
#include "sigdb/dos_signatures.h"

WindowDetector DetectorHook = nullptr;

namespace {

// Everything one call works on.
struct FileScan {
  FileScan(FileToScan& f, std::uint64_t bytes) : file(f.file), fileName(f.fullName), size(bytes) {}
  OpenedFile& file;
  const std::string& fileName;
  std::uint64_t size;
  std::unique_ptr<ScanBuffer> buffer;
  std::uint16_t scanLength = 0;
  std::int32_t entry = 0;
  std::int32_t firstEntry = 0;
  bool startsWithCall = false;
  Text result;
};

void Log(const std::string& line) {
  if (ScanOptions.LogEnabled) ScanLogWrite(line);
}

// Reads up to `count` bytes at `offset` to the start of the buffer; -1 on failure.
std::int64_t ReadToBuffer(FileScan& s, std::size_t count, std::uint64_t offset) {
  return s.file.ReadAt(s.buffer->data(), count, offset);
}

Text HexBytes(const ScanBuffer& buf, int count) {
  Text r;
  for (int i = 0; i < count; ++i) r += HexStr(ByteAt(buf, i), 2);
  return r;
}

// The detectors of one window, each only while the result is empty: the DOS signature scan
// (a finding gets the size-and-feature suffix), then the DOS file heuristic unless `nofile`
// is given, the DOS code dispatcher (reporting generic names when heuristics are on), the
// tiny-virus heuristic and the decryption-loop detector (both without generic names).
void RunDetectors(FileScan& s) {
  if (DetectorHook != nullptr) DetectorHook(s.result, *s.buffer, s.scanLength, s.size);
  if (!s.result.empty()) return;
  DOSSignatureScan(s.result, *s.buffer, s.scanLength);
  if (!s.result.empty()) {
    const auto sizeLow = static_cast<std::uint16_t>(s.size);
    s.result += SizeFeatureSuffix(*s.buffer, s.scanLength, sizeLow, true);
  }
  if (s.result.empty() && ScanOptions.DosFileHeuristicOn) {
    DosFileHeuristic(s.result, *s.buffer, s.scanLength, ScanOptions.DebugMode);
  }
  if (s.result.empty()) {
    ScanDosCode(s.result, *s.buffer, s.scanLength, ScanOptions.HeuristicsOn);
  }
  // The tiny-virus heuristic may rewrite two instruction shapes of this window in place; the
  // decryption-loop detector after it sees the rewritten bytes, the next window is read anew.
  if (s.result.empty()) TinyVirusHeuristic(s.result, *s.buffer, false, s.scanLength);
  if (s.result.empty()) DetectCryptLoop(s.result, *s.buffer, false);
}

bool HasMzHeader(const ScanBuffer& buf) {
  const std::uint8_t a = ByteAt(buf, 0), b = ByteAt(buf, 1);
  return (a == 'M' && b == 'Z') || (a == 'Z' && b == 'M');
}

// The tests of the header that may end the scan with a note. True when the scan goes on.
bool CheckNewStyleHeader(FileScan& s) {
  const std::uint32_t dwPE = static_cast<std::uint32_t>(WordAt(*s.buffer, 60)) |
                             (static_cast<std::uint32_t>(WordAt(*s.buffer, 62)) << 16);
  if (dwPE > s.size) {
    s.result = "Warning: Corrupted_WinPE-Head " + HexStr(dwPE, 16);
    return false;
  }
  if (dwPE < kHeaderSize) return true;
  if (ReadToBuffer(s, kNewHeaderSize, dwPE) < 0) {
    s.result = "Note: Corrupt PE Head";
    Log("Warning: FileRead-Error#2 on file: " + s.fileName + "!");
    return false;
  }
  const std::string two{static_cast<char>(ByteAt(*s.buffer, 0)),
                        static_cast<char>(ByteAt(*s.buffer, 1))};
  if (std::string_view("NE PE LX LE").find(two) != std::string_view::npos) {
    s.result = "Note: Extension_EXE." + two;
    if (ScanOptions.EntryTrace) ConsoleWriteLine(s.result);
    return false;
  }
  return true;
}

bool CheckHeader(FileScan& s) {
  const bool mz = HasMzHeader(*s.buffer);
  if (!mz && EntryFound && s.size >= 0xFF00 && s.entry > 0xFE80) {
    s.result = "Warning: Corrupted DOS COM file (too big)";
    return false;
  }
  if (mz && EntryFound && static_cast<std::uint64_t>(s.entry) > s.size) {
    s.result = "Warning: Corrupted_MSDOS-EXE-Head";
    return false;
  }
  const std::uint16_t relocations = WordAt(*s.buffer, 24);
  if (mz && relocations >= kHeaderSize) {
    if (relocations > s.size) {
      s.result = "Warning: Corrupted MS-Reloc Table";
      return false;
    }
    return CheckNewStyleHeader(s);
  }
  return true;
}

// The window read at an entry point above 0 whose length lies near the 2,354 and 2,365 bytes of
// the two viruses: their decryptors name the file.
void NameDecryptor(FileScan& s) {
  if (s.entry <= 0 || s.scanLength <= kDecryptorWindowAbove ||
      s.scanLength >= kDecryptorWindowBelow) {
    return;
  }
  if (IsHaifaDecryptor(*s.buffer)) {
    s.result = "Haifa_2.354/" + FmtThousandsTrim(s.scanLength);
  } else if (IsMalteseAmoebaDecryptor(*s.buffer)) {
    s.result = "Maltese_Amoeba.2365";
  }
}

// Window 1, at the entry point. True when the detectors ran on it.
bool ReadEntryWindow(FileScan& s) {
  const std::int64_t got = ReadToBuffer(s, kScanBufferSize, static_cast<std::uint64_t>(s.entry));
  if (got < 0) {
    s.result = "Note: Corrupt File";
    Log("Warning: FileRead-Error#3 on file: " + s.fileName + "!");
    return false;
  }
  s.scanLength = static_cast<std::uint16_t>(got);
  if (ScanOptions.EntryTrace) {
    ConsoleWriteLine("Size=" + HexStr(s.scanLength, 8) + "  " + HexBytes(*s.buffer, 20));
  }
  if (s.scanLength == 0) {
    s.result = "Warning: Corrupted_DOS-Jump (Jump=" + FmtThousands(s.entry) + ")";
    return false;
  }
  RunDetectors(s);
  // The decryptor recognisers of two viruses whose names carry their lengths look at this
  // window only: it is the one read at the entry point.
  if (s.result.empty()) NameDecryptor(s);
  return true;
}

// Window 2, from the start of the file, with the text detectors.
void ReadStartWindow(FileScan& s) {
  s.entry = 0;
  FillScanBuffer(*s.buffer);
  const std::int64_t got = ReadToBuffer(s, kScanBufferSize, 0);
  s.scanLength = static_cast<std::uint16_t>(got < 0 ? 0 : got);
  if (s.scanLength < 4) return;
  RunDetectors(s);
  // Then, each only while nothing is found, the IRC and shell worm detector and the script
  // detector, which read the same open file as text.
  if (s.result.empty()) ScanIrcScript(s.result, s.file, false);
  if (s.result.empty())
    ScanScriptFile(s.result, s.file, s.fileName, false, ScanOptions.HeuristicsOn);
}

// Window 3, the last 4,096 bytes, for files whose entry could not be located or that start
// with a call.
void ReadTailWindow(FileScan& s) {
  const bool unlocated = s.firstEntry == 0 && !EntryFound;
  if (!(s.startsWithCall || unlocated) || s.size <= kScanBufferSize) return;
  FillScanBuffer(*s.buffer);
  // The last 4,096 bytes of the size the file had when it was opened.
  const std::uint64_t opened = s.file.Size();
  const auto back = static_cast<std::uint64_t>(kTailWindowBack);
  const std::int64_t got = opened >= back ? ReadToBuffer(s, kScanBufferSize, opened - back) : -1;
  s.scanLength = static_cast<std::uint16_t>(got < 0 ? 0 : got);
  if (s.scanLength >= 32) RunDetectors(s);
}

// Header read, entry point, header tests and the three windows. Returns at the first step
// that ends the scan.
void ScanSteps(FileScan& s) {
  const std::int64_t got = ReadToBuffer(s, kHeaderSize, 0);
  if (got <= 0) {
    Log("[!] Warning: File-Read-Access denied on file: " + s.fileName + "!");
    return;
  }
  s.entry = s.firstEntry = FindDosEntryPoint(*s.buffer);
  s.startsWithCall = ByteAt(*s.buffer, 0) == 0xE8;
  if (ScanOptions.EntryTrace) {
    ConsoleWrite("DEP=" + HexStr(static_cast<std::uint32_t>(s.entry), 8) + "  " +
                 HexBytes(*s.buffer, 20) + " - ");
  }
  if (s.entry < 0 || !CheckHeader(s)) return;
  if (!ReadEntryWindow(s)) return;
  if (s.result.empty()) ReadStartWindow(s);
  if (s.result.empty()) ReadTailWindow(s);
}

void ReportFailure(const FileScan& s, const std::exception* e) {
  if (e == nullptr) {
    ConsoleWriteLine("[!] Generic/Unhandled error occurred...");
    return;
  }
  ConsoleClearEol();
  ConsoleWriteLine();
  ConsoleWriteLine("[!] >>>>>> FATAL:  " + FailureKindName(*e) +
                   " error raised, with message: " + e->what());
  ConsoleWriteLine("[?] @ZKR_ScanASingleFile: Found: \"" + s.result.str() + "\"");
  ConsoleWriteLine("[?] " + EscapeControlChars(s.fileName));
}

}  // namespace

void LogUnopenedFile(const std::string& fileName, std::uint64_t size) {
  Log("[!] Warning: FopenBin-Error#1 on file: " + fileName + "! Filesize=" + std::to_string(size));
}

void ZKR_ScanASingleFile(Text& result, FileToScan& file, std::uint64_t size) {
  result.clear();
  const std::string& fileName = file.fullName;
  FileScan s(file, size);
  const int pending = IoResult();
  if (pending != 0) {
    Log("Warning: IO-Error#1 " + FmtThousandsTrim(pending).str() +
        " in startup on file: " + fileName + "!");
  }
  try {
    // The buffer's allocation is a step of the scan too: its failure is reported like any other
    // and the walk goes on with the next file.
    s.buffer = std::make_unique<ScanBuffer>();
    FillScanBuffer(*s.buffer);
    // The file stays open when the scan ends: the quarantine copy reads it too.
    if (size == 0 || !file.file.Open(file.where)) {
      // A file removed since it was listed is no longer there to be noted.
      if (!file.file.Vanished()) LogUnopenedFile(fileName, size);
      return;
    }
    ScanSteps(s);
  } catch (const std::exception& e) {
    ReportFailure(s, &e);
  } catch (...) {
    ReportFailure(s, nullptr);
  }
  s.buffer.reset();
  if (ScanOptions.EntryTrace) ConsoleWriteLine(s.result);
  result = s.result;
}

void ZKR_ScanASingleFile(Text& result, const std::string& fileName, std::uint64_t size) {
  FileToScan file{FileLocation{nullptr, fileName, true}, fileName, {}, {}};
  ZKR_ScanASingleFile(result, file, size);
}
