// Writing signature-name files. The program only reads them; the build's packer and the tests
// write them here, through the same name codec the reader uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One key-to-name record as written in a source file.
struct SigNameRecord {
  std::string key;
  std::string name;
  friend bool operator==(const SigNameRecord&, const SigNameRecord&) = default;
};

// The scramble byte K of the record at 0-based `index`; fixed, so that a build is repeatable.
std::uint8_t RecordScrambleByte(std::size_t index);

// The lines of a signature-name file: a header, the version line and two lines per record (the
// key, then the name line). Throws ENamePackError for a key or a name that cannot be stored.
std::vector<std::string> SignatureNameFileLines(const std::vector<SigNameRecord>& records);

// Writes `lines`, each ended by CR LF, into a new file `path`. On failure gives false and a
// description in `error`.
bool WriteSignatureNameFile(const std::string& path, const std::vector<std::string>& lines,
                            std::string& error);

// Parses the source form of a file's records: one record a line, its key and its name each in
// double quotes, separated by blanks; inside the quotes \\ stands for a backslash, \" for a
// double quote and \xHH for the byte HH; every other character must be printable ASCII. Lines
// that are empty or begin with "#" are ignored. Throws ENamePackError naming the line of the
// first fault.
std::vector<SigNameRecord> ParseSigNameSource(std::string_view text);
