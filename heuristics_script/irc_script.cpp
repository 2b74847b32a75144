#include "heuristics_script/irc_script.h"

#include <array>
#include <charconv>
#include <limits>
#include <span>
#include <string_view>

#include "core/constant.h"
#include "core/limits.h"
#include "heuristics_script/irc_scan.h"
#include "heuristics_script/shell_script.h"
#include "sigdb/signame_file.h"

namespace {

// What a start marker turns the line into; the line loop starts once a line holds it.
constexpr std::string_view kScriptMark = "[SCRIPT]";

// The trigger words of known worms; a candidate counts when it stands anywhere in the text.
constexpr std::string_view kIrcTriggerWords =
    "LORD SIMPSALAPIM INFERNO TOO*LAME HASTA ACORAGIL BRUHAM WILD-FIRE GIVEITUP EYEBRO GIBOP "
    "BANANAS !NNC! SPAMQUIT GAKK-Q GOODNIGHT SHEEP BUNNY";
static_assert(kIrcTriggerWords.size() == 139);

// ---- Text positions -----------------------------------------------------------------------

// 1-based position of the first occurrence of `sub` in `line`; 0 when it does not occur.
std::size_t Pos(const Text& line, std::string_view sub) {
  const std::size_t at = line.find(sub);
  return at == std::string::npos ? 0 : at + 1;
}

// Whether the first occurrence of `sub` stands at position `minPos` or later.
bool HasFrom(const Text& line, std::string_view sub, std::size_t minPos = 1) {
  if (sub.empty()) return false;
  const std::size_t p = Pos(line, sub);
  return p != 0 && p >= minPos;
}

// Characters `from` to `to` (1-based, inclusive); empty when `to` lies before `from`.
Text Chars(const Text& line, std::size_t from, std::size_t to) {
  if (from == 0 || to < from) return Text();
  return line.substr(from - 1, to - from + 1);
}

// Whether `text` equals one of the blank-separated `words`.
bool IsOneOfWords(const Text& text, std::string_view words) {
  while (!words.empty()) {
    const std::size_t end = words.find(' ');
    if (text == words.substr(0, end)) return true;
    if (end == std::string_view::npos) break;
    words.remove_prefix(end + 1);
  }
  return false;
}

// A text that counts only when its first occurrence stands at `minPos` or later.
struct Keyword {
  std::string_view text;
  std::size_t minPos = 1;
};

bool HasAnyKeyword(const Text& line, std::span<const Keyword> keywords) {
  for (const Keyword& k : keywords) {
    if (HasFrom(line, k.text, k.minPos)) return true;
  }
  return false;
}

Text Decimal(std::int64_t n) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
  return Text(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

// ---- Shared steps ---------------------------------------------------------------------------

// Adds the letters of `name` to the suffix as one part, unless the suffix holds it already or
// it has fewer than 3 letters.
void AddNameSuffix(IrcScan& s, const Text& name) {
  Text part;
  for (const char c : name.str()) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) part += c;
  }
  if (UpperStr(s.nameSuffix).contains(UpperStr(name)) || part.size() <= 2) return;
  s.nameSuffix += "." + part;
  AddFingerprintLine(s);
}

// ---- The start search -----------------------------------------------------------------------

enum class StartKind {
  Anywhere,     // `text` or `alt` anywhere in the line
  AtLineStart,  // `text` at position 1
  BatchStart,   // "ECHOOFF" anywhere, or "@ECHO" at position 1 in the block's first line
  ShellHeader,  // "#!/" at position 1 and "BIN" at position 4 or later; no line limit
};

struct StartMarker {
  std::string_view text;
  std::string_view alt;
  int limit;  // counts only while the block has fewer lines
  StartKind kind = StartKind::Anywhere;
  bool batch = false;  // the file is a batch file
};

