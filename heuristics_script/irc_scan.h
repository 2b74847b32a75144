// The state of one call of the IRC, batch and shell worm detector, and the steps that its line
// loop and the shell-script fingerprint share: reading a normalised line and adding a line's
// piece to the key. Both detector units build on this one, so neither includes the other.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/limits.h"
#include "core/text.h"
#include "heuristics_script/text_char_reader.h"

// What one call of ScanIrcScript works on; its steps (and the shell-script fingerprint) share
// it.
struct IrcScan {
  explicit IrcScan(TextCharReader& reader) : file(reader) {}
  TextCharReader& file;
  // The line last read, upper-cased, without blanks, control characters, "+", ".", "{", "}"
  // and ":"; shortened by AddFingerprintLine.
  Text ircLine;
  // The line read in the current step of the start search.
  Text startLine;
  // The lookup key: line pieces and code letters.
  Text fingerprint;
  Text wormName;
  Text nameSuffix;
  // Characters read: from 0 at each step of the start search, then on to the end. Wider than
  // the texts' 32 bits so that a file of more than 2 GiB cannot overflow it.
  std::int64_t charCount = 0;
  // Score of batch commands.
  std::uint16_t ircScore = 0;
  // 8: batch start seen; 4, 2, 1: classes of batch commands seen.
  std::uint16_t batchBits = 0;
  // Lines of the current block during the start search.
  std::uint8_t blockLines = 0;
  bool debugScript = false;
  bool debugComplete = false;
};

// Reads the next line into `s.ircLine`, counting every character read (line end included).
void ReadIrcLine(IrcScan& s);
// Adds characters 4 to 7 of the line and the line's hash to the key, then removes the line's
// first 4 characters.
void AddFingerprintLine(IrcScan& s);
// Length of the text `a` + `b`, cut as every join is.
inline std::size_t JoinedLength(const Text& a, const Text& b) {
  return std::min(kMaxText, a.size() + b.size());
}
// Whether any of the blank-separated `words` stands anywhere in `line`.
bool HoldsAnyWord(const Text& line, std::string_view words);
// Hash of a line as the key shows it (the low 16 bits are used).
std::uint32_t IrcLineHash(const Text& line);
