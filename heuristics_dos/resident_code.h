// The resident-code chain: the detectors of memory-resident DOS code run in a fixed order,
// with two fingerprint loops of its own for INT 21h handlers that catch the EXEC call
// (CMP AX,4B00h + JNZ and CMP AH,4Bh + JZ).
#pragma once

#include <cstdint>

#include "core/scan_buffer.h"
#include "core/text.h"

// `result` is empty or the joined texts of the chain's checks: family names, generic type
// names, clean names ("[" + a tag). A text holding "0000-0000" (a fingerprint of zeros) is
// dropped whole; a text of one blank becomes "[empty]". Windows shorter than 28 bytes give
// nothing.
void DetectResidentCode(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric);