constexpr StartMarker kStartMarkers[] = {
    {"ON1TEXT", "ON911TEXT", 10},
    {"ON500TEXT", "", 10},
    {"ONPART#", "", 10},
    {"ON50TEXT", "", 10},
    {"ON1START", "", 10},
    {"ON1JOIN", "", 10},
    {"ON1CONNECT", "", 10},
    {"ON*DIALOG", "", 10},
    {"ON*START", "ON*PART", 10},
    {"ON*TEXT", "ON*PART#", 10},
    {"[LEVELS]", "", 10},
    {"[WARN]", "", 10},
    {"[IGNORE]", "", 10},
    {"COPY/Y%0C\\", "", 10},
    {"COPY%0C\\", "", 10},
    {"COPYC\\MIRC\\DOWNLOAD", "", 15},
    {"ALIAS", "", 15, StartKind::AtLineStart},
    {"[CTCP_OWNED]", "", 10},
    {"ECHOOFF", "@ECHO", 10, StartKind::BatchStart, true},
    {"CTTYNUL", "", 10, StartKind::Anywhere, true},
    {"[AUTORUN]", "", 10},
    {"#!/", "BIN", 0, StartKind::ShellHeader},
};
static_assert(std::size(kStartMarkers) == 22);

bool MarkerApplies(const IrcScan& s, const StartMarker& m) {
  const Text& line = s.ircLine;
  const bool inBlock = s.blockLines < m.limit;
  switch (m.kind) {
    case StartKind::Anywhere:
      return inBlock && (line.contains(m.text) || HasFrom(line, m.alt));
    case StartKind::AtLineStart:
      return inBlock && Pos(line, m.text) == 1;
    case StartKind::BatchStart:
      return (inBlock && line.contains(m.text)) || (Pos(line, m.alt) == 1 && s.blockLines == 1);
    case StartKind::ShellHeader:
      return Pos(line, m.text) == 1 && HasFrom(line, m.alt, 4);
  }
  return false;
}

// A DEBUG script's name line, such as "N VIRUS.COM", among the first lines of a block.
bool IsDebugHeader(const IrcScan& s) {
  const std::size_t com = Pos(s.ircLine, "COM");
  return Pos(s.ircLine, "N") == 1 && com >= 3 && com <= 13 && s.ircLine.size() < 15 &&
         s.blockLines < 5;
}

void ApplyStartMarkers(IrcScan& s) {
  for (const StartMarker& m : kStartMarkers) {
    if (!MarkerApplies(s, m)) continue;
    if (m.batch) s.batchBits = 8;
    s.ircLine = kScriptMark;
    return;
  }
}

// One step of the search: a line (two when the first is empty). True when the search ends.
bool StartSearchStep(IrcScan& s) {
  s.charCount = 0;
  ReadIrcLine(s);
  if (s.ircLine.empty()) ReadIrcLine(s);
  s.startLine = s.ircLine;
  if (IsDebugHeader(s)) {
    s.fingerprint += "DB.Scr=";
    AddFingerprintLine(s);
    s.ircLine = kScriptMark;
    s.debugScript = true;
  }
  ++s.blockLines;
  if (Pos(s.ircLine, "[") == 1) s.blockLines = 0;
  ApplyStartMarkers(s);
  if (s.ircLine.empty()) {
    s.blockLines = 0;
  } else if (s.ircLine[0] == 'N' && s.ircLine[s.ircLine.size() - 1] == '=' && s.blockLines > 0) {
    --s.blockLines;  // a DEBUG script's name line of this form does not count
  }
  const bool failed = s.file.TakeFailure();
  return s.file.AtEnd() || s.blockLines > kIrcStartBlockLines || s.ircLine.contains(kScriptMark) ||
         failed || s.charCount > kIrcStartStepChars;
}

// Searches the first lines for the start of a script; true when one starts.
bool SearchScriptStart(IrcScan& s) {
  s.blockLines = 0;
  while (!StartSearchStep(s)) {
  }
  return s.ircLine.contains(kScriptMark);
}

// ---- Name tests -----------------------------------------------------------------------------

enum class NameAction {
  SetName,          // WormName := name
  SetNameAndPiece,  // WormName := name, then the line's piece
  SetSuffix,        // NameSuffix := name; WormName unchanged
  FormatName,       // WormName := name + the line + ")"
  SetNameIfEmpty,   // WormName := name, only while it is empty
};

struct NameTest {
  Keyword text;
  Keyword also;  // a second text the line must hold too (none when empty)
  std::string_view name;
  NameAction action = NameAction::SetName;
};

