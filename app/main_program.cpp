#include "app/main_program.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "app/crash_report.h"
#include "app/kommando.h"
#include "app/walk.h"
#include "core/console_utils.h"
#include "core/constant.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/escape.h"
#include "platform/filesys.h"
#include "platform/process.h"
#include "sigdb/dos_signatures.h"
#include "sigdb/signame_file.h"

ScanOptionsT ScanOptions;
ScanCountersT ScanCounters;
Text VersionText;
int NameColumnWidth = 45;
Text StartDir;
std::string ScanRoot;
Text QuarantineDir;
std::string QuarantinePath;
Directory QuarantineFolder;
std::string KeptSamplesPath;
Directory KeptSamplesFolder;
ExcludeListT ExcludeList;

namespace {

TextWriter g_scanLog;
CommandLine* g_commandLine = nullptr;

constexpr const char* kAuthorship =
    "Vexmor is free software, written by the Vexmor developers for keepers of old software.";
constexpr const char* kHomePage = "https://vexmor.example.org/";

Text TwoDigits(int v) { return Text(std::string(v < 10 ? "0" : "") + std::to_string(v)); }

Text FormatLocalTime(const LocalTime& t) {
  return Text(std::to_string(t.day) + "." + std::to_string(t.month) + "." + std::to_string(t.year) +
              " ") +
         TwoDigits(t.hour) + ":" + TwoDigits(t.minute);
}

void ShowHelp() {
  WriteColoredLine("Vexmor uses also heuristic detection, so false positives may occur!");
  WriteColoredLine("CLI scanner to detect DOS multipartite viruses as well as ");
  WriteColoredLine("boot viruses in file images. Detects also unknown viruses!");
  WriteColoredLine(Text("- Home page: ") + kHomePage + " - see also KELDBBS.TXT");
  WritePlainLine();
  WriteColoredLine(BannerLine("Usage and parameters"));
  WritePlainLine();
  WriteColoredLine("usage: vexmor [drive:][\\path(s)] [/-options] [-?|-h]");
  WritePlainLine("-? -h              Show this short help.");
  WritePlainLine(".                  Scans recursively the current directory.");
  WritePlainLine("Drive: or Drive:\\  Scans recursively the drive from the root directory.");
  WritePlainLine("Drive:\\Path        Scans recursively the drive from the given directory.");
  WritePlainLine("-del               Deletes suspicious files. There is no query!");
  WritePlainLine("-log|-logall|-logdel  Create a log file (vexmor.log) with (all) files found");
  WritePlainLine("-noheur|-nofile    No high-level heuristics, finds almost only known viruses");
  WritePlainLine("-warn              Give also warnings about corrupted files");
  WritePlainLine("-copy=X  -move=X   Copy/move suspicious files to quarantine folder \"X\"");
  WritePlainLine("-xdir=\"dir1,dir2\"  Exclude directories from scanning");
  WriteColoredLine("");
  WritePlainLine("  ");
}

void SetOptions(const CommandLine& cl) {
  ScanOptions.DeleteSuspicious = cl.HasOption("del");
  ScanOptions.LogEnabled = cl.HasOption("log");
  ScanOptions.LogAll = cl.HasOption("logall");
  ScanOptions.ShowWarnings = cl.HasOption("Warn");
  ScanOptions.HeuristicsOn = !cl.HasOption("noheur");
  ScanOptions.DebugMode = cl.HasOption("debug");
  ScanOptions.DosFileHeuristicOn = !cl.HasOption("nofile");
  ScanOptions.EntryTrace = cl.HasOption("dep");
}

void BuildExcludeList(const CommandLine& cl) {
  ExcludeListClear(ExcludeList);
  AddSystemFolders(ExcludeList);
  // Each item is taken from the start folder, the current one now.
  ExcludeListAddTaken(ExcludeList, cl.OptionValue("xdir").str());
}

std::string DefaultQuarantineDir() { return UserProfileDir() + kPathSep + "found_vexmor"; }

// A folder's name as it was given, without closing separators: the name shown where no full
// name can be asked, so that no other folder's name is ever made up for it.
std::string NameAsGiven(const std::string& given) {
  std::string name = given;
  while (name.size() > 1 && name.back() == kPathSep) name.pop_back();
  return name;
}

// True when `path` has a ".." level: where links lie on the way, the folder it names cannot be
// told from its text.
bool HasParentLevel(const std::string& path) {
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (path[i] == '.' && path[i + 1] == '.' && (i == 0 || path[i - 1] == kPathSep) &&
        (i + 2 == path.size() || path[i + 2] == kPathSep)) {
      return true;
    }
  }
  return false;
}

