// The texts that the script detector looks for in a normalised line (upper case, no blanks):
// the 127 weighted keywords, the markup markers and the bonus texts, with one matcher that finds
// all of them in one pass over a line.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "heuristics_script/text_matcher.h"

struct ScriptKeyword {
  std::string_view text;
  std::uint8_t weight;
};

inline constexpr int kScriptKeywordCount = 127;

// Keyword number i (1..127) at index i - 1. Numbers 93 and 98 hold the same text.
extern const std::array<ScriptKeyword, kScriptKeywordCount> ScriptKeywords;

// The other texts, numbered behind the keywords in the matcher's list.
enum class ScriptText : std::uint8_t {
  // Markup markers, group A.
  Body,
  ImportJava,
  ScriptLanguage,
  ScriptletTypelib,
  ActiveXComponent,
  Html,
  Write,  // counts at position 2 or later
  ScriptEnd,
  TemplateXmlns,
  ScriptSrcEnd,
  BodyEnd,
  Iframe,  // counts at position 2 or later
  // Group B.
  DocType,  // counts at position 2 or later
  // Group C.
  ObjectClassId,
  CttyNul,
  ObjectIdScrClassId,
  CreateObject,
  SystemIoFile,
  // Bonus texts.
  Zeros15,
  SzBinary,
  Unescape,
  Unescape2,
  DocumentWriteUnescape,
  CommandC,
  PowerShell,
  KernelAttack,
  OptionValue,
  C99Shell,
  CoinMinerAddress,
  NewCoinHive,
  StatsDomain,
  Count
};

inline constexpr std::size_t kScriptTextCount =
    kScriptKeywordCount + static_cast<std::size_t>(ScriptText::Count);

// The keywords and texts that stand in one line, with their first positions.
class ScriptLineTexts {
 public:
  ScriptLineTexts() : hits_(kScriptTextCount) {}
  // Finds them all in `line`.
  void Find(std::string_view line);
  // True when no keyword or text stands in the line.
  bool None() const { return hits_.Found().empty(); }
  // The numbers (1..127) of the keywords in the line, ascending; gives their count.
  std::size_t Keywords(std::array<std::uint8_t, kScriptKeywordCount>& numbers) const;
  std::int16_t FirstPos(ScriptText t) const {
    return hits_.FirstPos(kScriptKeywordCount + static_cast<std::size_t>(t));
  }
  bool Has(ScriptText t) const { return FirstPos(t) != TextHits::kNotFound; }
  // True when `t` stands in the line with its first occurrence at 1-based position `pos` or
  // later.
  bool HasFrom(ScriptText t, int pos) const { return FirstPos(t) >= pos - 1; }

 private:
  TextHits hits_;
};
