// The DOS entry-point locator: from a file's first 64 bytes, where its first executed instruction
// lies, so that the scanner reads its first window there.
#pragma once

#include <cstdint>

#include "core/scan_buffer.h"

// Takes the scan block right after the header read (bytes 0..63 the file's first bytes, the rest
// the fill) and returns the file offset of the entry: -1 for a recognised data file (not to be
// scanned), 0 when no rule applies, and otherwise the offset that a rule gives, which may be
// negative (a COM stub jumping below its load address) or beyond the end of the file.
// Sets EntryFound when a rule fixed the entry. The block is taken by value: the opening pass
// rewrites a call into a jump in its own copy only.
std::int32_t FindDosEntryPoint(ScanBuffer h);

// Set by FindDosEntryPoint for the current file: a rule fixed the entry.
extern bool EntryFound;
