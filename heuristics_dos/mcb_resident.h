// Memory-resident DOS viruses recognised by the way they take memory (the memory control block
// chain edited, or their own block shrunk), and file infectors recognised by the order in which
// they open, read, write and close a file.
#pragma once

#include <cstdint>

#include "core/scan_buffer.h"
#include "core/text.h"

// Tries five stages in a fixed order: the last chain block marked and handed to DOS (MCB1), the
// block size and the top-of-memory word lowered (MCB2), the last block tested and both lowered
// (MCB3), the program's own block resized (MCB4) and an open-read-write-close sequence
// (FileOpen). Each stage is a chain of pattern searches, then fingerprints of the code at fixed
// distances from the matches, then a table of names; the first stage that gives a text ends
// the check. `len` is the window of each stage's first search; later searches and the
// fingerprints may read at or beyond it. The result is empty, a name (a clean program's name in
// brackets), or a key "Type_MCB1." .. "Type_MCB4.", "Type_FileOpen." with two 4-digit fields
// joined by "-", or "Type_Mut-Eng{1}?." with one. The MCB4 and FileOpen keys are given only with
// `reportGeneric`; the others always.
void DetectMcbResident(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric);
