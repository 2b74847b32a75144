// The DOS signature table: exact byte patterns of DOS file and boot-sector viruses with their
// names, filled once at start-up from the built-in rows and the extension file, indexed on the
// first four pattern bytes, and searched in every scan buffer.
//
// The table is a set of process-wide columns indexed by the row number 1..wDosSigs; slot 0 is
// unused. A "word" of two bytes is little-endian: first byte + 256 * second byte.
#pragma once

#include <array>
#include <cstdint>

#include "core/limits.h"
#include "core/scan_buffer.h"
#include "core/text.h"

// Slots of every column; the table holds at most MaxDosSigs - 1 rows.
inline constexpr int MaxDosSigs = kMaxDosSigs;

// Words of two bytes: the size of the index arrays.
inline constexpr std::size_t kWordCount = 65536;

using DosSigPattern = std::array<std::uint8_t, kDosSigBytes>;

// Number of rows in use.
extern std::uint16_t wDosSigs;
// Per slot: the virus name (at most kDosSigNameLen characters), or a guard name.
extern std::array<Text, MaxDosSigs + 1> SigName;
// Per slot: the pattern bytes; bytes past SigLen are 0.
extern std::array<DosSigPattern, MaxDosSigs + 1> SigBytes;
// Per slot: the number of pattern bytes in use, 0..kDosSigBytes.
extern std::array<std::uint8_t, MaxDosSigs + 1> SigLen;

// The index. Per word: the lowest and the highest row whose pattern bytes 1-2 form it, whether
// some row's bytes 1-2 form it, whether some row's bytes 3-4 form it.
extern std::array<std::uint16_t, kWordCount> FirstRowByWord;
extern std::array<std::uint16_t, kWordCount> LastRowByWord;
extern std::array<bool, kWordCount> FirstWordSeen;
extern std::array<bool, kWordCount> SecondWordSeen;

// Start-up step of the table: the guard names, the built-in rows, the extension file with its
// duplicate check, the index. Ends the process (exit code 1 or 2) on a bad table.
void InitDOSSignatures();

// Appends one row. `pattern` holds pairs of hexadecimal digits in either case (at most 28
// characters; an odd last character is ignored); `name` is cut to kDosSigNameLen characters.
// A full table or a pair that is not hexadecimal ends the process with exit code 1.
void AddDOSSignature(const Text& pattern, const Text& name);

// Rebuilds the four index arrays from rows 1..wDosSigs.
void BuildDOSSignatureIndex();

// Writes the guard name "!!!Internal_Bug:" + slot number into every slot's name; patterns,
// lengths, the index and wDosSigs stay.
void ResetDOSSignatureNames();

// Searches the first `len` bytes of `buf` (reading up to 8 bytes further into the block's fill)
// for a row. `result` is '' or the lowest matching offset's lowest matching row's name, behind
// "Boot" for a boot-sector virus (a name that begins with ".") and behind "DOS." otherwise.
void DOSSignatureScan(Text& result, const ScanBuffer& buf, std::uint16_t len);
