// A text file read one character at a time, for the detectors that walk a file as text. The
// file ends at its end, before its first byte 0x1A and at the first read failure: after a
// failure the reader delivers nothing more and keeps the failure until it is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/limits.h"
#include "platform/filesys.h"

class TextCharReader {
 public:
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
  // The next character; only when AtEnd() is false.
  std::uint8_t Next() {
    std::uint8_t c = 0;
    file_.ReadByte(c);
    return c;
  }
  // Whether a read failed and this was not asked since; asking clears it.
  bool TakeFailure() {
    const bool failed = file_.Failed() && !failureTaken_;
    failureTaken_ = failureTaken_ || failed;
    return failed;
  }

 private:
  ByteFile file_;
  bool failureTaken_ = false;
};