// The name of a quarantine folder that could not be opened, asked while the start folder is the
// current one: its full real path where it exists, else its absolute form where that names the
// same folder (no ".." level to be taken back over a link); else, and where the start folder's
// own name cannot be asked, the name as it was given. Sets `full` when the name is the folder's
// full name.
std::string UnopenedQuarantineName(const std::string& given, bool& full) {
  std::string name = RealPath(given);
  if (name.empty() && !given.empty() && !HasParentLevel(given) &&
      (given[0] == kPathSep || !CurrentDirectory().empty())) {
    name = ExpandPath(given);
  }
  full = !name.empty();
  IoResult();
  return full ? name : NameAsGiven(given);
}

// Ends the run with exit code 6 after the Fatal Error frame and `line`, cut between letters: a
// folder the run needs cannot be entered.
[[noreturn]] void EndWithFatalLine(std::string_view line) {
  WriteColoredLine(BannerLine("Fatal Error"));
  WriteColoredLine(Text::WholeLetters(line));
  g_commandLine->Done();
  g_commandLine = nullptr;
  if (ScanOptions.LogEnabled) ScanLogClose();
  HaltProgram(6);
}

// A command line that cannot be run as it was given runs none of it: nothing is scanned,
// copied, moved or deleted, and neither the log nor the quarantine folder is made. Each of these
// would otherwise drop or split what the user gave and act on the rest.
void RefuseWhatTheLineCannotHold(const CommandLine& cl) {
  // The cut at 255 characters would drop the items behind it: an exclude, a quarantine folder,
  // path arguments.
  if (cl.JoinedLength > kMaxText) {
    EndWithFatalLine("[!] The command line has " + FmtThousandsTrim(static_cast<std::int64_t>(
                                                        cl.JoinedLength)).str() +
                     " characters, more than its 255: nothing was scanned. Give shorter paths "
                     "(start in a folder nearer to them) or fewer paths per run.");
  }
  // The bar separates the items of the line: one inside an item would split it into two, one
  // of them a folder the user did not name.
  if (cl.BarItem) {
    EndWithFatalLine(
        "[!] A \"|\" cannot be given in a path or an option (enter the folder and give \".\", "
        "or give a link to it whose name holds none), nothing was scanned: " +
        EscapeControlChars(*cl.BarItem));
  }
  // A blank instead of "=" leaves the option without its folders, and the folder behind the
  // blank would be scanned as a path argument.
  if (cl.HasOption("xdir") && cl.OptionValue("xdir").empty()) {
    EndWithFatalLine(
        "[!] -xdir is given without its folders: nothing was scanned. Write "
        "-xdir=DIR[,DIR...], with no blank before the folder.");
  }
}

