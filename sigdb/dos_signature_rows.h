// The built-in rows of the DOS signature table: exact byte patterns of known DOS file and
// boot-sector viruses, each with the name reported for it.
//
// Rules every row keeps, and that the tests check:
// - the pattern is upper-case hexadecimal text of 14 to 28 characters (7 to 14 bytes);
// - the rows are in ascending order of their pattern bytes, no two are equal and none is a
//   prefix of another, so at most one built-in row matches at a buffer offset and the rows of
//   one first word are consecutive;
// - the name has 2 to 24 characters without blanks; a boot-sector virus's name begins with ".".
#pragma once

#include <array>
#include <string_view>

struct DosSignatureRow {
  std::string_view pattern;
  std::string_view name;
};

inline constexpr std::array<DosSignatureRow, 8> kBuiltInDosSignatures = {{
    {"0032E4CD155E1AC08DBC13002CAC", ".Deadboot.A"},
    {"0081C30002E2F4A113042D0700", ".Brain"},
    {"077509B409BA8901CD21CD20B44E", "Trivial"},
    {"4FCD217302EBA28B4475241F3C1F", "Vienna.VHP.C"},
    {"8BECCC8B6EFA81ED", "PS-MPC.A"},
    {"E800000E0E1F0789E58B7600", "Honey"},
    {"FBCD13CD122D04", ".Saigon"},
    {"FFEE50061EE800005E2E807CF800", "Ninja.1421"},
}};
