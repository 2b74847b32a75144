// Reading a byte file to its end, as the text detectors do, byte by byte.
#pragma once

#include <cstdint>
#include <string>

#include "platform/filesys.h"

namespace testsupport {

// Every byte `file` still delivers.
inline std::string ReadAll(ByteFile& file) {
  std::string out;
  std::uint8_t b = 0;
  while (file.ReadByte(b)) out.push_back(static_cast<char>(b));
  return out;
}

}  // namespace testsupport
