#include "heuristics_script/script_file.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/constant.h"
#include "heuristics_script/script_keywords.h"
#include "heuristics_script/script_reader.h"
#include "platform/console.h"
#include "platform/escape.h"
#include "sigdb/signame_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::string_view kEncryptedWarning = "Warning: Generic.JScript.Encrypted!";
constexpr std::string_view kIisMark = "!IIS!Worm!";
constexpr std::size_t kIisLineChars = 15;
// The IIS request's repetitions end once the score (their counter) reaches this.
constexpr std::uint16_t kIisRepetitions = 16;
// Lines of at most this many characters are not tested for keywords.
constexpr std::size_t kKeywordMinChars = 10;
// An EXECUTE line shorter than this goes on on the next line.
constexpr std::size_t kShortExecute = 10;

// A line that goes on on the next line(s): a short EXECUTE line, or a line that is exactly
// FUNCTION (which reads on until a line is not empty).
enum Continuation : bool { kExecute = true, kFunction = false };

// State of one call.
struct ScriptScan {
  ScriptScan(ByteFile& file, bool generic) : reader(file), reportGeneric(generic) {}
  ScriptScan(const ScriptScan&) = delete;
  ScriptScan& operator=(const ScriptScan&) = delete;
  ScriptReader reader;
  bool reportGeneric;
  ScriptLineTexts texts;
  Text keyCodes, keyHashes, altCodes, altHashes;
  std::uint16_t score = 0;
  std::uint32_t lineHash = 0;
  // Bytes of the non-empty lines read so far.
  std::int64_t textBytes = 0;
  bool markupSeen = false;
  // Whether an empty line may pass the empty lines that the zeros of a hole ahead make (see
  // ReadAndScore); not while the lines of an IIS request are counted.
  bool passZeroLines = false;
  Text calledName, fallbackName;
  // The line being scored, and the line last read whole (for a continued line, the joined
  // text). When a line is whole the two trade places, so its text is never copied.
  Text& Line() { return *line_; }
  Text& Current() { return *current_; }
  void LineIsCurrent() { std::swap(line_, current_); }
  // Lines still waiting for their continuation, innermost last. A run of continuation lines
  // nests as deep as it is long, so this is kept here rather than on the call stack.
  std::vector<bool> open;

 private:
  Text texts_[2];
  Text* line_ = &texts_[0];
  Text* current_ = &texts_[1];
};

bool StartsWith(const Text& s, std::string_view prefix) {
  return std::string_view(s).starts_with(prefix);
}

// 1 + the sum of the character codes of the first 64 characters, in 16 bits.
std::uint32_t LineHashOf(const Text& line) {
  std::uint32_t sum = 1;
  const std::size_t count = line.size() < kScriptHashChars ? line.size() : kScriptHashChars;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen characters at a time: the sums of differences from zero are the sums of the bytes.
  const std::string_view text(line);
  __m128i sums = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    __m128i bytes;
    std::memcpy(&bytes, text.data() + i, sizeof bytes);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  sum += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) +
                                    _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
#endif
  for (; i < count; ++i) sum += line.at1(i + 1);
  return sum & 0xFFFF;
}

Text Hash(const ScriptScan& s) { return HexStr(s.lineHash, 4); }

void AddAlt(ScriptScan& s, std::string_view code) {
  s.altCodes += code;
  s.altHashes += Hash(s);
}

