// The directory walk and what happens to each file: progress line, counters, the scan, and for
// a finding the report line, the quarantine copy, the delete and the log line.
#pragma once

#include <cstdint>
#include <string>

#include "app/file_scanner.h"
#include "core/text.h"

// Walks `dir` (absolute, without a closing separator) and everything below it, depth-first in
// the file system's order. A key press ends the walk of the whole tree.
void ScanDirectory(const std::string& dir);
// The same for the open folder `root`, whose full name `dir` is only shown, logged and tested
// against the exclude list: the folder walked is the one opened, whatever the name leads to now.
void ScanDirectory(const std::string& dir, Directory root);
// True, after writing the hint line, when `dir` begins with an exclude-list item.
bool IsExcludedDirectory(const std::string& dir);
// One file of the walk, listed with `size` bytes.
void ProcessFile(FileToScan& file, std::uint64_t size);

// The quarantine file name of a finding: result, name and finding number, cleaned of blanks,
// control characters and characters that file names cannot hold.
Text QuarantineName(const Text& result, const std::string& name, std::int32_t number);

// Copies the file that was judged into the new file `name` of the open folder `folder` (shown
// as `target`), unless that is the judged file itself (`Taken`, as is a name that holds any
// other file; nothing is written for it): the file the
// scanner opened, or when it did not open it, the file opened as the walk found it (never
// through a link the walk did not see, a regular file only, the file the walk listed); in both
// cases only while the name still leads to it. `Interrupted` when an interrupt ended the copy.
CopyOutcome CopyFileChecked(FileToScan& source, const Directory& folder, const std::string& name,
                            const std::string& target);
CopyOutcome CopyFile(FileToScan& source, const Directory& folder, const std::string& name,
                     const std::string& target);

// The routine that judges one file; the single-file scanner unless a test puts its own here.
using FileScanner = void (*)(Text& result, FileToScan& file, std::uint64_t size);
extern FileScanner ScanFileRoutine;
