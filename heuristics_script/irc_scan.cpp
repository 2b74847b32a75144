#include "heuristics_script/irc_scan.h"

#include <array>

#include "core/constant.h"

namespace {

// For each byte of a line: its upper case when a line keeps it, else 0. A line keeps printable
// characters but blanks and + . { }.
const LineCharTable& IrcLineChars() {
  static const LineCharTable table = [] {
    LineCharTable t{};
    for (std::size_t c = 0; c < t.size(); ++c) {
      const auto u = static_cast<std::uint8_t>(UpCaseChar(static_cast<char>(c)));
      const bool dropped = u < 0x21 || u > 0x7E || u == '+' || u == '.' || u == '{' || u == '}';
      t[c] = dropped ? 0 : u;
    }
    return t;
  }();
  return table;
}

}  // namespace

void ReadIrcLine(IrcScan& s) {
  std::array<char, kMaxText> kept;
  std::size_t keptCount = 0;
  s.charCount += s.file.ReadLine(IrcLineChars(), kept.data(), kept.size(), keptCount);
  // The colons are among the kept characters; they leave the line only then.
  const std::string_view line(kept.data(), keptCount);
  if (line.find(':') == std::string_view::npos) {
    s.ircLine = line;
  } else {
    s.ircLine.clear();
    for (const char c : line) {
      if (c != ':') s.ircLine += c;
    }
  }
  if (s.charCount % 166 == 0 && s.ircScore > 10) --s.ircScore;
}

std::uint32_t IrcLineHash(const Text& line) {
  std::uint32_t h = 0;
  for (std::size_t i = 1; i <= line.size(); ++i) {
    if (i % 3 == 1) h <<= 2;
    h += line.at1(i);
  }
  return h;
}

bool HoldsAnyWord(const Text& line, std::string_view words) {
  while (!words.empty()) {
    const std::size_t end = words.find(' ');
    const std::string_view word = words.substr(0, end);
    if (!word.empty() && line.contains(word)) return true;
    if (end == std::string_view::npos) break;
    words.remove_prefix(end + 1);
  }
  return false;
}

void AddFingerprintLine(IrcScan& s) {
  s.fingerprint += s.ircLine.substr(3, 4);
  s.fingerprint += HexStr(IrcLineHash(s.ircLine) % 65536, 4);
  s.ircLine.erase(0, 4);
}
