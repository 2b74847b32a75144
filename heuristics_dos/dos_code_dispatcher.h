// The DOS code dispatcher: runs the resident-code chain (or, when it finds nothing, the
// boot-code behaviour heuristic) and the direct-action file-infector detector on one window,
// joins their texts and resolves a generic type name through the main signature-name file.
#pragma once

#include <cstdint>

#include "core/scan_buffer.h"
#include "core/text.h"

// `result` is empty, a name from the qxv file, a fixed name or clean name from the chain, or,
// only with `reportGeneric`, a generic key that the file does not hold. A joined text holding
// "Type_" gets "+C0[" + a fingerprint + "]" when a delta-offset call (E8 00 00) is found and is
// looked up whole; the lookup ends the program (exit code 9) when the qxv file is missing or
// damaged. The detectors below always report generic names; `reportGeneric` decides only
// whether an unresolved key is returned.
void ScanDosCode(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric);

// The delta-call fingerprint: "+C0[" + CodeHash4 of the bytes 7 to 10 counted from the first
// E8 00 00 (CALL $+3) that starts at offsets 0 to len - 18; empty when there is none or len is
// below 18.
Text DeltaCallSuffix(const ScanBuffer& buf, std::uint16_t len);
