/*
 * Implements the shared string helpers: trims of blanks and #255, filters that drop classes of
 * characters, case folding and fixed-format numbers. Every filter goes through DeleteIf. The upper
 * and lower helpers apply UpCaseChar or LoCaseChar to each character, so the three extra case
 * pairs act the same everywhere.
 */
#include "core/constant.h"

#include <string>

namespace {

bool IsLeadTrimmed(char c) { return c == ' ' || static_cast<unsigned char>(c) == 255; }
bool IsTailTrimmed(char c) { return IsLeadTrimmed(c) || c == '\t'; }

template <typename Pred>
void DeleteIf(Text& s, Pred pred) {
  // Builds the kept characters in a fresh string and assigns it back; the predicate sees each byte
  // as unsigned, so tests against 128 or 255 work.
  std::string r;
  for (char c : s.str()) {
    if (!pred(static_cast<unsigned char>(c))) r.push_back(c);
  }
  s = Text(r);
}

}  // namespace

int MinInt(int a, int b) { return a < b ? a : b; }

Text LTrim(const Text& s) {
  std::size_t i = 0;
  while (i < s.size() && IsLeadTrimmed(s[i])) ++i;
  return s.substr(i);
}

Text RTrim(const Text& s) {
  std::size_t n = s.size();
  while (n > 0 && IsTailTrimmed(s[n - 1])) --n;
  return s.substr(0, n);
}

// Returns a view into `s`, so the result is valid only while the characters behind `s` live.
std::string_view TrimmedWhole(std::string_view s) {
  while (!s.empty() && IsTailTrimmed(s.back())) s.remove_suffix(1);
  while (!s.empty() && IsLeadTrimmed(s.front())) s.remove_prefix(1);
  return s;
}

Text DelSpaces(const Text& s) {
  Text r(s);
  DeleteIf(r, [](unsigned char c) { return c == ' '; });
  return r;
}

void DelSubStr(Text& s, std::string_view sub) {
  // An empty `sub` would be found at 0; returning early leaves `s` untouched.
  if (sub.empty()) return;
  const std::size_t p = s.find(sub);
  if (p != std::string::npos) s.erase(p, sub.size());
}

void DelCtrlChars(Text& s) {
  DeleteIf(s, [](unsigned char c) { return c < 32 || c >= 128 || c == ':'; });
}

void DelBadFileChars(Text& s) {
  static constexpr std::string_view kBad = "!#$%&()*/:?[\\]{}~";
  DeleteIf(s, [](unsigned char c) { return kBad.find(static_cast<char>(c)) != kBad.npos; });
}

char UpCaseChar(char c) {
  switch (static_cast<unsigned char>(c)) {
    // These three high codes map to the three that LoCaseChar maps back; anything else outside a-z
    // passes unchanged.
    case 0x81:
      return static_cast<char>(0x9A);
    case 0x84:
      return static_cast<char>(0x8E);
    case 0x94:
      return static_cast<char>(0x99);
    default:
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

char LoCaseChar(char c) {
  switch (static_cast<unsigned char>(c)) {
    case 0x9A:
      return static_cast<char>(0x81);
    case 0x8E:
      return static_cast<char>(0x84);
    case 0x99:
      return static_cast<char>(0x94);
    default:
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

Text UpperStr(const Text& s) {
  Text r(s);
  for (std::size_t i = 0; i < r.size(); ++i) r.set(i, UpCaseChar(r[i]));
  return r;
}

std::string UpperName(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpCaseChar(c);
  return r;
}

Text LowerStr(const Text& s) {
  Text r(s);
  for (std::size_t i = 0; i < r.size(); ++i) r.set(i, LoCaseChar(r[i]));
  return r;
}

Text Capitalize(const Text& s) {
  Text r = LowerStr(s);
  if (!r.empty()) r.set(0, UpCaseChar(r[0]));
  return r;
}

Text FmtThousands(std::int64_t n) {
  // Negative numbers also take this branch: -5 gives " -5", -1234 gives "-1234".
  if (n < 1000) {
    std::string d = std::to_string(n);
    return Text(d.size() < 3 ? std::string(3 - d.size(), ' ') + d : d);
  }
  std::string r;
  // Each group is padded to 3 digits and put in front: 1234567 builds "001.234.567.", then loses
  // the trailing dot and the top group's leading zeros, giving "1.234.567".
  for (std::int64_t v = n; v > 0; v /= 1000) {
    const std::string group = std::to_string(v % 1000);
    r = std::string(3 - group.size(), '0') + group + "." + r;
  }
  r.pop_back();
  for (int i = 0; i < 3 && !r.empty() && r[0] == '0'; ++i) r.erase(0, 1);
  return Text(r);
}

bool ReadHexPair(std::string_view pair, std::uint8_t& value, int& errPos) {
  const int hi = pair.size() > 0 ? HexDigitValue(pair[0]) : -1;
  const int lo = pair.size() > 1 ? HexDigitValue(pair[1]) : -1;
  // On failure `value` is left as it was.
  errPos = hi < 0 ? 2 : lo < 0 ? 3 : 0;
  if (errPos != 0) return false;
  value = static_cast<std::uint8_t>(hi * 16 + lo);
  return true;
}

Text FmtThousandsTrim(std::int64_t n) { return DelSpaces(FmtThousands(n)); }

Text HexStr(std::uint32_t value, std::uint8_t digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string r(digits, '0');
  // Fills from the right, so HexStr(0x1A, 4) gives "001A"; a count above 8 leaves extra leading
  // zeros.
  for (int i = 0; i < digits && i < 8; ++i) {
    r[digits - 1 - i] = kDigits[(value >> (4 * i)) & 0xF];
  }
  return Text(r);
}
