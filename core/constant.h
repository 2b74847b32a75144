// String helpers shared by every part of the scanner: trims, case folding (ASCII plus three
// umlauts of code page 437), character deletion and number formatting. Also pulls in the
// pattern search and code fingerprints, so a detector includes this one header.
#pragma once

#include <cstdint>

#include "core/pattern_search.h"
#include "core/text.h"

int MinInt(int a, int b);

// Drops leading blanks and #255 characters; a leading TAB stays.
Text LTrim(const Text& s);
// Drops trailing TABs, blanks and #255 characters.
Text RTrim(const Text& s);
// RTrim and LTrim of a text of any length: the part of `s` that they keep, whole.
std::string_view TrimmedWhole(std::string_view s);
Text DelSpaces(const Text& s);
// Deletes the first occurrence of `sub`.
void DelSubStr(Text& s, std::string_view sub);
// Deletes codes 0..31 and 128..255 and every ":"; #127 stays.
void DelCtrlChars(Text& s);
// Deletes ! # $ % & ( ) * / : ? [ \ ] { } ~
void DelBadFileChars(Text& s);

char UpCaseChar(char c);
char LoCaseChar(char c);
Text UpperStr(const Text& s);
// UpperStr of a name of any length, whole.
std::string UpperName(std::string_view s);
Text LowerStr(const Text& s);
// Lower-cases the text and raises its first character.
Text Capitalize(const Text& s);

// Decimal with thousands grouped by "."; below 1,000 right-aligned in 3 characters.
Text FmtThousands(std::int64_t n);
// FmtThousands without blanks.
Text FmtThousandsTrim(std::int64_t n);
// Value of one hexadecimal digit in either case; -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the two characters of `pair` as a hexadecimal byte, digits in either case. On a bad
// character gives false and `errPos`, the character's position in the text "$" + pair (2 or 3).
bool ReadHexPair(std::string_view pair, std::uint8_t& value, int& errPos);

// Exactly `digits` upper-case hexadecimal digits of the low bits of `value`.
Text HexStr(std::uint32_t value, std::uint8_t digits);