constexpr NameTest kNameTests[] = {
    {{"DCCSEND$NICKSCRIPTINI"}, {}, "Mirc"},
    {{"DCCSEND$1$2"}, {}, "Mirc"},
    {{"DCCSEND$NICK"}, {"VBS", 11}, "Mirc.VBS"},
    {{"DCCSEND$NICK"}, {"HTM", 11}, "Mirc.HTML"},
    {{"DCCSEND$NICK$SCRIPT"}, {}, "Mirc"},
    {{"DCCSEND$NICKC\\SEXYPHAGE"}, {}, "Mirc.Phage"},
    {{"DCCSEND$NICK$MIRCDIR$SCRIPTINI"}, {}, "Mirc"},
    {{"DCCSEND$NICK$MIRCDIRSCRIPTINI"}, {}, "Mirc"},
    {{"DCCSEND$NICK%NICKFILELOCATION"}, {}, "Mirc.File"},
    {{"/RUNATTRIBRSCRIPTINI"}, {}, "Mirc"},
    {{"ONTEXT!DCCSEND*#/DCCSEND$NICK"}, {}, "Pirc.Generic"},
    {{"ON1FILERCVD**/DCCSEND$NICKC\\"}, {}, "Mirc.Dropper"},
    {{"DCCSEND$NICKC\\WINDOWS\\"}, {}, "Mirc.WinDropper"},
    {{"DCCSEND$NICKC\\WINDOWS\\SETHELL"}, {}, "Mirc.Setshell"},
    {{"DCCSEND$NICKC\\MIRC"}, {}, "Mirc.MircDropper"},
    {{"IF($ME!=$NICK)/DCCSEND$NICKC\\MIRC\\HOT"}, {}, "Mirc.BC-Kipo"},
    {{"/DCCSEND$NICKDIVERSAOINI"}, {}, "Mirc.Diversao"},
    {{"SEND$NICKC\\MIRC55TEXE"}, {}, "Mirc.Mirc55t"},
    {{"/DCCSEND%TEMP$MIRCDIRSCRIPTINI"}, {}, "Mirc.TheWorm"},
    {{"ON1JOIN#IF($LUCKY!=$1999)/DCCSEND"}, {}, "Mirc.Lucky"},
    {{"DCCSEND$FILENAME$LONGIP($IP)$SOCK"}, {}, "Mirc.Gorum"},
    {{"DCCSEND$NICKFILELOCATION"}, {}, "Mirc.Erebus"},
    {{"/MSGPUTANG-PORN"}, {}, "Mirc.Putang"},
    {{"ON1TEXT*MSGP**/MSG$2FOREROTIC"}, {}, "Mirc.DreamWarez"},
    {{"=CREATEOBJECT(\"SCRIPTINGFILESYSTEMOBJECT\")", 2},
     {},
     "VBS.Hybrid.Generic",
     NameAction::SetNameAndPiece},
    {{"ATTRIB%%I\\SCRIPTINI", 2}, {}, "Mirc.Pif"},
    {{"IF($LOF($MIRCDIR\\FUNSTUFFMRC)==$"}, {}, "Mirc.FunStuff"},
    {{"ON1TEXT*8690*#/PROTECT$NICK"}, {}, ".Unable", NameAction::SetSuffix},
    {{"/DCCSEND$NICK"}, {"HOTXXX"}, "Mirc.BC-Kipo"},
    {{"WRITEINI$MIRCDIRSYSTEM\\PROTECTINI%USERADDRESSCHANNELS*", 2}, {}, "Mirc.Protector"},
    {{"DCCSEND%RUBTEMP$LONGIP", 2}, {}, "Mirc.Rub"},
    {{"EVENT1=ONJOIN#/DCCSEND$NICKC\\WINDOWS\\MYPICCOM", 2}, {}, "Mirc.MyPic"},
    {{"FORMATC/Q"}, {}, "Trojan.Format-C (", NameAction::FormatName},
    {{"DCCSEND$NICKC\\LINUX\\ETC\\PASSWD"}, {}, "Mirc.Passwd", NameAction::SetNameIfEmpty},
    {{"DCCSEND$NICKC\\UNIX\\ETC\\PASSWD"}, {}, "Mirc.Passwd", NameAction::SetNameIfEmpty},
    {{"/JOIN#VXERS", 2}, {}, "Mirc.Vxers"},
};

