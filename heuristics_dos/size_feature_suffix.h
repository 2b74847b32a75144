// The size-and-feature suffix of a DOS signature finding: the virus size estimated from the
// instructions that write or copy its body, and the features seen in its code (COM or EXE
// infection, residency, BIOS disk service, reboot, absolute disk write, first generation).
#pragma once

#include <cstdint>

#include "core/scan_buffer.h"
#include "core/text.h"

// `code` and `codeLen` are the block and the length that the signature scan examined;
// `fileSize` is the file's size modulo 65,536. With `full` false only the size and ".Germs"
// are written and the whole-code size rule is left out. The result is '', "." + S or
// " (Trivial." + S + ")", where S is the size followed by the feature words; the caller appends
// it to the finding unchanged (".1808.Com", " (Trivial.42)").
Text SizeFeatureSuffix(const ScanBuffer& code, std::uint16_t codeLen, std::uint16_t fileSize,
                       bool full);
