// The byte reader of the script detector: it places the reading behind the leading signature
// of compound documents, type libraries and encoded script, decodes encoded script while it
// reads, and cuts the bytes into normalised lines (upper case, without blanks, control
// characters and bytes above 0x80, cut before the first apostrophe).
#pragma once

#include <array>
#include <cstdint>

#include "core/text.h"
#include "platform/filesys.h"

// Where the text of a file starts, by its first four bytes.
enum class ScriptLead : std::uint8_t {
  Plain,    // any other file: offset 0
  Ole2,     // D0 CF 11 E0, a compound document: offset 3,168
  TypeLib,  // "MSFT": offset 1,016
  Encoded,  // "#@~^", Script Encoder text: offset 12, behind its header, decoded
};

class ScriptReader {
 public:
  explicit ScriptReader(ByteFile& file) : file_(file) {}

  // Reads the first four bytes (missing ones read as 0) into `head` and seeks to where the
  // text starts.
  ScriptLead Start(std::array<std::uint8_t, 4>& head);

  bool AtEnd() { return file_.AtEnd(); }

  // Reads the next line into `line`: bytes up to a CR or LF (after decoding), the end of the
  // file, 251 kept characters or 30,001 bytes. Gives the number of bytes read, an escape pair
  // of encoded text counting once. At the end of the file a line reads as the last byte value,
  // which starts as "r" for each line.
  std::uint16_t ReadLine(Text& line);

  // At the start of a line: passes the lines that the zeros of a hole of the file ahead make,
  // each of kScriptLineMaxBytes + 1 bytes and empty, as far as whole lines of them reach; the
  // position in encoded text moves on by every byte passed. What is left of the zeros is read.
  void SkipZeroLines();

 private:
  // ReadLine for plain and for encoded text.
  std::uint16_t ReadPlainLine(Text& line);
  std::uint16_t ReadEncodedLine(Text& line);
  // The decoded value of `value`, read at the current position of encoded text.
  std::uint8_t Decode(std::uint8_t value);

  ByteFile& file_;
  bool decodeMode_ = false;
  std::uint8_t decodePos_ = 0;
};
