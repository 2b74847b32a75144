// Detectors of resident code that hooks the DOS service interrupt 21h. Each looks in a window of
// program code for the handler's comparison of the function number with one DOS call, and the
// conditional jump behind it, then fingerprints the code at fixed distances from it:
//   DetectExecHookAx   cmp ax, 4B00h / je   (load and execute)
//   DetectExecHookAh   cmp ah, 4Bh / jne    (load and execute, any subfunction)
//   DetectCloseHook    cmp ah, 3Eh / je     (close a file handle)
//   DetectExtOpenHook  cmp ah, 6Ch / je|jne (extended open or create)
// The fingerprint pair names a virus, a clean program ("[" first), harmless code (one blank) or,
// when no row lists it and `reportGeneric` is set, the detector's generic key
// "<tag>HHHH-HHHH" for the signature-name file.
#pragma once

#include <cstdint>

#include "core/scan_buffer.h"
#include "core/text.h"

// `len` is the size of the window to search from the start of `buf`; the fingerprints may read
// bytes behind it. `result` is '' when nothing was found.
void DetectExecHookAx(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric);
void DetectExecHookAh(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric);
void DetectCloseHook(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric);
void DetectExtOpenHook(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric);