void PrepareQuarantine(const CommandLine& cl) {
  QuarantineDir = Text();
  QuarantinePath.clear();
  std::string given;
  for (const char* option : {"copy", "move"}) {
    if (!cl.HasOption(option)) continue;
    (option[0] == 'c' ? ScanOptions.QuarantineCopy : ScanOptions.QuarantineMove) = true;
    given = cl.OptionValue(option).str();
    if (given.empty()) given = DefaultQuarantineDir();
  }
  const bool quarantine = ScanOptions.QuarantineCopy || ScanOptions.QuarantineMove;
  // A cleaning run never deletes the samples that earlier runs kept in the default quarantine
  // folder: where it exists, it is left out as the run's own quarantine folder is. It is only
  // looked for, never made.
  KeptSamplesFolder.Close();
  if (ScanOptions.DeleteSuspicious && !UserProfileDir().empty()) {
    const ExcludeKind kind = HoldKeptSamplesFolder(DefaultQuarantineDir());
    if (KeptSamplesFolder.IsOpen()) ExcludeListAddItem(ExcludeList, KeptSamplesPath, kind);
  }
  const bool fullName = quarantine && HoldQuarantineFolder(given);
  // Naming a folder (an -xdir item's too) may have left the start folder for a moment: where it
  // could not be entered again, relative path arguments would lead elsewhere, so nothing is
  // scanned.
  if (const int lost = CurrentFolderLost(); lost != 0) {
    EndWithFatalLine("[!] Can not changedir back to the start folder " +
                     EscapeControlChars(StartDir.empty() ? std::string(".") : StartDir.str()) +
                     ": " + std::strerror(lost));
  }
  if (!quarantine) return;
  // The header lines show names as they are, but for their control characters.
  WritePlainLine(
      Text::WholeLetters("Path to quarantine: >>>" + EscapeControlChars(QuarantineDir) +
                         "<<<   Copy=" + (ScanOptions.QuarantineCopy ? "TRUE" : "FALSE") +
                         " Move=" + (ScanOptions.QuarantineMove ? "TRUE" : "FALSE")));
  // The folder is one item, whatever characters it holds, and leaves out itself and what lies
  // below it (a sub-folder given as a path argument too), not a folder beside it whose name
  // begins the same. The walk also tests every folder it meets for being this one. A folder
  // known only by the name it was given is left out by that test alone: that name is relative.
  ExcludeListAddItem(ExcludeList, QuarantinePath,
                     fullName ? ExcludeKind::Folder : ExcludeKind::ShownOnly);
  WritePlainLine("Excluded paths: " + EscapeControlChars(ExcludeListText(ExcludeList)));
}

// Why the log could not be created: what stands under its name where that is the reason,
// else the system's error text for `code`.
std::string ScanLogRefusalText(TextWriter::Refusal refusal, int code) {
  const std::string error = std::strerror(code != 0 ? code : EIO);
  switch (refusal) {
    case TextWriter::Refusal::Link:
      return "a link stands under that name";
    case TextWriter::Refusal::Fifo:
      return "a FIFO stands under that name";
    case TextWriter::Refusal::Directory:
      return "a folder stands under that name";
    case TextWriter::Refusal::OtherKind:
      return "a file that is not a regular file stands under that name";
    case TextWriter::Refusal::SharedFile:
      return "the file there has other names and cannot be replaced: " + error;
    case TextWriter::Refusal::None:
      break;
  }
  return error;
}

// Creates the log; one that cannot be created is told by a line, and the run goes on without it.
void OpenScanLog(const CommandLine& cl) {
  if (!ScanOptions.LogEnabled) return;
  if (cl.HasOption("logdel")) RemoveFile(kScanLogName);
  IoResult();
  if (!ScanLogCreate(kScanLogName)) {
    const int code = IoResult();
    WritePlainLine(std::string("[!] Can not create the log file ") + kScanLogName + ": " +
                   ScanLogRefusalText(g_scanLog.LastRefusal(), code));
    return;
  }
  ScanLogWrite(BannerLine("Vexmor " + VersionText + " (Multipartite Virus Scanner) Log File"));
  ScanLogWrite(Text("----> Command line parameters: >>> ") + *cl.Line + " <<<");
}

// The name under which the walk shows, logs and tests the folder just entered through the path
// argument `given`: its full name, or, where that cannot be asked (its file system was detached
// while it is the current folder, or its path is too long to be asked), the argument as it was
// given, so that no other folder's name (such as the root's) is ever made up for it.
std::string WalkRootName(const std::string& given) {
  const std::string current = CurrentDirectory();
  IoResult();
  return current.empty() ? NameAsGiven(given) : WalkRootOf(current);
}

// Enters path argument i and gives the folder entered, open; on failure the run ends with exit
// code 6. The argument's name is resolved once, by the change of directory: the walk reads the
// folder entered, and the current directory's name is asked only to show and log it, so that a
// name swapped for a link in between cannot lead the walk elsewhere.
Directory EnterPathArgument(std::uint8_t i) {
  const Text path(PathArgumentToEnter(g_commandLine->Path(i).str()));
  if (!ChangeDirectory(path.str())) {
    EndWithFatalLine("[!] Can not changedir to " + EscapeControlChars(path.str()));
  }
  // A folder that is entered but cannot be read stays closed: nothing in it is walked.
  Directory entered;
  entered.Open(".");
  ScanRoot = WalkRootName(path.str());
  return entered;
}

