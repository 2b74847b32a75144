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

// The name as the progress and report lines show it: its control characters escaped, cut to a
// Text before the letter that straddles the cut. Only the first bytes are escaped: every byte
// gives at least one character, and whether a byte is escaped, like whether a letter is whole,
// depends on at most the three bytes behind it, so the Text is the same as of the whole name
// escaped, and a name of any length costs the same.
Text ShownName(const std::string& fullName) {
  return Text::WholeLetters(EscapeControlChars(std::string_view(fullName).substr(0, kMaxText + 3)));
}

void WriteReportLine(const std::string& fullName, const Text& result) {
  const auto width = static_cast<std::size_t>(NameColumnWidth);
  Text name = ShortenPath(ShownName(fullName), static_cast<std::uint8_t>(width));
  // A column too narrow to shorten a name into cuts the name itself; the spaces keep the
  // verdict's column where it is.
  name.CutAtLetter(width + 5);
  Text column = name + std::string(99, ' ');
  column.truncate(width + 5);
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

// Tries the names a finding's copy may take in the quarantine folder, in turn, until `copy` made
// it under one that no file held: the finding's own name, else the same name with the next
// counter values. The create itself tells whether a name is free, so that a name another run
// takes meanwhile only moves the copy on to the next one. The whole path (the folder's name, a
// separator and the name) is cut at 255 characters while the folder's name leaves room in them
// for the counter and the extension; in a folder of a longer name the name alone is. When the
// cut takes the counter away, the part before the counter is shortened instead, so that the
// counter and the extension stay. `Taken` when every name was taken.
template <typename Copy>
CopyOutcome CopyUnderAFreeName(const Text& result, const std::string& name, std::int32_t number,
                               Copy copy) {
  const std::size_t prefix = QuarantinePath.size() + 1;
  const Text head = CleanQuarantineText(result + "__" + name);
  for (std::int32_t n = number; n < number + kQuarantineNameTries; ++n) {
    const Text tail = CleanQuarantineText(Text("__") + HexStr(static_cast<std::uint32_t>(n), 4) +
                                          Extension(name));
    const std::size_t folder = prefix + tail.size() <= kMaxText ? prefix : 0;
    const std::string plain = QuarantineName(result, name, n).substr(0, kMaxText - folder).str();
    CopyOutcome outcome = copy(plain);
    if (outcome != CopyOutcome::Taken) return outcome;
    if (folder + tail.size() > kMaxText) continue;
    const std::string kept = (head.substr(0, kMaxText - folder - tail.size()) + tail).str();
    if (kept == plain) continue;
    outcome = copy(kept);
    if (outcome != CopyOutcome::Taken) return outcome;
  }
  return CopyOutcome::Taken;
}

// The file that was judged: the one the scanner opened, else the one the walk listed.
const FileIdentity& JudgedFile(const FileToScan& file) {
  return file.file.IsOpen() ? file.file.Identity() : file.identity;
}

// Why a finding was neither copied nor deleted: it is no longer the file that was judged.
constexpr const char* kChangedSinceScan = "changed since it was scanned: ";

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
// already in the folder, or one that another run puts there meanwhile, is never overwritten.
CopyOutcome Quarantine(FileToScan& file, const Text& result) {
  // A folder that could not be opened holds no name: the copy of the first one fails, telling
  // why the folder could not be opened.
  const CopyOutcome outcome = CopyUnderAFreeName(
      result, file.where.name, ScanCounters.SuspiciousCount, [&](const std::string& name) {
        return CopyFileChecked(file, QuarantineFolder, name, QuarantinePath + kPathSep + name);
      });
  if (outcome != CopyOutcome::Taken) return outcome;
  ReportCopyFailure("No free name in the quarantine folder for \"" + file.fullName + "\"");
  return CopyOutcome::Failed;
}

// Deletes the finding's name, only while it still leads to the file that was judged and that
// file is unchanged since it was opened: new bytes written to it meanwhile are not lost with it.
void DeleteFinding(const FileToScan& file) {
  // A name that no longer leads to the judged file is a failure of its own (below); only a
  // changed file that the name still leads to is told as changed.
  if (file.file.IsOpen() && !file.file.Unchanged() && LeadsTo(file.where, JudgedFile(file))) {
    ConsoleWriteLine("[!] FAILED deleting, " + std::string(kChangedSinceScan) +
                     EscapeControlChars(file.fullName));
  } else if (RemoveFileAt(file.where, JudgedFile(file))) {
    ++ScanCounters.DeletedCount;
  } else {
    ConsoleWriteLine("[!] FAILED deleting: " + EscapeControlChars(file.fullName));
  }
}

// The log line of a folder that cannot be entered or listed: nothing in it is walked. The
// failure is its own, not the next file's: it is taken here.
void LogUnreadableFolder(const std::string& dir) {
  IoResult();
  if (ScanOptions.LogEnabled) {
    ScanLogWrite("[!] Warning: DirRead-Error#1 on directory: " + dir + "!");
  }
}

// The hint of a folder that is not walked as it is in the exclude list as `item`; also of a
// quarantine folder met under another name than its own (a mount of it, another path to it),
// with the quarantine folder's name as `item`: it is skipped as an excluded folder is.
void WriteExclusionHint(const std::string& dir, const std::string& item) {
  ConsoleClearEol();
  ConsoleWriteLine("[!] Hint: Directory " + EscapeControlChars(dir) +
                   " not scanned, found in the exclude list: " + EscapeControlChars(item));
}

// Folders of the walk held open at once: the root of the tree and the deepest levels. A level
// whose folder was closed on the way down is opened again from the level below it on the way
// back, so that the number of open descriptors stays the same whatever the depth.
constexpr std::size_t kHeldFolders = 4;

// One folder on the way down: where its full name ends in the walk's path, which folder it is,
// the names of its entries not yet visited (each ended by a NUL byte and followed by the kind
// the listing gave it), and the folder itself while it is held open.
struct Level {
  std::size_t pathEnd = 0;
  FileIdentity identity;
  std::string names;
  std::size_t next = 0;
  Directory dir;
};

// Walks one tree depth-first in the file system's order, without recursion: the levels on the
// way down are a stack, and the full name is one text that each level lengthens and shortens.
// Each entry's kind is asked, each sub-directory entered and each file opened relative to its
// open folder; the full name is only shown, logged and tested against the exclude list.
class TreeWalk {
 public:
  // Walks the open folder `root`, whose full name is `rootName`.
  TreeWalk(const std::string& rootName, Directory root) : path_(rootName) {
    levels_.emplace_back().dir = std::move(root);
  }
  void Run();

 private:
  enum class Entered { Yes, No, Gone, Quarantine };
  Directory& Current() { return levels_.back().dir; }
  // The next entry of the deepest level, which has one left, and the kind its listing gave.
  std::string TakeName(ListedKind& listed);
  // Enters the sub-directory `name` of the deepest level, whose full name `path_` now is;
  // `Gone` when it is no longer there, `Quarantine` (not entered) when it is a quarantine
  // folder, whose name `quarantine` then is.
  Entered Descend(const std::string& name, const std::string*& quarantine);
  // The sub-directory entry `name` of the deepest level: counted and entered unless excluded
  // or no longer there. True when the walk went down into it.
  bool VisitDirectory(const std::string& name);
  // Leaves the deepest level for the level above it, or for a level further up when the folders
  // between can no longer be reached (the tree was moved during the walk).
  void Ascend();
  // Reaches the folders of levels 1 to `level` again from the root, each by its name and only
  // while it is still the folder met on the way down; drops the levels from the first one that
  // is not.
  void ReachFromRoot(std::size_t level);
  // The name of level `i` (above the root) within the full name.
  std::string NameOf(std::size_t i) const;

  std::string path_;
  std::vector<Level> levels_;
  // The held folders are the root's and those of the levels from this one to the deepest.
  std::size_t firstHeld_ = 1;
};

std::string TreeWalk::TakeName(ListedKind& listed) {
  Level& top = levels_.back();
  const std::size_t end = top.names.find('\0', top.next);
  std::string name = top.names.substr(top.next, end - top.next);
  listed = static_cast<ListedKind>(top.names[end + 1]);
  top.next = end + 2;
  // A listing taken to its end is let go before the walk goes deeper.
  if (top.next >= top.names.size()) {
    top.names = std::string();
    top.next = 0;
  }
  return name;
}

TreeWalk::Entered TreeWalk::Descend(const std::string& name, const std::string*& quarantine) {
  // When one more folder would be more than may be held, the shallowest held folder but the
  // root is closed first (never the deepest, whose child is opened).
  if (levels_.size() + 2 - firstHeld_ > kHeldFolders) levels_[firstHeld_++].dir.Close();
  Level child;
  if (!child.dir.OpenChild(Current(), name)) {
    return child.dir.Vanished() ? Entered::Gone : Entered::No;
  }
  quarantine = QuarantineFolderMatch(child.dir);
  if (quarantine != nullptr) return Entered::Quarantine;
  if (!child.dir.ReadNames(child.names)) return Entered::No;
  child.pathEnd = path_.size();
  child.identity = child.dir.Identity();
  levels_.push_back(std::move(child));
  return Entered::Yes;
}

bool TreeWalk::VisitDirectory(const std::string& name) {
  // An excluded folder is counted too; a folder that is no longer there is not, as it is no
  // longer in the tree. One that cannot be entered is counted and skipped.
  if (IsExcludedDirectory(path_)) {
    ++ScanCounters.DirectoryCount;
    return false;
  }
  const std::string* quarantine = nullptr;
  const Entered entered = Descend(name, quarantine);
  if (entered != Entered::Gone) ++ScanCounters.DirectoryCount;
  if (entered == Entered::No) LogUnreadableFolder(path_);
  if (entered == Entered::Quarantine) WriteExclusionHint(path_, *quarantine);
  return entered == Entered::Yes;
}

std::string TreeWalk::NameOf(std::size_t i) const {
  const std::size_t from = levels_[i - 1].pathEnd + 1;
  return path_.substr(from, levels_[i].pathEnd - from);
}

void TreeWalk::Ascend() {
  const std::size_t parent = levels_.size() - 2;
  if (parent > 0 && !levels_[parent].dir.IsOpen()) {
    // The way back up is the folder's "..", taken only when it is the folder the walk came
    // down through.
    Directory up;
    if (up.OpenParent(Current()) && up.Identity() == levels_[parent].identity) {
      levels_[parent].dir = std::move(up);
      firstHeld_ = parent;
    } else {
      levels_.pop_back();
      ReachFromRoot(parent);
      path_.resize(levels_.back().pathEnd);
      return;
    }
  }
  levels_.pop_back();
  if (firstHeld_ > levels_.size() - 1 && levels_.size() > 1) firstHeld_ = levels_.size() - 1;
  path_.resize(levels_.back().pathEnd);
}

void TreeWalk::ReachFromRoot(std::size_t level) {
  Directory at;
  std::size_t i = 1;
  for (; i <= level; ++i) {
    Directory next;
    const Directory& from = i == 1 ? levels_[0].dir : at;
    if (!next.OpenChild(from, NameOf(i)) || next.Identity() != levels_[i].identity) break;
    at = std::move(next);
  }
  // The levels from the first folder that could not be reached on are given up.
  levels_.resize(i);
  if (i > 1) levels_.back().dir = std::move(at);
  firstHeld_ = i > 1 ? i - 1 : 1;
}

void TreeWalk::Run() {
  Level& root = levels_.back();
  if (!root.dir.IsOpen() || !root.dir.ReadNames(root.names)) {
    LogUnreadableFolder(path_);
    return;
  }
  root.pathEnd = path_.size();
  root.identity = root.dir.Identity();
  for (;;) {
    if (levels_.back().names.empty()) {
      // A folder whose entries are all visited: back to the entry of the level above.
      if (levels_.size() == 1) return;
      Ascend();
    } else {
      ListedKind listed = ListedKind::Unknown;
      const std::string name = TakeName(listed);
      path_ += kPathSep;
      path_ += name;
      const DirEntry entry = Current().Entry(name, listed);
      if (entry.gone) {
        // Removed since its folder was listed: no longer part of the tree, so not counted.
      } else if (entry.isDirectory) {
        // An entered folder's entries come next; its own entry ends when the walk is back.
        if (!entry.isReparsePoint && VisitDirectory(name)) continue;
      } else {
        // Every entry that is not a directory is a file of the walk; a FIFO, socket, device or
        // dangling link counts as one of size 0, so it is counted and never opened.
        FileToScan file{FileLocation{&Current(), name, entry.isLink}, path_, entry.identity, {}};
        ProcessFile(file, entry.isSpecial ? 0 : entry.size);
        // A file whose kind could not be asked cannot be opened either: the log says so.
        if (entry.unreadable) LogUnopenedFile(path_, 0);
      }
      path_.resize(levels_.back().pathEnd);
    }
    // After every entry, skipped ones too: a key press ends the walk of the whole tree. The key
    // stays pending for the caller.
    if (ConsoleKeyPressed()) return;
  }
}

}  // namespace

