// The single-file scanner: reads a file's header, locates its DOS entry point, rejects data
// files and damaged or newer-format programs, and hands up to three windows of its bytes to the
// detectors, in a fixed order, until one of them names the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/scan_buffer.h"
#include "core/text.h"
#include "platform/filesys.h"

// One file of the walk: where it lies, the full name that the report, the progress line, the
// log and the quarantine show, and the file as the scanner opened it. The scanner opens it once
// and leaves it open: every reader of the file, the quarantine copy too, reads that one open
// file.
struct FileToScan {
  FileLocation where;
  const std::string& fullName;
  // The file the walk listed under the name.
  FileIdentity identity;
  OpenedFile file;
};

// The log line of a file of `size` bytes that could not be opened (when the log is on).
void LogUnopenedFile(const std::string& fileName, std::uint64_t size);

// Judges one file of `size` bytes. `result` stays empty when nothing is found.
void ZKR_ScanASingleFile(Text& result, FileToScan& file, std::uint64_t size);
// The same for the file `fileName`, taken from the current directory.
void ZKR_ScanASingleFile(Text& result, const std::string& fileName, std::uint64_t size);

// A detector run first on every window, before the detectors of the chain; none in the program.
// Tests put one here to see the windows and to hand the scanner a verdict or a failure.
using WindowDetector = void (*)(Text& result, ScanBuffer& buffer, std::uint16_t length,
                                std::uint64_t size);
extern WindowDetector DetectorHook;
