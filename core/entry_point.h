// Locates the first executed instruction of a DOS program from its first 64 bytes.
#pragma once

#include <cstdint>

#include "core/scan_buffer.h"

// The file offset of the entry point; -1 for a recognised data file; 0 when no rule applies.
// Sets EntryFound when a rule fixed the entry. Works on its own copy of the block.
std::int32_t FindDosEntryPoint(ScanBuffer h);
