// Identification of boot code that reads and writes the first sector through the BIOS disk
// service: mov cx,0001h with mov ax,0201h and mov ax,0301h. One stage of the boot-code
// identification (boot_code.h).
#pragma once

#include "heuristics_dos/boot_id_state.h"

// Does nothing when a name was already found. Else, when all three loads are present, takes
// CodeHash16 behind the first mov cx,0001h (H1) and behind the first mov ax,0301h (H2) and
// names the pair from its table; an unlisted pair gives "Type_GenericBoot4." + H1 + "-" + H2
// when generic names are asked for or H2 is 4D78h. Sets P1, P2, H1, H2, Name and Result.
void IdentifyBootDiskIO(BootIdState& state);