void ApplyNameTests(IrcScan& s) {
  for (const NameTest& t : kNameTests) {
    if (!HasFrom(s.ircLine, t.text.text, t.text.minPos)) continue;
    if (!t.also.text.empty() && !HasFrom(s.ircLine, t.also.text, t.also.minPos)) continue;
    switch (t.action) {
      case NameAction::SetName:
        s.wormName = t.name;
        break;
      case NameAction::SetNameAndPiece:
        s.wormName = t.name;
        AddFingerprintLine(s);
        break;
      case NameAction::SetSuffix:
        s.nameSuffix = t.name;
        break;
      case NameAction::FormatName:
        s.wormName = t.name + s.ircLine + ")";
        break;
      case NameAction::SetNameIfEmpty:
        if (s.wormName.empty()) s.wormName = t.name;
        break;
    }
  }
}

// ---- IRC tests ------------------------------------------------------------------------------

// Extensions of a file sent over a client-to-client transfer that name a dropper.
constexpr std::string_view kDropperExtensions = "COM EXE INI SHS HTM ZIP XLS ODG PHP BAT SCR";

// A file sent over a client-to-client transfer, named after its extension.
void TestDropperExtension(IrcScan& s, const Text& lineExt) {
  if (!s.wormName.empty() || lineExt.size() != 3) return;
  if (!s.ircLine.contains("DCCSEND$") && !s.ircLine.contains("%CCDSEND")) return;
  if (!IsOneOfWords(lineExt, kDropperExtensions)) return;
  s.wormName = "Mirc.Generic." + lineExt + "-Dropper";
  AddFingerprintLine(s);
  s.fingerprint = lineExt + s.fingerprint;
}

// The channel greeting of a worm: the text between "MSG#" and "HI$IPON$SERVER$".
void TestChannelGreeting(IrcScan& s) {
  const std::size_t p = Pos(s.ircLine, "MSG#");
  const std::size_t q = Pos(s.ircLine, "HI$IPON$SERVER$");
  if (p > 0 && p < q) AddNameSuffix(s, Capitalize(Chars(s.ircLine, p + 4, q - 1)));
}

// A trigger word between "ON1TEXT*" and "*#". When the "*" of the first is also that of the
// second, the word is empty.
void TestTriggerWord(IrcScan& s) {
  const std::size_t p = Pos(s.ircLine, "ON1TEXT*");
  const std::size_t q = Pos(s.ircLine, "*#");
  if (p == 0 || p >= q) return;
  const Text word = Chars(s.ircLine, p + 8, q - 1);
  if (word.size() > 3 && kIrcTriggerWords.find(word) != std::string_view::npos) {
    AddNameSuffix(s, Capitalize(word));
  }
}

// The private greeting of a worm: the text between "//MSG" and "HI", before "$SERVERINPORT".
void TestPrivateGreeting(IrcScan& s) {
  const std::size_t p = Pos(s.ircLine, "//MSG");
  const std::size_t r = Pos(s.ircLine, "HI");
  const std::size_t q = Pos(s.ircLine, "$SERVERINPORT");
  if (p > 0 && p < r && r < q) AddNameSuffix(s, Capitalize(Chars(s.ircLine, p + 5, r - 1)));
}

void ApplyIrcTests(IrcScan& s) {
  const Text lineExt = s.ircLine.size() > 3 ? s.ircLine.substr(s.ircLine.size() - 3) : Text();
  TestDropperExtension(s, lineExt);
  if (HasFrom(s.ircLine, "COPY/Y%0C\\", 2)) s.nameSuffix = ".Batch";
  if (HasFrom(s.ircLine, "COPY%0C\\", 2)) s.nameSuffix = ".Batch";
  TestChannelGreeting(s);
  TestTriggerWord(s);
  TestPrivateGreeting(s);
}

// ---- Fingerprint groups ---------------------------------------------------------------------

constexpr Keyword kGroupF1[] = {{"ON1TEXT"}, {"ON100TEXT"}, {"ON1JOIN"}, {"ON*START"},
                                {"ON*BAN"},  {"ON*EXIT"},   {"ALIAS"},   {"ON1NOTIFY"}};
constexpr Keyword kGroupF2[] = {{"SOCKSEND"},  {"SOCKOPEN"},  {"SOCKLISTEN"},
                                {"SOCKWRITE"}, {"SOCKCLOSE"}, {"SOCKACCEPT"},
                                {"SOCKREAD"},  {"SOCKNAME"},  {"SOCKUPD"}};
