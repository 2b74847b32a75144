// Decryptors of one virus family, ScreamingFist, told by two independent shape tests: the
// first for the variants I and III and four fixed sizes, the second for variant II.
#pragma once

#include <cstdint>

#include "core/scan_buffer.h"
#include "core/text.h"

// Searches the first `len` bytes of `buf` (a match's tail may lie behind them). `result` is
// empty, a family name, or with `reportGeneric` a generic type name "Type_ScrFistv1." or
// "Type_ScrFistv2." + the decryptor's hash + "-" + its size word. When both shapes occur the
// second one's verdict replaces the first's.
void DetectScreamingFist(Text& result, const ScanBuffer& buf, std::uint16_t len,
                         bool reportGeneric);
