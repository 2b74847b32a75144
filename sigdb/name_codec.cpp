/*
 * Converts virus names between readable text and stored record bytes. Encoding packs table pairs
 * into codes, xors each byte with its position and the length, scrambles with K and writes hex.
 * Decoding undoes these in reverse order. Both byte steps undo themselves and keep the length, so
 * the xor sees the same length either way.
 */
#include "sigdb/name_codec.h"

#include <string>

#include "core/constant.h"

namespace {

bool IsNameCode(unsigned char c) { return c >= 1 && c <= kNameCodeCount; }

// Turns each byte b into (K - b - 1) mod 256; applying it twice with the same K gives b back.
void ScrambleBytes(Text& s, std::uint8_t k) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    s.set(i,
          static_cast<char>(static_cast<std::uint8_t>(k - static_cast<unsigned char>(s[i]) - 1)));
  }
}

// The code of the table pair at `at` in `name`, or 0 when none starts there.
int PairCodeAt(std::string_view name, std::size_t at) {
  for (int code = 1; code <= kNameCodeCount; ++code) {
    // Entries are tried in table order, so the lowest code whose pair starts here wins.
    if (name.substr(at).starts_with(NameCodeTable[code - 1])) return code;
  }
  return 0;
}

}  // namespace

void UnscrambleName(Text& result, const Text& s, std::uint8_t k) {
  result = s;
  ScrambleBytes(result, k);
  XorNameByPosition(result);
}

void XorNameByPosition(Text& s) {
  const std::size_t m = s.size();
  for (std::size_t i = 1; i <= m; ++i) {
    s.set(i - 1, static_cast<char>(s.at1(i) ^ static_cast<std::uint8_t>(i ^ m)));
  }
}

Text ExpandNameCodes(const Text& s) {
  Text r;
  for (char c : s.str()) {
    const auto code = static_cast<unsigned char>(c);
    if (IsNameCode(code)) {
      r += NameCodeTable[code - 1];
    } else {
      r += c;
    }
  }
  return r;
}

Text PackName(const Text& name) {
  std::string_view s = name;
  Text packed;
  std::size_t i = 0;
  // For "Trivial": "ri" becomes 22, "v" and "i" stay, and "al" becomes 18, giving five bytes: T,
  // 22, v, i, 18.
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (IsNameCode(c)) {
      // A raw code byte would expand into a pair on reading, so it cannot be stored.
      throw ENamePackError("name \"" + name.str() + "\" holds the character code " +
                           std::to_string(c) + " at position " + std::to_string(i + 1) +
                           ", which is reserved for letter pairs");
    }
    const int code = PairCodeAt(s, i);
    packed += code != 0 ? static_cast<char>(code) : s[i];
    i += code != 0 ? NameCodeTable[code - 1].size() : 1;
  }
  return packed;
}

Text EncodeNameRecord(const Text& name, std::uint8_t k) {
  Text bytes = PackName(name);
  if (bytes.size() > kMaxPackedName) {
    throw ENamePackError("name \"" + name.str() + "\" packs into " + std::to_string(bytes.size()) +
                         " bytes; a record holds at most " + std::to_string(kMaxPackedName));
  }
  // Xor comes before scramble here, the reverse of UnscrambleName.
  XorNameByPosition(bytes);
  ScrambleBytes(bytes, k);
  // K leads the line as pair 1.
  Text hex = HexStr(k, 2);
  for (std::size_t i = 1; i <= bytes.size(); ++i) hex += HexStr(bytes.at1(i), 2);
  return hex;
}