void WalkPathArgument(std::uint8_t i) {
  Directory root = EnterPathArgument(i);
  const std::string shown = ScanRoot.empty() ? std::string(1, kPathSep) : ScanRoot;
  WriteColoredLine(BannerLine(ShortenPath(Text::WholeLetters(EscapeControlChars(shown)), 50)));
  if (ScanOptions.DebugMode) WritePlainLine("wDosSigs=" + std::to_string(wDosSigs));
  FlushKeys();
  ScanDirectory(ScanRoot, std::move(root));
  FlushKeys();
  ConsoleClearEol();
  ConsoleWriteLine();
}

}  // namespace

bool ScanLogCreate(const std::string& name) { return g_scanLog.Create(name); }

void ScanLogClose() { g_scanLog.Close(); }

bool ScanLogOpen() { return g_scanLog.IsOpen(); }

// A name's control characters are written escaped, so that one record is one line.
void ScanLogWrite(std::string_view line) {
  if (HasControlChars(line)) {
    g_scanLog.WriteLine(EscapeControlChars(line));
  } else {
    g_scanLog.WriteLine(line);
  }
}

bool HoldQuarantineFolder(const std::string& given) {
  // Made and opened from the current folder, level by level: neither the current folder's name
  // nor a whole path that fits the system's limit is needed.
  QuarantineFolder = MakeDirPath(given);
  // The name is asked of the folder held, so that it is the folder the copies go to, whatever
  // links and ".." levels the given path passes and however long its name is.
  bool full = false;
  if (QuarantineFolder.IsOpen()) {
    QuarantinePath = QuarantineFolder.FullName();
    full = !QuarantinePath.empty();
    // A folder that has no name the system can give (its file system was detached while the
    // start folder is the current one) is named as given.
    if (!full) QuarantinePath = NameAsGiven(given);
    IoResult();
  } else {
    QuarantinePath = UnopenedQuarantineName(given, full);
  }
  QuarantineDir = Text(QuarantinePath);
  return full;
}

void AddSystemFolders(ExcludeListT& list) {
  // The system's own folders leave out exactly themselves and what lies below them, not a
  // user's folder whose name begins the same way.
  for (const std::string& dir : SystemExcludeDirs()) {
    ExcludeListAddItem(list, dir, ExcludeKind::Folder);
  }
}

ExcludeKind HoldKeptSamplesFolder(const std::string& dir) {
  KeptSamplesPath.clear();
  if (!KeptSamplesFolder.Hold(dir)) {
    IoResult();
    return ExcludeKind::ShownOnly;
  }
  KeptSamplesPath = KeptSamplesFolder.FullName();
  IoResult();
  if (!KeptSamplesPath.empty()) return ExcludeKind::Folder;
  // Where its full name cannot be asked, the folder is named as given and left out by its
  // identity alone.
  KeptSamplesPath = NameAsGiven(dir);
  return ExcludeKind::ShownOnly;
}

namespace {

// The folders the walk never enters, each with the name its hint shows: the run's quarantine
// folder and the kept samples' folder, where they are held.
struct HeldQuarantine {
  const Directory* folder;
  const std::string* name;
};
constexpr HeldQuarantine kHeldQuarantines[] = {{&QuarantineFolder, &QuarantinePath},
                                               {&KeptSamplesFolder, &KeptSamplesPath}};

}  // namespace

const std::string* QuarantineFolderMatch(const Directory& folder) {
  if (!folder.IsOpen()) return nullptr;
  for (const HeldQuarantine& held : kHeldQuarantines) {
    if (held.folder->IsOpen() && folder.Identity() == held.folder->Identity()) return held.name;
  }
  return nullptr;
}

const std::string* QuarantineFolderAround(const Directory& folder) {
  for (const HeldQuarantine& held : kHeldQuarantines) {
    if (held.folder->IsOpen() && LiesWithin(folder, held.folder->Identity())) return held.name;
  }
  return nullptr;
}

Text BuildVersionText() {
  return "4.36.2-" + FmtThousands(35049) + "-" + PlatformWord() + "-" + ProcessorWord();
}

