// Direct-action file infectors: code that finds, opens, writes and closes other programs, code
// that finds its own offset with a call of displacement 0, code that sets the disk transfer
// area and file dates, code that reaches DOS's internal file tables, and droppers that rebuild
// the first bytes of a COM program at 100h.
#pragma once

#include <cstdint>

#include "core/scan_buffer.h"
#include "core/text.h"

// Runs eight anchored stages over the first `len` bytes of `buf`; the first stage whose anchors
// all match ends the check. `result` is empty, a virus name or clean name from a stage's
// table, "IVP", or (only with `reportGeneric`) a "Type_" tag and the stage's fingerprint.
void DetectFileInfector(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric);
