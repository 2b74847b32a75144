// Identification of boot-sector code: boot viruses, the boot part of multipartite viruses and
// known clean boot loaders, named from fingerprints of the code around the instructions that
// such code needs (the BIOS memory-size word, INT 12h, INT 13h reads and writes, an EXE-header
// test), and one virus recognised by following the register loads of its first instructions.
#pragma once

#include <cstdint>
#include <string>

#include "core/scan_buffer.h"

// `len` is the caller's window (at least 4 in practice; a smaller one searches less or nothing).
// `result` becomes a virus name, a clean loader's "[...]" name, a single blank for known
// harmless code, a family or "Type_" fallback name carrying the fingerprints, or empty when
// nothing was recognised. The text has no length limit; the caller cuts it.
void IdentifyBootCode(std::string& result, const ScanBuffer& buf, std::uint16_t len,
                      bool reportGeneric);
