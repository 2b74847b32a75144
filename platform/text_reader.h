// A text file read one character at a time through a caller's buffer, for the detectors that
// walk a file as text. The file ends at its end, before its first byte 0x1A, and at the first
// read failure: after a failure the reader delivers nothing more and keeps the failure until it
// is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class TextCharReader {
 public:
  // `buffer` holds the bytes read ahead; it must outlive the reader.
  explicit TextCharReader(std::span<std::uint8_t> buffer) : buf_(buffer) {}
  ~TextCharReader();
  TextCharReader(const TextCharReader&) = delete;
  TextCharReader& operator=(const TextCharReader&) = delete;

  // Opens a regular file by name, read-only; other readers may hold it open too.
  bool Open(const std::string& name);
  void Close();
  // True when no character is left: at the end, before a byte 0x1A, after a failure, or when
  // the file is not open.
  bool AtEnd() {
    if (pos_ < len_) return buf_[pos_] == 0x1A;
    return !Fill();
  }
  // The next character; only when AtEnd() is false.
  std::uint8_t Next() { return buf_[pos_++]; }
  // Whether a read failed since the last call; reading it clears it.
  bool TakeFailure() {
    const bool failed = failed_;
    failed_ = false;
    return failed;
  }

 private:
  // Reads the next block; false at the end of the file or on a failure.
  bool Fill();

  std::span<std::uint8_t> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  int fd_ = -1;
  bool ended_ = false;
  bool failed_ = false;
};
