// Scan blocks the benchmarks measure on: random bytes, zeros, and x86 code of a real program
// (the first 8 KiB of /bin/ls; random bytes where it cannot be read).
#pragma once

#include <cstdint>
#include <fstream>
#include <random>

#include "core/scan_buffer.h"

namespace benchblocks {

inline ScanBuffer RandomBlock(std::uint32_t seed = 12345) {
  ScanBuffer buf;
  std::mt19937 gen(seed);
  for (auto& b : buf) b = static_cast<std::uint8_t>(gen());
  return buf;
}

inline ScanBuffer ZeroBlock() {
  ScanBuffer buf;
  buf.fill(0);
  return buf;
}

inline ScanBuffer CodeBlock() {
  ScanBuffer buf = RandomBlock();
  std::ifstream in("/bin/ls", std::ios::binary);
  in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
  return buf;
}

}  // namespace benchblocks
