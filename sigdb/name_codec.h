// Stored virus names of the signature-name files. A name is packed (frequent letter pairs become
// the codes 1..29 of NameCodeTable), each byte is xored with its position and the name's length,
// and the result is scrambled with the record's byte K. Reading undoes the three steps in the
// opposite order; the packer that writes records lives here too, so that the files the build
// makes and the reader always use the same table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/exception.h"
#include "core/limits.h"
#include "core/text.h"

// Entry c - 1 is the letter pair that code c stands for in a stored name. Every signature-name
// file is bound to this table: changing an entry changes the names that all files decode to.
inline constexpr std::array<std::string_view, kNameCodeCount> NameCodeTable = {
    "er", "in", "an", "on", "re", "at", "ra", "ir", "us", "or",  // 1..10
    "en", "te", "ar", "st", "ti", "es", "ro", "al", "ic", "le",  // 11..20
    "ne", "ri", "ve", "it", "ol", "de", "ma", "co", "ll",        // 21..29
};

// A key or name that a signature-name file cannot hold.
class ENamePackError : public Exception {
 public:
  using Exception::Exception;
};

// `result` := `s` with each byte b turned into (K - b - 1) mod 256, then XorNameByPosition.
void UnscrambleName(Text& result, const Text& s, std::uint8_t k);
// Xors the byte at each 1-based position i with i and with the length of `s`, in place.
void XorNameByPosition(Text& s);
// Replaces each character of code 1..29 by its NameCodeTable entry; the rest is copied.
Text ExpandNameCodes(const Text& s);

// Replaces table pairs by their codes, greedily from left to right. Throws ENamePackError when
// the name holds a character of code 1..29, which would read back as a pair.
Text PackName(const Text& name);
// The name line of a record: K and the packed, position-xored and scrambled name bytes as
// upper-case hexadecimal pairs. Throws ENamePackError for a name that cannot be stored.
Text EncodeNameRecord(const Text& name, std::uint8_t k);