constexpr Keyword kGroupF3[] = {
    {"DCCSEND"},      {"HKEY", 2},         {"CURRENTVERSION"}, {"WINDOWS", 2},      {"FSERVE"},
    {"PROGRA~1", 2},  {"MCAFEE~1", 2},     {"STARTUP", 2},     {"AUTOEXEC", 2},     {"$MIRCDIR", 2},
    {"TIMERDCC"},     {"REIZFAKTOR"},      {"*EXE", 3},        {"/DCCSEND$1$2", 2}, {"SYSTEM", 2},
    {"SAFE_MODE", 2}, {"SHELLEXECUTE", 2}, {"NOTIFY", 2},      {"CMD/CDEL", 2}};
constexpr Keyword kGroupF4[] = {
    {"WRITEINI"},    {"FULLNAME"},  {"SAVEINI"},       {"IDENTDON"},   {"CMDEXE"},  {"CTCP*"},
    {"RUNEXE"},      {"UNDERNET"},  {"DALNET"},        {"|HALTDEF"},   {"$GETTOK"}, {"$COMCHAN"},
    {"$UPTIME"},     {"$DURATION"}, {"BAN$CHAN"},      {"$TIMER"},     {"UNBAN"},   {"SCRIPTINI"},
    {"/JOIN#VXERS"}, {"/JOIN#VIR"}, {"REMOVEC\\"},     {"/RECONNECT"}, {"/RUN"},    {"/RAW"},
    {"/KICK"},       {"/BAN"},      {"ADMINISTRATOR"}, {"/TITLEBAR"},  {"|HALT"}};

constexpr std::span<const Keyword> kFingerprintGroups[] = {kGroupF1, kGroupF2, kGroupF3, kGroupF4};

void ApplyFingerprintGroups(IrcScan& s) {
  for (const auto group : kFingerprintGroups) {
    if (HasAnyKeyword(s.ircLine, group)) AddFingerprintLine(s);
  }
}

// ---- Suffix tests ---------------------------------------------------------------------------

struct SuffixTest {
  std::string_view text;
  std::string_view also;  // a second text the line must hold too (none when empty)
  std::string_view suffix;
  bool addPiece = false;  // then the line's piece
};

constexpr SuffixTest kSuffixTests[] = {
    {"/DCCSEND$NICK$MIRCDIRINCAEXE", "", ".Inca"},
    {"/DCCSEND$NICKBLUFLOODPROT", "", ".Bluf"},
    {"MPROTECTEDBY4BIO2", "", ".Protector"},
    {"ON1TEXT@!FOCUS", "", ".Focus"},
    {"|MSG#EGGS**MESSAGEFROM$NICK$**", "", ".Eggs", true},
    {"MIRC32\\CUMWAREEXE|TIMER1", "", ".Loa"},
    {"MSG$NICKGOBEKMARUL|/MSG$NICK%REKLAM", "", ".Reklam", true},
    {"SEND$NICKSCRIPTINI", "TIMER160ENABLE", ".Sleeper"},
};

void ApplySuffixTests(IrcScan& s) {
  for (const SuffixTest& t : kSuffixTests) {
    if (!s.ircLine.contains(t.text) || (!t.also.empty() && !s.ircLine.contains(t.also))) continue;
    s.nameSuffix = t.suffix;
    if (t.addPiece) AddFingerprintLine(s);
  }
}

// ---- Worm markers ---------------------------------------------------------------------------

struct WormMarker {
  std::string_view pattern;
  std::string_view shortName;
};

constexpr WormMarker kIrcWormMarkers[] = {
    {"#W81ZDW", "TooLame"},
    {"JOIN#SVERIGE/DCCSEND", "Sverige"},
    {"#REPRO", "Repro"},
    {"4-ABOWDOWN,LOSER", "Remini"},
    {"THECUREFORTHE", "Cure"},
    {"GIMMEAUSER1000", "Auser"},
    {"WHYAMIABADBOY", "BadBoy"},
    {"PANTERAX", "Pantera"},
    {"#PLANETLAMMER", "Whacked"},
    {"*SUCKME*", "Acoragil"},
    {"%CODEKICKMSG[HAMSTER(CODE)", "Hamster"},
    {"SYSTEM\\PROTECTINI%USER", "Protector"},
    {"#WHACKEDHI!!!$IPON$S", "Whacked"},
    {"DCCSEND$NICKC\\PORNPASSDOC", "Class"},
    {"MILLENIUMBUGFIX", "Milbug"},
    {"JOIN#KOSOVO", "Kosovo"},
    {"$DCCSEND$TROJAN", "Phraggle"},
    {"\\LOVE-LETTER-", "LoveLetter"},
    {"\\VERYFUNNYHTM", "LoveLetter"},
    {"COPYFABLEPIFC\\", "Fable"},
    {"JOIN#DREAMWAREZ", "DreamWarez"},
    {"\\MARIGOLD_VANCE_EXPOSEDZIP", "Marigold"},
};
static_assert(std::size(kIrcWormMarkers) == 22);
static_assert(kIrcWormMarkers[3].pattern.size() == 16);
static_assert(kIrcWormMarkers[21].pattern.size() == 26);

