// The visible form of control characters in names that the program shows or logs: a file name
// may hold any byte but "/" and NUL, and its control characters must neither drive the terminal
// nor split a log record into two lines.
#pragma once

#include <string>
#include <string_view>

// True for the bytes 0x00-0x1F and 0x7F.
inline bool IsControlChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// `text` with every control character written as "\x" and two upper-case hexadecimal digits
// (ESC as \x1B, a line feed as \x0A); every other byte stays.
inline std::string EscapeControlChars(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (IsControlChar(c)) {
      const auto b = static_cast<unsigned char>(c);
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// True when `text` holds a control character.
inline bool HasControlChars(std::string_view text) {
  for (const char c : text) {
    if (IsControlChar(c)) return true;
  }
  return false;
}
