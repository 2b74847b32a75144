#include "app/walk.h"

#include "app/file_scanner.h"
#include "app/main_program.h"
#include "core/console_utils.h"
#include "core/constant.h"
#include "core/exception.h"
#include "platform/console.h"
#include "platform/escape.h"
#include "platform/filesys.h"
#include "platform/process.h"

FileScanner ScanFileRoutine = ZKR_ScanASingleFile;

namespace {

bool IsSoftFinding(const Text& result) {
  return result.contains("Warning:") || result.contains("Note:");
}

// Extension of `name` from its last dot on, with the dot; empty when it has none.
std::string Extension(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

void WriteReportLine(const std::string& fullName, const Text& result) {
  Text column =
      ShortenPath(Text(EscapeControlChars(fullName)), static_cast<std::uint8_t>(NameColumnWidth)) +
      std::string(99, ' ');
  column.truncate(static_cast<std::size_t>(NameColumnWidth + 5));
  ConsoleSetColor(15);
  ConsoleWrite(column);
  ConsoleSetColor(14);
  ConsoleWriteLine(result);
  ConsoleSetColor(7);
}

Text CleanQuarantineText(Text q) {
  q = DelSpaces(q);
  DelCtrlChars(q);
  DelBadFileChars(q);
  return q;
}

// The first name in the quarantine folder that holds no file yet, or empty when there is none:
// the finding's own name, else the same name with the next counter values. When the cut at 255
// characters takes the counter away, the part before the counter is shortened instead, so that
// the counter and the extension stay.
std::string QuarantineTarget(const Text& result, const std::string& name, std::int32_t number) {
  const Text prefix = QuarantineDir + kPathSep;
  const Text head = CleanQuarantineText(result + "__" + name);
  for (std::int32_t n = number; n < number + kQuarantineNameTries; ++n) {
    const Text plain = prefix + QuarantineName(result, name, n);
    if (!PathExists(plain.str())) return plain.str();
    const Text tail = CleanQuarantineText(Text("__") + HexStr(static_cast<std::uint32_t>(n), 4) +
                                          Extension(name));
    if (prefix.size() + tail.size() > kMaxText) continue;
    const Text kept = prefix + head.substr(0, kMaxText - prefix.size() - tail.size()) + tail;
    if (!PathExists(kept.str())) return kept.str();
  }
  return {};
}

// The file that was judged: the one the scanner opened, else the one the walk listed.
const FileIdentity& JudgedFile(const FileToScan& file) {
  return file.file.IsOpen() ? file.file.Identity() : file.identity;
}

void ReportCopyFailure(const std::string& message) {
  ConsoleWriteLine();
  ConsoleWriteLine("[!] CopyFile >>>>>> FATAL:  [EFileError] error raised, with message: " +
                   EscapeControlChars(message));
}

// The failure of a copy whose source name no longer leads to the file that was judged.
EFileError ENotScannedFile(const std::string& fullName) {
  return EFileError("\"" + fullName + "\" is no longer the file that was scanned");
}

// Copies a finding into the quarantine folder under a name that no file holds. A sample
// already in the folder is never overwritten.
CopyOutcome Quarantine(FileToScan& file, const Text& result) {
  const std::string target =
      QuarantineTarget(result, file.where.name, ScanCounters.SuspiciousCount);
  if (target.empty()) {
    ReportCopyFailure("No free name in the quarantine folder for \"" + file.fullName + "\"");
    return CopyOutcome::Failed;
  }
  return CopyFileChecked(file, target);
}

// Deletes the finding's name, only while it still leads to the file that was judged.
void DeleteFinding(const FileToScan& file) {
  if (RemoveFileAt(file.where, JudgedFile(file))) {
    ++ScanCounters.DeletedCount;
  } else {
    ConsoleWriteLine("[!] FAILED deleting: " + EscapeControlChars(file.fullName));
  }
}

void ScanChildDirectory(const Directory& parent, const std::string& name,
                        const std::string& fullName);

// Walks the open directory `dir`, whose full name is `dirName`. Each level works relative to
// its own open directory: the full names are only shown, logged and tested.
void WalkDirectory(Directory& dir, const std::string& dirName) {
  dir.List([&dir, &dirName](const DirEntry& entry) {
    const std::string child = dirName + kPathSep + entry.name;
    if (entry.isDirectory) {
      if (!entry.isReparsePoint) {
        ++ScanCounters.DirectoryCount;
        ScanChildDirectory(dir, entry.name, child);
      }
    } else {
      // Every entry that is not a directory is a file of the walk; a FIFO, socket, device or
      // dangling link counts as one of size 0, so it is counted and never opened.
      FileToScan file{FileLocation{&dir, entry.name, entry.isLink}, child, entry.identity, {}};
      ProcessFile(file, entry.isSpecial ? 0 : entry.size);
    }
    // The key stays pending, so that every enclosing level ends its listing too.
    return !ConsoleKeyPressed();
  });
}

// The sub-directory `name` of `parent`, whose full name is `fullName`: tested against the
// exclude list, then entered relative to its parent.
void ScanChildDirectory(const Directory& parent, const std::string& name,
                        const std::string& fullName) {
  if (IsExcludedDirectory(fullName)) return;
  Directory dir;
  if (dir.OpenChild(parent, name)) WalkDirectory(dir, fullName);
}

}  // namespace

void ScanDirectory(const std::string& dir) {
  if (IsExcludedDirectory(dir)) return;
  Directory d;
  if (d.Open(dir)) WalkDirectory(d, dir);
}

bool IsExcludedDirectory(const std::string& dir) {
  IoResult();
  const Text upper = UpperStr(Text(dir));
  for (const std::string& item : ExcludeList.items) {
    if (item.empty()) continue;
    const Text key = UpperStr(Text(item));
    if (upper.str().compare(0, key.size(), key.str()) == 0) {
      ConsoleClearEol();
      ConsoleWriteLine("[!] Hint: Directory " + EscapeControlChars(dir) +
                       " not scanned, found in the exclude list: " + EscapeControlChars(item));
      return true;
    }
  }
  return false;
}

Text QuarantineName(const Text& result, const std::string& name, std::int32_t number) {
  return CleanQuarantineText(result + "__" + name + "__" +
                             HexStr(static_cast<std::uint32_t>(number), 4) + Extension(name));
}

void ProcessFile(FileToScan& file, std::uint64_t size) {
  const std::string& fullName = file.fullName;
  // Names are shown with their control characters escaped: a name cannot drive the terminal.
  ConsoleProgress(
      ShortenPath(Text(EscapeControlChars(fullName)), static_cast<std::uint8_t>(NameColumnWidth)));
  ++ScanCounters.FileCount;
  ScanCounters.ByteCount += static_cast<double>(size);

  Text result;
  if (size > kMinScanSize) ScanFileRoutine(result, file, size);
  IoResult();

  if (result.empty() || result[0] == '[') return;
  if (IsSoftFinding(result) && !ScanOptions.ShowWarnings) {
    if (ScanOptions.LogAll && ScanLogOpen()) ScanLogWrite(fullName + ";- OK? -");
    return;
  }

  // A finding is reported, copied, deleted and logged whole: an interrupt waits for its record.
  // Only a long copy does not make it wait: the interrupt ends the copy, the original and its
  // record stay as they were, and the interrupt then ends the run.
  HoldInterrupts();
  ++ScanCounters.SuspiciousCount;
  WriteReportLine(fullName, result);
  CopyOutcome copy = CopyOutcome::Failed;
  if (ScanOptions.QuarantineCopy || ScanOptions.QuarantineMove) copy = Quarantine(file, result);
  if (copy == CopyOutcome::Interrupted) {
    ReleaseInterrupts();
    return;
  }
  if (ScanOptions.DeleteSuspicious || (ScanOptions.QuarantineMove && copy == CopyOutcome::Copied)) {
    DeleteFinding(file);
  }
  IoResult();
  if (ScanOptions.LogEnabled) ScanLogWrite(fullName + ";" + result.str());
  ReleaseInterrupts();
}

CopyOutcome CopyFileChecked(FileToScan& source, const std::string& target) {
  // The same text, or the same file on disk, is never copied onto itself.
  if (source.fullName == target || SameFile(JudgedFile(source), target)) {
    return CopyOutcome::Failed;
  }
  return CopyFile(source, target);
}

CopyOutcome CopyFile(FileToScan& source, const std::string& target) {
  CopyOutcome outcome = CopyOutcome::Failed;
  try {
    // The copy reads the file the scanner opened and judged, while the name still leads to it;
    // a file that was not opened yet is opened as the walk found it and must still be the file
    // the walk listed. A name swapped in the meantime for a link, a FIFO or another file is not
    // copied.
    OpenedFile& in = source.file;
    if (!in.IsOpen()) {
      if (!in.Open(source.where)) {
        throw EFileError("Cannot open file \"" + source.fullName + "\". " + in.OpenFailure());
      }
      if (in.Identity() != source.identity) throw ENotScannedFile(source.fullName);
    } else if (!LeadsTo(source.where, in.Identity())) {
      throw ENotScannedFile(source.fullName);
    }
    std::string error;
    outcome = CopyFileContents(in, source.fullName, target, error);
    if (outcome == CopyOutcome::Failed) throw EFileError(error);
  } catch (const std::exception& e) {
    outcome = CopyOutcome::Failed;
    ConsoleWriteLine();
    ConsoleWriteLine("[!] CopyFile >>>>>> FATAL:  [" + FailureKindName(e) +
                     "] error raised, with message: " + EscapeControlChars(e.what()));
  } catch (...) {
    outcome = CopyOutcome::Failed;
    ConsoleWriteLine("[!] CopyFile - Generic/Unhandled error occurred ...");
  }
  IoResult();
  return outcome;
}
