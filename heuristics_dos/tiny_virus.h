// Small DOS COM-file viruses and trojans: trivial overwriting viruses, tiny resident and
// companion viruses, and a few one-off trojans, named by fixed start shapes or by an opcode
// score over the first bytes and a code fingerprint.
#pragma once

#include <cstdint>

#include "core/scan_buffer.h"
#include "core/text.h"

// Judges the first `len` bytes of `buf`. `result` is empty, a fixed name, or "DOS." + a family
// name; `reportGeneric` adds the fingerprint of an unlisted family to the name.
//
// Once the code shows a sign of file infection, two instruction shapes in the first 222 bytes
// are rewritten in place (mov bh,n; xchg bx,ax into nop; mov ah,n, and mov cx,n; xchg cx,ax
// into nop; mov ax,...), so the detectors that run after this one on the same buffer see the
// rewritten code.
void TinyVirusHeuristic(Text& result, ScanBuffer& buf, bool reportGeneric, std::uint16_t len);