void ScanDirectory(const std::string& dir) {
  Directory root;
  root.Open(dir);
  ScanDirectory(dir, std::move(root));
}

void ScanDirectory(const std::string& dir, Directory root) {
  if (IsExcludedDirectory(dir)) return;
  // Neither a quarantine folder nor a folder below it is walked, whatever name the path argument
  // gave it (a link, a mount of it elsewhere): the samples in it are neither judged again nor
  // removed. Below the root, the walk tests each folder it enters for being a quarantine folder
  // itself.
  if (const std::string* quarantine = QuarantineFolderAround(root)) {
    WriteExclusionHint(dir, *quarantine);
    return;
  }
  TreeWalk(dir, std::move(root)).Run();
}

bool IsExcludedDirectory(const std::string& dir) {
  IoResult();
  const std::string* item = ExcludeListMatch(ExcludeList, dir);
  if (item == nullptr) return false;
  WriteExclusionHint(dir, *item);
  return true;
}

Text QuarantineName(const Text& result, const std::string& name, std::int32_t number) {
  return CleanQuarantineText(result + "__" + name + "__" +
                             HexStr(static_cast<std::uint32_t>(number), 4) + Extension(name));
}

void ProcessFile(FileToScan& file, std::uint64_t size) {
  const std::string& fullName = file.fullName;
  // Names are shown with their control characters escaped: a name cannot drive the terminal.
  ConsoleProgress(ShortenPath(ShownName(fullName), static_cast<std::uint8_t>(NameColumnWidth)));

  Text result;
  if (size > kMinScanSize) ScanFileRoutine(result, file, size);
  IoResult();
  // A file removed since its folder was listed is no longer part of the tree: not counted.
  if (file.file.Vanished()) return;
  ++ScanCounters.FileCount;
  ScanCounters.ByteCount.Add(size);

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
  // With a quarantine folder, a finding is deleted (by -move or -del) only once its copy landed
  // whole: a copy that failed leaves it where it is, told by the copy's own line alone.
  const bool quarantine = ScanOptions.QuarantineCopy || ScanOptions.QuarantineMove;
  CopyOutcome copy = CopyOutcome::Failed;
  if (quarantine) copy = Quarantine(file, result);
  if (copy == CopyOutcome::Interrupted) {
    ReleaseInterrupts();
    return;
  }
  if ((ScanOptions.DeleteSuspicious || ScanOptions.QuarantineMove) &&
      (!quarantine || copy == CopyOutcome::Copied)) {
    DeleteFinding(file);
  }
  IoResult();
  if (ScanOptions.LogEnabled) ScanLogWrite(fullName + ";" + result.str());
  ReleaseInterrupts();
}

CopyOutcome CopyFileChecked(FileToScan& source, const Directory& folder, const std::string& name,
                            const std::string& target) {
  // The same text, or the same file on disk, is never copied onto itself: its name is taken.
  if (source.fullName == target || SameFileIn(JudgedFile(source), folder, name)) {
    return CopyOutcome::Taken;
  }
  return CopyFile(source, folder, name, target);
}

CopyOutcome CopyFile(FileToScan& source, const Directory& folder, const std::string& name,
                     const std::string& target) {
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
    outcome = CopyFileContents(in, source.fullName, folder, name, target, error);
    if (outcome == CopyOutcome::Failed) throw EFileError(error);
    // A name that holds a file is no failure: the caller may try another.
    if (outcome == CopyOutcome::Changed) {
      ConsoleWriteLine("[!] FAILED copying, " + std::string(kChangedSinceScan) +
                       EscapeControlChars(source.fullName));
    }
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