Text BuildTimeLine(const LocalTime& start, const LocalTime& end, std::int64_t seconds) {
  const std::int64_t s = seconds < 0 ? 0 : seconds;
  return "Start: " + FormatLocalTime(start) + "   End: " + FormatLocalTime(end) +
         "   Total: " + TwoDigits(static_cast<int>((s / 3600) % 24)) + ":" +
         TwoDigits(static_cast<int>((s / 60) % 60)) + ":" + TwoDigits(static_cast<int>(s % 60));
}

void ByteTotal::Add(std::uint64_t bytes) {
  rest += bytes % kMiB;
  const std::uint64_t more = bytes / kMiB + rest / kMiB;
  rest %= kMiB;
  mib = more > kMaxMiB - mib ? kMaxMiB : mib + more;
}

std::uint64_t ByteTotal::Bytes() const {
  return mib > UINT64_MAX / kMiB ? UINT64_MAX : mib * kMiB + rest;
}

Text StatisticsCounts(const ScanCountersT& counters, bool withDirectories) {
  // Whole MiB plus one, counted exactly: a tree of links to huge sparse files passes 2^31 MiB.
  const std::int64_t mb = counters.ByteCount.MegabytesShown();
  Text r =
      FmtThousands(counters.FileCount) + " files checked. " + FmtThousands(mb) + " MB scanned. ";
  if (withDirectories) r += FmtThousands(counters.DirectoryCount) + " directories. ";
  return r + FmtThousands(counters.SuspiciousCount) + " suspicious, " +
         FmtThousands(counters.DeletedCount) + " deleted/moved!";
}

void StartProgram(int argc, char** argv) {
  ProcessInit(argc, argv);
  ConsoleInit();
  InitUtilities();
  InitDOSSignatures();
}

void MainProgram() {
  InstallCrashReport();
  // File names are handed to the system as the bytes they are; there is no code page to switch.
  NameColumnWidth = MinInt(ConsoleWidth() - kNameColumnReserve, kMaxNameColumn);
  if (NameColumnWidth < 0) NameColumnWidth = 0;
  WritePlainLine();
  WriteColoredLine(BannerLine("Vexmor"));
  VersionText = BuildVersionText();
  WriteColoredLine("Vexmor, Heuristic Multi-Platform Virus Scanner-Version " + VersionText);
  WritePlainLine(kAuthorship);

  g_commandLine = CommandLine::Init();
  CommandLine& cl = *g_commandLine;
  RefuseWhatTheLineCannotHold(cl);
  if (cl.HasOption("version")) HaltProgram(7);
  if (cl.PathCount < 1 || cl.HasOption("?") || cl.HasOption("H")) {
    ShowHelp();
    cl.Done();
    HaltProgram(0);
  }
  CheckSignatureFiles();
  WritePlainLine(
      Text::WholeLetters("Command line parameters: >>>" + EscapeControlChars(*cl.Line) + "<<<"));
  WritePlainLine();

  ScanCounters = ScanCountersT{};
  StartDir = Text(CurrentDirectory());
  SetOptions(cl);
  BuildExcludeList(cl);
  PrepareQuarantine(cl);
  OpenScanLog(cl);
  const LocalTime start = LocalNow();
  const std::int64_t startSeconds = MonotonicSeconds();

  const std::int32_t paths = cl.PathCount;
  for (std::int32_t i = 1; i <= paths; ++i) WalkPathArgument(static_cast<std::uint8_t>(i));

  WriteColoredLine(BannerLine("Vexmor Scan Statistics"));
  WritePlainLine(StatisticsCounts(ScanCounters, true));
  const Text timeLine = BuildTimeLine(start, LocalNow(), MonotonicSeconds() - startSeconds);
  WritePlainLine(timeLine);
  WriteColoredLine(BannerLine("Scanning finished! Have a virus free time!"));
  if (ScanOptions.LogEnabled) {
    ScanLogWrite("");
    ScanLogWrite("----> " + StatisticsCounts(ScanCounters, false));
    ScanLogWrite("----> " + timeLine);
    ScanLogWrite(BannerLine("Good Bye!"));
    ScanLogClose();
  }
  ChangeDirectory(StartDir.str());
  ConsoleSetColor(7);
  ConsoleResetAttributes();
  WritePlainLine();
  cl.Done();
  g_commandLine = nullptr;
  ResetDOSSignatureNames();
  ExcludeListClear(ExcludeList);
  HaltProgram(0);
}
