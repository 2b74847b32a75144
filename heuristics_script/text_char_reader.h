// A text file read line by line, for the detectors that walk a file as text. The file ends at
// its end, before its first byte 0x1A and at the first read failure: after a failure the reader
// delivers nothing more and keeps the failure until it is taken.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/limits.h"
#include "platform/filesys.h"

// For each byte value, the character that a line keeps for it, or 0 when the byte is dropped.
// Only bytes from 0x21 to 0x7E may be kept.
using LineCharTable = std::array<std::uint8_t, 256>;

// Reads the rest of a line of `file`: every byte up to and including the next LF, or up to the
// end of the text. Each byte that `keep` keeps is stored in `kept` while fewer than `keptMax`
// are stored (their number goes to `keptCount`); every other byte, and every byte once `kept`
// is full, is only counted. Gives the number of bytes read, the line end included. A hole of
// the file is counted without being read.
std::int64_t ReadTextLine(ByteFile& file, const LineCharTable& keep, char* kept,
                          std::size_t keptMax, std::size_t& keptCount);

class TextCharReader {
 public:
  TextCharReader() : file_(own_) {}
  // Reads through `file`, a byte reader that its owner opened and keeps.
  explicit TextCharReader(ByteFile& file) : file_(file) {}
  TextCharReader(const TextCharReader&) = delete;
  TextCharReader& operator=(const TextCharReader&) = delete;
  // Opens a regular file by name, read-only (other readers may hold it open too), with a read
  // buffer of `bufferSize` bytes.
  bool Open(const std::string& name, std::size_t bufferSize = kIrcReadBufferSize) {
    failureTaken_ = false;
    return file_.Open(name, bufferSize);
  }
  // Reads `file`, which its owner keeps open, from its start.
  void Attach(OpenedFile& file, std::size_t bufferSize = kIrcReadBufferSize) {
    failureTaken_ = false;
    file_.Attach(file, bufferSize);
  }
  void Close() { file_.Close(); }
  // True when no character is left: at the end, before a byte 0x1A, after a failure, or when
  // the file is not open.
  bool AtEnd() {
    const auto ahead = file_.Peek();
    return ahead.empty() || ahead[0] == 0x1A;
  }
  // ReadTextLine on this file.
  std::int64_t ReadLine(const LineCharTable& keep, char* kept, std::size_t keptMax,
                        std::size_t& keptCount) {
    return ReadTextLine(file_, keep, kept, keptMax, keptCount);
  }
  // Whether a read failed and this was not asked since; asking clears it.
  bool TakeFailure() {
    const bool failed = file_.Failed() && !failureTaken_;
    failureTaken_ = failureTaken_ || failed;
    return failed;
  }

 private:
  ByteFile own_;
  ByteFile& file_;
  bool failureTaken_ = false;
};
