// The visible form of a name's control characters: C0 controls and DEL, the C1 controls in their
// UTF-8 form and as bytes of no valid UTF-8 sequence; letters of any UTF-8 length stay whole.
#include "platform/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EscapeControlChars, EscapesC0AndC1ControlsAndKeepsUtf8Letters) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain name.com", "plain name.com"},
      {"a\x1b[2Jb\x07\n\x7f", "a\\x1B[2Jb\\x07\\x0A\\x7F"},
      // U+009B (CSI) and U+0085 (NEL) in UTF-8: both bytes.
      {"a\xc2\x9b" "31mb", "a\\xC2\\x9B31mb"},
      {"\xc2\x80\xc2\x85\xc2\x9f", "\\xC2\\x80\\xC2\\x85\\xC2\\x9F"},
      // Lone C1 bytes, also as a stray continuation byte after a letter.
      {"a\x9b" "31m", "a\\x9B31m"},
      {"\x80\x9f", "\\x80\\x9F"},
      {"\xc3\xa9\x9b", "\xc3\xa9\\x9B"},
      // Letters stay whole, also those whose later bytes lie in 0x80-0x9F.
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},
      {"\xe2\x82\xac \xe6\x97\xa5 \xf0\x9f\x98\x80", "\xe2\x82\xac \xe6\x97\xa5 \xf0\x9f\x98\x80"},
      // No valid sequence: a lead byte cut off, an overlong form, a surrogate, beyond U+10FFFF.
      // Their C1 bytes are escaped, the other high bytes stay (letters of an 8-bit code page).
      {"\xc2", "\xc2"},
      {"\xc2" "A", "\xc2" "A"},
      {"\xe2\x82", "\xe2\\x82"},
      {"\xc0\x9b", "\xc0\\x9B"},
      {"\xe0\x80\x9b", "\xe0\\x80\\x9B"},
      {"\xed\xa0\x80", "\xed\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},
      {"\xe9t\xe9", "\xe9t\xe9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControlChars(c.name), c.shown) << c.shown;
    EXPECT_EQ(HasControlChars(c.name), c.name != c.shown) << c.shown;
  }
}

// The names shown on a line are cut at 255 characters: escaping the first 258 bytes gives the
// same first 255 characters as escaping the whole name, whatever lies across the cut.
TEST(EscapeControlChars, TheFirst255CharactersComeFromTheFirst258Bytes) {
  for (const std::string piece : {"\xc2\x9b", "\xf0\x9f\x98\x80", "\xe2\x82\xac", "\x9b", "\x1b",
                                  "\xc2\xa0", "\xe2\x82"}) {
    for (std::size_t at = 245; at <= 258; ++at) {
      const std::string name = std::string(at, 'n') + piece + std::string(20, 'z');
      const std::string whole = EscapeControlChars(name).substr(0, 255);
      EXPECT_EQ(EscapeControlChars(name.substr(0, 258)).substr(0, 255), whole) << at;
    }
  }
}

// What the console writes of a line: its C1 controls escaped, among them what a cut inside a
// UTF-8 letter leaves (here of U+26C0, E2 9B 80); C0 controls, whole letters, high bytes of no
// sequence above 0x9F and escapes already written stay as they are.
TEST(EscapeC1Controls, EscapesWhatACutInsideALetterLeavesAndNothingElse) {
  const struct {
    std::string line;
    std::string shown;
  } cases[] = {
      // A cut at the end: before the letter, after E2, after E2 9B, after the whole letter.
      {"ab", "ab"},
      {"ab\xe2", "ab\xe2"},
      {"ab\xe2\x9b", "ab\xe2\\x9B"},
      {"ab\xe2\x9b\x80", "ab\xe2\x9b\x80"},
      // A cut at the start, inside the letter.
      {"\x9b\x80" "ab", "\\x9B\\x80ab"},
      {"\x80" "ab", "\\x80ab"},
      // A letter of four bytes cut after its third.
      {"a\xf0\x9f\x98", "a\xf0\\x9F\\x98"},
      // U+009B in UTF-8 is a C1 control too.
      {"a\xc2\x9b" "b", "a\\xC2\\x9Bb"},
      // C0 controls are the caller's: the console's own line ends and bell.
      {"a\x1b[2J\a\n", "a\x1b[2J\a\n"},
      {"q\\x1B[7mx \\xE2\\x9B", "q\\x1B[7mx \\xE2\\x9B"},
      {"caf\xc3\xa9 \xe9t\xe9", "caf\xc3\xa9 \xe9t\xe9"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeC1Controls(c.line), c.shown) << c.shown;
}

}  // namespace
