// The visible form of control characters in names that the program shows or logs: a file name
// may hold any byte but "/" and NUL, and its control characters must neither drive the terminal
// nor split a log record into two lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace escape_detail {

// The length of the valid UTF-8 sequence that begins at `at` (2 to 4 bytes), or 0 when the
// byte there begins none: no overlong form, no surrogate, nothing above U+10FFFF.
inline std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  const auto tail = [&](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
  const unsigned b0 = byte(0);
  if (b0 >= 0xC2 && b0 <= 0xDF) return tail(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const unsigned b1 = byte(1);
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return 0;
    return tail(1) && tail(2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const unsigned b1 = byte(1);
    if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) return 0;
    return tail(1) && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

// How many bytes from `at` on are written as "\x" escapes (a control character, alone or in its
// UTF-8 form; C0 controls and DEL only when `c0`), 0 when the byte there is shown as it is;
// `keep` is then the number of bytes shown as they are from `at` on (a whole UTF-8 letter is
// never taken apart).
inline std::size_t EscapedAt(std::string_view text, std::size_t at, std::size_t& keep, bool c0) {
  const auto b = static_cast<unsigned char>(text[at]);
  keep = 1;
  // C0 controls and DEL.
  if (b < 0x20 || b == 0x7F) return c0 ? 1 : 0;
  if (b < 0x80) return 0;
  const std::size_t sequence = Utf8SequenceAt(text, at);
  if (sequence == 0) {
    // A byte of no valid sequence: the C1 range would drive a terminal that takes bytes as
    // ISO 8859 (0x9B is CSI there); the other high bytes are letters of such code pages.
    return b <= 0x9F ? 1 : 0;
  }
  // U+0080 to U+009F, the C1 controls in their UTF-8 form (0x9B begins a control sequence).
  if (b == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) return 2;
  keep = sequence;
  return 0;
}

// `text` with the bytes that EscapedAt names written as "\x" and two upper-case hexadecimal
// digits each.
inline std::string Escaped(std::string_view text, bool c0) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += text[i++];
      continue;
    }
    std::size_t keep = 1;
    const std::size_t escaped = EscapedAt(text, i, keep, c0);
    if (escaped == 0) {
      out.append(text.substr(i, keep));
      i += keep;
      continue;
    }
    for (const std::size_t end = i + escaped; i < end; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 0x0F];
    }
  }
  return out;
}

}  // namespace escape_detail

// `text` with every control character written as "\x" and two upper-case hexadecimal digits
// per byte: the bytes 0x00-0x1F and 0x7F (ESC as \x1B, a line feed as \x0A), U+0080 to U+009F
// in their UTF-8 form (both bytes: \xC2\x9B) and a byte 0x80-0x9F that is not part of a valid
// UTF-8 sequence. Every other byte stays, UTF-8 letters whole.
inline std::string EscapeControlChars(std::string_view text) {
  return escape_detail::Escaped(text, true);
}

// True when `text` holds a byte that EscapeControlChars writes as an escape.
inline bool HasControlChars(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t keep = 1;
    if (escape_detail::EscapedAt(text, i, keep, true) != 0) return true;
    i += keep;
  }
  return false;
}

// `text` with its C1 controls written as EscapeControlChars writes them: U+0080 to U+009F in
// their UTF-8 form and a byte 0x80-0x9F that is not part of a valid UTF-8 sequence. Every other
// byte stays, C0 controls too. A text that was escaped and then cut inside a UTF-8 letter holds
// such bytes: the first bytes of a letter whose last ones were cut off (E2 9B of U+26C0 gives
// E2 \x9B), or the last bytes of one whose first ones were (9B 80 gives \x9B\x80).
inline std::string EscapeC1Controls(std::string_view text) {
  return escape_detail::Escaped(text, false);
}
