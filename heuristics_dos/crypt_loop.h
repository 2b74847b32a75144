// Names the decryptor that opens an encrypted DOS virus from the first short backward jump or
// loop near the start of the block: the loop's target, the register loads before it and a few
// operand shapes choose one of several classifications, each a 16-bit key looked up in a table
// of known decryptors. Unknown keys give a generic name whose tag names the classification.
#pragma once

#include "core/scan_buffer.h"
#include "core/text.h"

// Reads block positions 1 to at most 120 whatever the length of the last read. With
// `reportGeneric` false the kit test for "V2Px" and the tags "Type_Crypt3a.", "Type_Argyle.",
// "Type_FamWL.", "Type_FamY." and "Type_FamPojer." are left out; the other tags are given always.
// `result` is empty when nothing is recognised.
void DetectCryptLoop(Text& result, const ScanBuffer& buf, bool reportGeneric);