// Group A: markup of a web page or script component; group B: an HTML document type; group C:
// an embedded object or a created one. Each group counts once.
void ScoreMarkers(ScriptScan& s) {
  using T = ScriptText;
  const ScriptLineTexts& t = s.texts;
  const bool groupA = t.Has(T::Body) || t.Has(T::ImportJava) || t.Has(T::ScriptLanguage) ||
                      t.Has(T::ScriptletTypelib) || t.Has(T::ActiveXComponent) || t.Has(T::Html) ||
                      t.HasFrom(T::Write, 2) || t.Has(T::ScriptEnd) || t.Has(T::TemplateXmlns) ||
                      t.Has(T::ScriptSrcEnd) || t.Has(T::BodyEnd) || t.HasFrom(T::Iframe, 2);
  if (groupA) {
    s.markupSeen = true;
    s.score += 2;
    AddAlt(s, "b");
    s.keyCodes += "s";
    s.keyHashes += Hash(s);
  }
  if (t.HasFrom(T::DocType, 2)) {
    s.markupSeen = true;
    s.score += 10;
  }
  const bool groupC = t.Has(T::ObjectClassId) || t.Has(T::CttyNul) ||
                      t.Has(T::ObjectIdScrClassId) || t.Has(T::CreateObject) ||
                      t.Has(T::SystemIoFile);
  if (groupC) {
    s.markupSeen = true;
    s.score += 3;
    AddAlt(s, "ci");
    s.keyCodes += "o";
    s.keyHashes += Hash(s);
  }
}

// Each keyword of the line adds its number and weight; the first one adds the line's hash.
void ScoreKeywords(ScriptScan& s) {
  std::array<std::uint8_t, kScriptKeywordCount> numbers{};
  const std::size_t count = s.texts.Keywords(numbers);
  for (std::size_t k = 0; k < count; ++k) {
    s.keyCodes += HexStr(numbers[k], 2);
    if (s.lineHash != 0) {
      s.keyHashes += Hash(s);
      s.lineHash = 0;
    }
    s.score += ScriptKeywords[numbers[k] - 1u].weight;
  }
}

void ScoreBonuses(ScriptScan& s) {
  using T = ScriptText;
  const ScriptLineTexts& t = s.texts;
  if (t.HasFrom(T::Zeros15, 6)) s.score += 1;
  if (t.Has(T::SzBinary)) s.score += 1;
  if (t.Has(T::Unescape)) {
    s.score += 5;
    if (s.reportGeneric && !t.Has(T::StatsDomain)) s.fallbackName = kEncryptedWarning;
  }
  if (t.Has(T::Unescape2)) s.score += 5;
  if (t.Has(T::DocumentWriteUnescape)) s.score += 5;
  if (t.Has(T::CommandC)) s.score += 2;
  if (t.Has(T::PowerShell)) s.score += 2;
  if (t.HasFrom(T::KernelAttack, 13) && t.Has(T::OptionValue)) {
    s.score += 3;
    s.fallbackName = "Script.CShell99.B.Generic";
  }
  if (t.Has(T::C99Shell)) {
    s.score += 10;
    s.fallbackName = "Script.CShell99.A.Generic";
  }
  if (t.Has(T::CoinMinerAddress) || t.Has(T::NewCoinHive)) {
    s.score += 15;
    s.fallbackName = "JScript.CoinHive";
    AddAlt(s, "CoinHive");
  }
}

// Reads one physical line into s.Line() and scores it for markers, keywords and bonuses.
//
// Behind an empty line, more empty lines change nothing that is still used: each sets the
// line's hash, texts and the current line, which the next line read sets again before anyone
// looks at them, and it adds no bytes, score or code, so it can end no reading loop that the
// first one left going. Nor can it take a line in: the first empty line has completed a waiting
// EXECUTE line, and a waiting FUNCTION line waits on through empty lines. So the empty lines
// that a hole ahead makes are passed at once; only the repetitions of an IIS request count
// lines, and there they are read.
void ReadAndScore(ScriptScan& s) {
  const std::uint16_t n = s.reader.ReadLine(s.Line());
  if (!s.Line().empty()) {
    s.textBytes += n;
  } else if (n > kScriptLineMaxBytes && s.passZeroLines) {
    // Only a line cut at its byte limit can lie in a hole.
    s.reader.SkipZeroLines();
  }
  s.lineHash = LineHashOf(s.Line());
  s.texts.Find(s.Line());
  if (s.texts.None()) return;
  if (!s.markupSeen) ScoreMarkers(s);
  if (s.Line().size() > kKeywordMinChars) ScoreKeywords(s);
  ScoreBonuses(s);
}

