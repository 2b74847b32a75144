// Names the decryptor families whose loops are padded with junk instructions and fed by many
// register loads, as construction kits and polymorphic engines make them: the first backward
// loop in bytes 8 to 113 of the block is classified by the mask of the loaded registers, the
// loop instruction's two bytes and the fingerprint of the eight bytes before it.
#pragma once

#include <cstdint>

#include "core/scan_buffer.h"
#include "core/text.h"

// `len` is the length of the examined code and only decides whether the search is made (150 to
// 5,000); the reads stay within block positions 0 to 117. With `reportGeneric` false the tags
// that need it and the generic fallbacks are left out. `result` is empty when nothing is named.
void DetectFcwLoop(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric);
