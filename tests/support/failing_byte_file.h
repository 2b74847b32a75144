// A byte file whose reads fail once a given number of bytes has been delivered: a read error
// part-way through a file.
#pragma once

#include <cstdint>

#include "platform/filesys.h"

namespace testsupport {

class FailingByteFile : public ByteFile {
 public:
  explicit FailingByteFile(std::int64_t failAt) : left_(failAt) {}

 protected:
  std::int64_t ReadBlock(std::uint8_t* buf, std::size_t count) override {
    if (left_ <= 0) return -1;
    const std::size_t want = count < static_cast<std::size_t>(left_) ? count : left_;
    const std::int64_t n = ByteFile::ReadBlock(buf, want);
    if (n > 0) left_ -= n;
    return n;
  }

 private:
  std::int64_t left_;
};

}  // namespace testsupport