// EXECUTE name("...: the name of the routine that decodes the executed text.
void ScoreExecuteCall(ScriptScan& s) {
  const std::size_t paren = s.Line().find("(\"");
  constexpr std::size_t kNameStart = 7;  // behind "EXECUTE"
  if (paren != std::string::npos && paren >= kNameStart) {
    s.calledName = s.Line().substr(kNameStart, paren - kNameStart);
    s.altHashes += Hash(s);
    s.altCodes += "cy" + s.calledName;
    s.score += 5;
  }
  s.score += 1;
}

// The definition of the called routine (or, with no called name, any FUNCTION( line).
void ScoreFunctionDefinition(ScriptScan& s) {
  if (!StartsWith(s.Line(), "FUNCTION")) return;
  const Text prefix = "FUNCTION" + s.calledName + "(";
  if (StartsWith(s.Line(), prefix)) {
    s.altHashes += Hash(s);
    s.score += 20;
  }
}

// Character arithmetic of a decoding loop, once a called routine is known.
void ScoreDecoderLoop(ScriptScan& s) {
  if (s.Line().contains("IFASC(")) {
    AddAlt(s, "ia");
    s.score += 3;
  }
  if (s.Line().contains("CHR(ASC(MID(")) {
    AddAlt(s, "CaM");
    s.score += 3;
  }
  const std::size_t chr = s.Line().find("CHR");
  if (s.Line().contains("ELSEIF") && chr != std::string::npos && chr >= 6) {
    AddAlt(s, "Ei");
    s.score += 3;
  }
}

// The steps after a line is whole (a continued line joined with what followed it).
void FinishLine(ScriptScan& s) {
  if (StartsWith(s.Line(), "EXECUTE")) ScoreExecuteCall(s);
  ScoreFunctionDefinition(s);
  if (!s.calledName.empty()) ScoreDecoderLoop(s);
  s.LineIsCurrent();
}

// Reads the next line and applies all its scoring. A short EXECUTE line and a FUNCTION line
// take in the line(s) after them, which are read and scored first, as lines of their own; the
// waiting lines are kept in s.open, so a run of them costs no call depth.
void ReadScriptLine(ScriptScan& s) {
  for (;;) {
    ReadAndScore(s);
    if (StartsWith(s.Line(), "EXECUTE") && s.Line().size() < kShortExecute) {
      s.open.push_back(kExecute);
      continue;
    }
    if (s.Line() == "FUNCTION") {
      s.open.push_back(kFunction);
      continue;
    }
    FinishLine(s);
    while (!s.open.empty()) {
      // A FUNCTION line reads on while the lines after it are empty.
      if (s.open.back() == kFunction && s.Current().empty()) break;
      const bool execute = s.open.back() == kExecute;
      s.open.pop_back();
      if (execute) {
        s.Line() = "EXECUTE" + s.Current();
        s.score += 2;
      } else {
        s.Line() = "FUNCTION" + s.Current();
      }
      FinishLine(s);
    }
    if (s.open.empty()) return;
  }
}

// An HTTP request capture of the IIS worm: its first line names the fingerprint, and the
// lines after it add their hashes.
void ReadIisRequest(ScriptScan& s) {
  ReadScriptLine(s);
  const std::size_t at = s.Current().find("/DEFAULT.IDA");
  if (at == std::string::npos || at < 3) return;
  s.keyCodes = kIisMark + s.Current().substr(0, kIisLineChars);
  s.score = 0;
  do {
    s.score += 1;
    s.keyHashes += "i" + Hash(s);
    ReadScriptLine(s);
  } while (s.score < kIisRepetitions);
}