void ApplyWormMarkers(IrcScan& s) {
  for (const WormMarker& m : kIrcWormMarkers) {
    if (s.ircLine.contains(m.pattern)) AddNameSuffix(s, Text(m.shortName));
  }
}

// ---- Batch tests ----------------------------------------------------------------------------

enum class BatchCode {
  Piece,           // the line's piece, after the code letter when there is one
  PieceThenScore,  // the piece, then "dt" + the score
  BitsThenPiece,   // the batch bits as they were, then the bits are set, then the piece
  FindQuoted,      // the piece, then "f", then the quoted-search step
};

struct BatchTest {
  std::string_view words;  // blank-separated; any of them
  std::uint8_t score;
  std::uint8_t bits;
  std::string_view letter = "";  // code letter before the piece
  BatchCode code = BatchCode::Piece;
};

constexpr BatchTest kBatchTests[] = {
    {"DELTREE AUTOTEST NTDETECT BOOTFONT", 1, 4, "", BatchCode::PieceThenScore},
    {"FORMAT", 1, 4, "", BatchCode::BitsThenPiece},
    {"DEL RENMYDOCU~1", 0, 4, "d"},
    {"MKDIR", 0, 4, "m"},
    {"DEBUG", 1, 4},
    {"ECHORCX RUNDLLEXE", 1, 4},
    {"ATTRIB REGEDIT REGWRITE /DELREG REGDELETE %SYSTEMROOT% WSCRIPTSHELL WSCRIPTCREATEOBJECT "
     "POWERSHELL",
     1, 4},
    {"CTTYCON TASKKILL TASKLIST %0BAT% *BAT HIDDEN32EXE", 1, 2},
    {"AUTOEXECBAT CONFIGSYS CLS %LOCALAPPDATA% PAUSE FUCKOFF RENAME %PATH% \\PROGRAMFILES "
     "%APPDATA% NETUSE %USERPROFILE% %SYSTEMDRIVE%",
     0, 2},
    {"%WINDIR% RUNDLL32 WINDOWS\\SYSTEM\\ TITLE START PING COMMANDCOM", 1, 2},
    {"%WINBOOTDIR% NETSHARE NETSTART NETSTOP", 0, 2},
    {"%BAT", 1, 2},
    {"COPY%0 COPY/Y", 1, 2, "c"},
    {"TYPE%0", 1, 2},
    {"EXIST%0", 1, 2, "e"},
    {"CALL", 0, 0, "l"},
    {"FIND", 1, 1, "", BatchCode::FindQuoted},
    {"FOR%%", 1, 1},
    {"(*BAT", 1, 1},
    {"XCOPY", 1, 1},
};

// In a batch file: a FIND with a quoted search text of 1 to 8 characters.
void FindQuotedSearch(IrcScan& s) {
  const std::size_t p = Pos(s.ircLine, "FIND\"");
  if (p == 0 || s.batchBits <= 7) return;
  ++s.ircScore;
  s.ircLine.erase(0, p + 4);
  const std::size_t q = Pos(s.ircLine, "\"");
  if (q >= 3 && q <= 10) {
    ++s.ircScore;
    AddFingerprintLine(s);
  }
}

void ApplyBatchTest(IrcScan& s, const BatchTest& t) {
  s.ircScore = static_cast<std::uint16_t>(s.ircScore + t.score);
  if (t.code == BatchCode::BitsThenPiece) s.fingerprint += HexStr(s.batchBits, 2);
  s.batchBits |= t.bits;
  s.fingerprint += t.letter;
  AddFingerprintLine(s);
  if (t.code == BatchCode::PieceThenScore) s.fingerprint += "dt" + HexStr(s.ircScore, 2);
  if (t.code == BatchCode::FindQuoted) {
    s.fingerprint += "f";
    FindQuotedSearch(s);
  }
}

