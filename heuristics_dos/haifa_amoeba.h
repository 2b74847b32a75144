// Yes-or-no recognisers of the decryptors of two encrypted DOS viruses, each a fixed sequence of
// instruction shapes at the start of the block read at a program's entry point.
#pragma once

#include "core/scan_buffer.h"

// Two register loads (one with the high byte 09h), a CS-prefixed byte operation on memory, then
// an increment, a decrement and a short backward jnz. Reads block positions 1 to 45.
bool IsHaifaDecryptor(const ScanBuffer& buf);

// Loads of CX, SI or DI, then lodsw, xor ax with an immediate, stosw and a loop, with no DOS
// version call in the window and without one sequence after the loop. Reads positions 1 to 153.
bool IsMalteseAmoebaDecryptor(const ScanBuffer& buf);