// Length of codes and hashes joined (and cut at the text limit).
std::size_t FingerprintLength(const ScriptScan& s) {
  const std::size_t joined = s.keyCodes.size() + s.keyHashes.size();
  return joined < kMaxText ? joined : kMaxText;
}

// True when the reading stops after a line: plain text without markup and with a low score.
bool PlainTextSoFar(const ScriptScan& s) {
  return !s.markupSeen && s.textBytes > kScriptPlainTextBytes && s.score < kScriptLowScore;
}

Text FingerprintOf(ScriptScan& s) {
  if (s.keyCodes.size() < 3) {
    s.keyCodes = s.altCodes + s.keyCodes;
    s.keyHashes = s.altHashes + s.keyHashes;
  }
  return s.keyCodes + "//" + s.keyHashes;
}

// A name tells its kind when it holds one of these words.
bool TellsKind(const Text& name) {
  static constexpr std::array<std::string_view, 8> kWords = {"TROJAN", "SCRIPT", "HTML",  "BATCH",
                                                             "VBS",    "W97M",   "VIRUS", ".DOS."};
  const Text upper = UpperStr(name);
  for (std::string_view w : kWords) {
    if (upper.contains(w)) return true;
  }
  return false;
}

}  // namespace

ScriptFindings GatherScriptFindings(ByteFile& file, bool reportGeneric) {
  ScriptScan s(file, reportGeneric);
  std::array<std::uint8_t, 4> head{};
  s.reader.Start(head);
  if (head == std::array<std::uint8_t, 4>{'G', 'E', 'T', ' '}) ReadIisRequest(s);
  s.score = 0;
  s.passZeroLines = true;
  while (!s.reader.AtEnd() && FingerprintLength(s) < kScriptFingerprintFull) {
    ReadScriptLine(s);
    if (PlainTextSoFar(s)) break;
  }
  ScriptFindings f;
  f.key = FingerprintOf(s);
  f.score = s.score;
  f.fallbackName = s.fallbackName;
  return f;
}

void NameScriptFindings(Text& result, const ScriptFindings& findings, std::uint64_t fileSize,
                        bool rawKey, bool reportGeneric) {
  Text name;
  if (rawKey) {
    name = findings.key;
  } else {
    // The lookup shows the size's low 32 bits, as a signed number.
    const auto sizeLow = static_cast<std::int32_t>(static_cast<std::uint32_t>(fileSize));
    GetSigVirusName(name, "wsm", findings.key, sizeLow, findings.score, reportGeneric);
  }
  if (name.empty()) name = findings.fallbackName;
  if (!name.empty() && name[0] != '[' && !TellsKind(name)) name = "Script." + name;
  result = name;
}

void ScanScriptStream(Text& result, ByteFile& file, const std::string& fileName, bool rawKey,
                      bool reportGeneric) {
  result.clear();
  const ScriptFindings findings = GatherScriptFindings(file, reportGeneric);
  const std::uint64_t size = file.Size();
  const bool readFailed = file.Failed();
  const bool closed = file.Close();
  // The name is shown with its control characters escaped, so that it cannot drive the terminal.
  if (readFailed || !closed) ConsoleWriteLine("I/O-Error on " + EscapeControlChars(fileName) + "!");
  NameScriptFindings(result, findings, size, rawKey, reportGeneric);
}

void ScanScriptFile(Text& result, const std::string& fileName, bool rawKey, bool reportGeneric) {
  result.clear();
  ByteFile file;
  if (!file.Open(fileName, kByteFileBuffer)) return;
  ScanScriptStream(result, file, fileName, rawKey, reportGeneric);
}

void ScanScriptFile(Text& result, OpenedFile& file, const std::string& fileName, bool rawKey,
                    bool reportGeneric) {
  result.clear();
  ByteFile reader;
  reader.Attach(file, kByteFileBuffer);
  ScanScriptStream(result, reader, fileName, rawKey, reportGeneric);
}
