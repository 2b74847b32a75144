// The scan run: start-up, options, exclude list, quarantine folder, log, the walk of every path
// argument, statistics and the end. Holds the run's options, counters and log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/exclude_list.h"
#include "core/text.h"
#include "platform/filesys.h"

// The run's options, each set once from the command line.
struct ScanOptionsT {
  bool DeleteSuspicious = false;
  bool LogEnabled = false;
  bool LogAll = false;
  bool ShowWarnings = false;
  bool EntryTrace = false;
  bool HeuristicsOn = true;
  bool DosFileHeuristicOn = true;
  bool DebugMode = false;
  bool QuarantineCopy = false;
  bool QuarantineMove = false;
};
extern ScanOptionsT ScanOptions;

// A sum of file sizes, exact: whole MiB and the bytes beyond them apart, so that no tree makes
// it wrap or round (the MiB stop at the largest figure the statistics can show).
struct ByteTotal {
  static constexpr std::uint64_t kMiB = 1u << 20;
  static constexpr std::uint64_t kMaxMiB = INT64_MAX - 1;
  std::uint64_t mib = 0;
  std::uint64_t rest = 0;  // below kMiB
  void Add(std::uint64_t bytes);
  // The sum in bytes, or the largest figure when it does not fit.
  std::uint64_t Bytes() const;
  // The statistics' "MB": the whole MiB plus one.
  std::int64_t MegabytesShown() const { return static_cast<std::int64_t>(mib) + 1; }
};

struct ScanCountersT {
  std::int32_t FileCount = 0;
  ByteTotal ByteCount;
  std::int32_t DirectoryCount = 0;
  std::int32_t SuspiciousCount = 0;
  std::int32_t DeletedCount = 0;
};
extern ScanCountersT ScanCounters;

extern Text VersionText;
extern int NameColumnWidth;
extern Text StartDir;
extern std::string ScanRoot;
extern Text QuarantineDir;
// The quarantine folder's name, whole: its full name, or the name it was given where the full
// name cannot be asked. QuarantineDir is its shown form, cut at 255 characters.
extern std::string QuarantinePath;
// The quarantine folder itself, held open from start-up to the end of the run: copies are made
// in it by their names alone, wherever it lies, and the walk never enters it, by whatever name
// it reaches it.
extern Directory QuarantineFolder;
// Makes the folder `given` (absolute, or relative to the current folder) with every missing
// level, holds it open as the QuarantineFolder and names it in QuarantinePath and QuarantineDir.
// True when that name is its full name; false when it is the name as given, where no full name
// can be asked.
bool HoldQuarantineFolder(const std::string& given);
// With -del, the default quarantine folder where it exists, held open from start-up to the end
// of the run: the samples kept in it are never judged or deleted by a cleaning run, by whatever
// name the walk reaches it. KeptSamplesPath is its full name, or the name it was given where the
// full name cannot be asked; empty when no folder is held.
extern Directory KeptSamplesFolder;
extern std::string KeptSamplesPath;
// Holds the existing folder `dir` (never made) as the KeptSamplesFolder and names it. The kind
// of exclude-list item its name is: a folder item when it is its full name, else only shown.
ExcludeKind HoldKeptSamplesFolder(const std::string& dir);
// The name of the quarantine folder that `folder` is (the same device and inode): the
// QuarantineFolder's or the KeptSamplesFolder's; nullptr when it is neither.
const std::string* QuarantineFolderMatch(const Directory& folder);
// The name of the quarantine folder that `folder` is or lies below, whatever name led to it:
// found by going up from it (see LiesWithin); nullptr when it lies in neither.
const std::string* QuarantineFolderAround(const Directory& folder);
extern ExcludeListT ExcludeList;
// Adds the folders of the system that are never walked to `list`.
void AddSystemFolders(ExcludeListT& list);

// The run's log file "vexmor.log".
inline constexpr const char* kScanLogName = "vexmor.log";
bool ScanLogCreate(const std::string& name);
void ScanLogClose();
bool ScanLogOpen();
void ScanLogWrite(std::string_view line);

Text BuildVersionText();
// "Start: d.m.yyyy hh:mm   End: ...   Total: hh:mm:ss"
struct LocalTime;
Text BuildTimeLine(const LocalTime& start, const LocalTime& end, std::int64_t seconds);
// "n files checked. n MB scanned. [n directories. ]n suspicious, n deleted/moved!"
Text StatisticsCounts(const ScanCountersT& counters, bool withDirectories);

// The steps that run before the run itself: the platform, the utilities, the DOS signature
// table.
void StartProgram(int argc, char** argv);
// The run; never returns.
[[noreturn]] void MainProgram();