void ApplyBatchTests(IrcScan& s) {
  for (const BatchTest& t : kBatchTests) {
    if (HoldsAnyWord(s.ircLine, t.words)) ApplyBatchTest(s, t);
  }
}

// ---- DEBUG tests ----------------------------------------------------------------------------

void ApplyDebugTests(IrcScan& s) {
  if (Pos(s.ircLine, "E01") == 1) AddFingerprintLine(s);
  if (s.ircLine == "RCX") {
    // The closing lines: the new size, then write and quit.
    s.debugComplete = true;
    s.wormName = "Debug.Script";
    ReadIrcLine(s);
    s.fingerprint += "r=" + s.ircLine;
    ReadIrcLine(s);
    if (s.ircLine != "W") s.debugComplete = false;
    ReadIrcLine(s);
    if (s.ircLine != "Q") s.debugComplete = false;
  }
}

// ---- The line loop and the end steps --------------------------------------------------------

bool LineLoopGoesOn(const IrcScan& s) {
  return !s.file.AtEnd() && JoinedLength(s.wormName, s.nameSuffix) < kIrcKeyLength &&
         JoinedLength(s.fingerprint, s.nameSuffix) < kIrcKeyLength;
}

void RunLineLoop(IrcScan& s) {
  while (LineLoopGoesOn(s)) {
    do {
      ReadIrcLine(s);
    } while (s.ircLine.empty() && !s.file.AtEnd());
    ApplyNameTests(s);
    if (s.batchBits < 8) ApplyIrcTests(s);
    ApplyFingerprintGroups(s);
    ApplySuffixTests(s);
    ApplyWormMarkers(s);
    ApplyBatchTests(s);
    if (s.debugScript) ApplyDebugTests(s);
  }
}

// The character count as the lookup's size; counts past the 32-bit range are held at its top.
std::int32_t LookupSize(std::int64_t charCount) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(charCount, std::numeric_limits<std::int32_t>::max()));
}

void FinishIrcScan(Text& result, IrcScan& s, bool rawKey) {
  s.file.Close();
  s.file.TakeFailure();
  if (!s.wormName.empty() && !s.nameSuffix.contains(".Bat") && s.ircScore > 9 && s.batchBits < 8) {
    s.nameSuffix += ".Bat";
  }
  const bool debugDone = s.debugScript && s.debugComplete;
  if ((s.wormName + s.nameSuffix).empty() || debugDone) {
    const Text generic = s.wormName;
    GetSigVirusName(s.wormName, "irc", s.fingerprint, LookupSize(s.charCount), s.ircScore, true);
    if (!debugDone || !s.wormName.empty()) {
      result = rawKey ? s.fingerprint : s.wormName + s.nameSuffix;
      return;
    }
    // A complete DEBUG script that the irc file does not know keeps its generic name and is
    // reported as an incomplete one is.
    s.wormName = generic;
  }
  if (s.wormName.empty()) s.wormName = "Mirc.Generic";
  s.nameSuffix += "." + Decimal(s.charCount);
  result = rawKey ? s.fingerprint : s.wormName + s.nameSuffix;
}

// The scan of one file, read through `reader`.
void ScanIrcText(Text& result, TextCharReader& reader, bool rawKey) {
  IrcScan s(reader);
  if (SearchScriptStart(s)) {
    if (Pos(s.startLine, "#!/") == 1) {
      AddFingerprintLine(s);
      ScanShellScript(s);
    } else {
      if (s.ircLine != s.startLine) {
        s.ircLine = s.startLine;
        AddFingerprintLine(s);
      }
      RunLineLoop(s);
    }
  }
  FinishIrcScan(result, s, rawKey);
}

}  // namespace

void ScanIrcScript(Text& result, const std::string& fileName, bool rawKey) {
  result.clear();
  TextCharReader reader;
  if (reader.Open(fileName)) ScanIrcText(result, reader, rawKey);
}

void ScanIrcScript(Text& result, OpenedFile& file, bool rawKey) {
  result.clear();
  TextCharReader reader;
  reader.Attach(file);
  ScanIrcText(result, reader, rawKey);
}
