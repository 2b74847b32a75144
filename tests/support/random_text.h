// Random files for the text readers, built from the pieces that their fast paths treat
// apart: long runs of bytes that no line keeps (zeros, blanks, bytes above 0x80), runs of
// letters longer than a line keeps, line ends of every kind, apostrophes, colons and the 0x1A
// text end.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace testsupport {

inline std::string RandomText(std::mt19937& rng, std::size_t pieces, bool withTextEnd) {
  auto below = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::string s;
  for (std::size_t k = 0; k < pieces; ++k) {
    switch (below(withTextEnd ? 12 : 11)) {
      case 0:
        s.append(below(3) == 0 ? 30000 + below(1200) : below(70), '\0');
        break;
      case 1:
        s.append(below(40), ' ');
        break;
      case 2:
        for (std::size_t i = below(600); i > 0; --i) s += static_cast<char>('a' + below(26));
        break;
      case 3:
        for (std::size_t i = below(20); i > 0; --i) s += static_cast<char>(0x80 + below(128));
        break;
      case 4:
        s += "\r\n";
        break;
      case 5:
        s += '\n';
        break;
      case 6:
        s += '\r';
        break;
      case 7:
        s += below(2) == 0 ? '\'' : ':';
        break;
      case 8:
        for (std::size_t i = below(30); i > 0; --i) s += static_cast<char>(below(256));
        break;
      case 9:
        s += "Set x = y.Run(\"a+b{c}\")\t";
        break;
      case 10:
        s += static_cast<char>(0x7E + below(4));  // ~, DEL, 0x80, 0x81 around the kept range
        break;
      default:
        s += '\x1A';
        break;
    }
  }
  return s;
}

}  // namespace testsupport
