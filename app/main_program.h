// The scan run: start-up, options, exclude list, quarantine folder, log, the walk of every path
// argument, statistics and the end. Holds the run's options, counters and log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/exclude_list.h"
#include "core/text.h"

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

struct ScanCountersT {
  std::int32_t FileCount = 0;
  double ByteCount = 0;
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
// The quarantine folder's full name, whole: copies are made in it whatever the length of its
// path. QuarantineDir is its shown form, cut at 255 characters.
extern std::string QuarantinePath;
extern ExcludeListT ExcludeList;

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
