// The script, HTML and VBS worm heuristic: fingerprints and scores of small script files, the
// naming through a wsm file, a read error part-way, and a run of the built program.
#include "heuristics_script/script_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/constant.h"
#include "platform/console.h"
#include "support/failing_byte_file.h"
#include "support/signame_fixture.h"
#include "test_support.h"

namespace {

using sigtest::SelfTestRecord;
using sigtest::SigFileTest;
using sigtest::WriteSigFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The four hexadecimal digits of a normalised line's hash: 1 + the sum of its first 64 codes.
std::string H(std::string_view line) {
  unsigned sum = 1;
  for (std::size_t i = 0; i < line.size() && i < 64; ++i)
    sum += static_cast<unsigned char>(line[i]);
  char out[5];
  std::snprintf(out, sizeof out, "%04X", sum & 0xFFFF);
  return out;
}

ScriptFindings GatherIn(const std::string& path, const std::string& bytes, bool generic) {
  WriteFile(path, bytes);
  ByteFile f;
  EXPECT_TRUE(f.Open(path, 64));
  return GatherScriptFindings(f, generic);
}

ScriptFindings Gather(const std::string& bytes, bool generic = true) {
  TempDir dir;
  return GatherIn(dir / "s", bytes, generic);
}

const std::string kFsoLine = "Set fso = CreateObject(\"Scripting.FileSystemObject\")";
const std::string kOle2 = std::string("\xD0\xCF\x11\xE0", 4);

struct KeyCase {
  const char* name;
  std::string bytes;
  std::string key;
  int score;
};

class Fingerprint : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Fingerprint, KeyAndScore) {
  const KeyCase& c = GetParam();
  const ScriptFindings f = Gather(c.bytes);
  EXPECT_EQ(f.key, c.key);
  EXPECT_EQ(f.score, c.score);
}

const std::string kExec = "EXECUTEDECODE(\"ABC\")";
const std::string kDecodeX = "DECODE(\"X\")";

INSTANTIATE_TEST_SUITE_P(
    Lines, Fingerprint,
    ::testing::Values(
        // Marker group C and keywords 16, 17 and 72: 3 + 1 + 5 + 1.
        KeyCase{"FileSystemObject", kFsoLine + "\r\n", "o101148//0DAF0DAF", 10},
        KeyCase{"GetWithBlanks", "GET      ", "//", 0},
        KeyCase{"ShortCompoundDocument", kOle2 + kFsoLine, "//", 0},
        KeyCase{"CompoundDocumentTextAt3168", kOle2 + std::string(3164, '\0') + kFsoLine,
                "o101148//0DAF0DAF", 10},
        KeyCase{"TypeLibraryTextAt1016", "MSFT" + std::string(1012, 'x') + "\n" + kFsoLine,
                "o101148//0DAF0DAF", 10},
        KeyCase{"SameKeywordTwice", "x=HttpDownloadFile(u)", "5D62//" + H("X=HTTPDOWNLOADFILE(U)"),
                4},
        // Lines of 10 characters are not tested for keywords, lines of 11 are.
        KeyCase{"TenCharacters", "x=1:End Sub", "//", 0},
        KeyCase{"ElevenCharactersWeightZero", "xy=1:End Sub", "3E//" + H("XY=1:ENDSUB"), 0},
        KeyCase{"KeywordsInNumberOrder", "a.DeleteFile b.CopyFile",
                "0103//" + H("A.DELETEFILEB.COPYFILE"), 2},
        // A marker line adds its hash, and its first keyword again.
        KeyCase{"MarkerAndKeyword", "<body>a.CopyFile",
                "s01//" + H("<BODY>A.COPYFILE") + H("<BODY>A.COPYFILE"), 3},
        // Fewer than 3 codes: the alternative codes go in front.
        KeyCase{"MarkerAlone", "<html>", "bs//" + H("<HTML>") + H("<HTML>"), 2},
        KeyCase{"MarkersCountOnce", "<html>\n<body>\nObjectClassId\n",
                "bs//" + H("<HTML>") + H("<HTML>"), 2},
        KeyCase{"MarkersOfAllGroupsInOneLine", "xWrite<!DOCTYPE HTML PUBLIC CreateObject",
                "bciso//" + H("XWRITE<!DOCTYPEHTMLPUBLICCREATEOBJECT") +
                    H("XWRITE<!DOCTYPEHTMLPUBLICCREATEOBJECT") +
                    H("XWRITE<!DOCTYPEHTMLPUBLICCREATEOBJECT") +
                    H("XWRITE<!DOCTYPEHTMLPUBLICCREATEOBJECT"),
                2 + 10 + 3},
        KeyCase{"WriteAtTheStartIsNoMarker", "write(x)", "//", 0},
        KeyCase{"WriteBehindTheStart", "xwrite", "bs//" + H("XWRITE") + H("XWRITE"), 2},
        KeyCase{"DocTypeAddsOnlyScore", "<!DOCTYPE html PUBLIC", "//", 10},
        KeyCase{"DocTypeAtTheStartIsNoMarker", "DOCTYPE html PUBLIC", "//", 0},
        // Codes of fewer than 3 characters take the alternative codes in front.
        KeyCase{"KeywordCodesTakeTheAlternativeInFront", "Execute(\"x\")\nx=a.CopyFile\n",
                "cy01//" + H("EXECUTE(\"X\")") + H("X=A.COPYFILE"), 6 + 1},
        // EXECUTE name(" names the called routine; its FUNCTION line adds 20.
        KeyCase{"ExecuteAndItsFunction", "Execute Decode(\"abc\")\nFunction Decode(s)\n",
                "cyDECODE//" + H(kExec) + H("FUNCTIONDECODE(S)"), 6 + 20},
        KeyCase{"ExecuteWithoutName", "Execute(\"x\")\n", "cy//" + H("EXECUTE(\"X\")"), 6},
        KeyCase{"ShortExecuteTakesTheNextLine", "Execute\nDecode(\"x\")\n",
                "cyDECODE//" + H(kDecodeX), 2 + 5 + 1},
        // The inner continuation ends first; both use the hash the innermost line left.
        KeyCase{"ShortExecuteTwoDeep", "Execute\nExecute\nDecode(\"x\")\n",
                "cyDECODEcyEXECUTEDECODE//" + H(kDecodeX) + H(kDecodeX), 16},
        KeyCase{"FunctionLinesWithoutCalledName", "function(a){\nfunction(b){\n",
                "//" + H("FUNCTION(A){") + H("FUNCTION(B){"), 40},
        KeyCase{"FunctionLineReadsOnPastEmptyLines",
                "Execute Decode(\"abc\")\nFunction\n\n\nDecode(s)\n",
                "cyDECODE//" + H(kExec) + H("DECODE(S)"), 26},
        KeyCase{"DecoderLoopOnceARoutineIsCalled",
                "Execute Decode(\"abc\")\nIf Asc(c) Then\nElseIf x Then y = Chr(1)\n"
                "ElseIfChr\nChrElseIf\n",
                "cyDECODEiaEiEi//" + H(kExec) + H("IFASC(C)THEN") + H("ELSEIFXTHENY=CHR(1)") +
                    H("ELSEIFCHR"),
                6 + 3 + 3 + 3},
        KeyCase{"DecoderLoopNeedsACalledRoutine", "If Asc(c) Then\nElseIf x Then y = Chr(1)\n",
                "//", 0},
        // Keyword MID( has taken the line's hash by then: the alternative hash is 0000.
        KeyCase{"ChrAscMid", "Execute Decode(\"abc\")\nChr(Asc(Mid(s)))\n",
                "cyDECODECaM6A//" + H(kExec) + "0000" + H("CHR(ASC(MID(S)))"), 6 + 3}),
    [](const auto& info) { return std::string(info.param.name); });

struct ScoreCase {
  const char* line;
  int score;
};

class Bonus : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(Bonus, Score) { EXPECT_EQ(Gather(GetParam().line).score, GetParam().score); }

INSTANTIATE_TEST_SUITE_P(
    Lines, Bonus,
    ::testing::Values(ScoreCase{"abcde000000000000000", 1},
                      // The first occurrence counts: 16 zeros from position 5.
                      ScoreCase{"abcd0000000000000000", 0}, ScoreCase{"x=szBinary", 1},
                      ScoreCase{"unescape(x)", 5}, ScoreCase{"unescape(unescape(x))", 10},
                      // Also a WRITE marker.
                      ScoreCase{"document.write(unescape(x))", 2 + 5 + 5},
                      // With keyword 116 (weight 1).
                      ScoreCase{"cmd = \"command /c x\"", 2 + 1},
                      // With keyword 112 (weight 1).
                      ScoreCase{"powershell -x", 2 + 1},
                      ScoreCase{"<title>abcde KernelAttack(krad.c)PT option value=", 3},
                      ScoreCase{"KernelAttack(krad.c)PT option value=", 0},
                      ScoreCase{"</script>c99shell", 2 + 10},
                      ScoreCase{"new CoinHive.Anonymous(", 15},
                      ScoreCase{"src=https://coinmine.test/x", 15}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The hash sums the first 64 characters sixteen at a time and the rest one by one: lines of
// every length around those steps, with characters up to 0x80, give the hash of the rule.
TEST(ScriptFile, LineHashOfEveryLengthAroundItsSteps) {
  for (const std::size_t size : {11, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 80, 251}) {
    std::string line = "a.CopyFile";
    // Characters from "(" to 0x80 (no apostrophe, no blank), lower-case letters among them.
    for (std::size_t i = line.size(); i < size; ++i) line += static_cast<char>(0x28 + i * 7 % 0x59);
    std::string normal;
    for (const char c : line) normal += UpCaseChar(c);
    EXPECT_EQ(Gather(line + "\n").key, "01//" + H(normal)) << size;
  }
}

TEST(ScriptFile, CoinMinerAddsAlternativeCode) {
  EXPECT_EQ(Gather("new CoinHive.Anonymous(").key, "CoinHive//" + H("NEWCOINHIVE.ANONYMOUS("));
}

TEST(ScriptFile, FallbackNamesLastSetWins) {
  struct Case {
    std::string bytes;
    bool generic;
    const char* fallback;
  };
  const std::vector<Case> cases = {
      {"x=unescape(y)", true, "Warning: Generic.JScript.Encrypted!"},
      {"x=unescape(y)", false, ""},
      {"x=unescape(y)+webstats.test", true, ""},
      {"KernelAttack(krad.c)PT\n<title>abcdeKernelAttack(krad.c)PT optionvalue=", true,
       "Script.CShell99.B.Generic"},
      {"</script>c99shell", true, "Script.CShell99.A.Generic"},
      {"new CoinHive.Anonymous(", false, "JScript.CoinHive"},
      {"</script>c99shell\nx=unescape(y)", true, "Warning: Generic.JScript.Encrypted!"},
      {"x=unescape(y)\n</script>c99shell", true, "Script.CShell99.A.Generic"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Gather(c.bytes, c.generic).fallbackName.str(), c.fallback) << c.bytes;
  }
}

TEST(ScriptFile, IisRequestCapture) {
  const std::string first = "GET /default.ida?NNNNNNNNNNNNNNNNNNNN%u9090 HTTP/1.0";
  const ScriptFindings f = Gather(first + "\r\nHost: x\r\n");
  // Each repetition adds the hash of the line read last: line 1, the empty line behind its CR,
  // the host line, the empty line behind it, and then the line R read beyond the end.
  std::string hashes = "i" + H("GET/DEFAULT.IDA?NNNNNNNNNNNNNNNNNNNN%U9090HTTP/1.0") + "i0001i" +
                       H("HOST:X") + "i0001";
  for (int i = 0; i < 12; ++i) hashes += "i0053";
  EXPECT_EQ(f.key, "!IIS!Worm!GET/DEFAULT.IDA//" + hashes);
  EXPECT_EQ(f.score, 0);
}

TEST(ScriptFile, OtherRequestIsReadAsText) {
  const ScriptFindings f = Gather("GET /index.html HTTP/1.0\nx=a.CopyFile\n");
  EXPECT_EQ(f.key, "01//" + H("X=A.COPYFILE"));
}

TEST(ScriptFile, DeepRunOfContinuationLines) {
  // Every EXECUTE line waits for the next; each adds 2 + 1 once the last line is read.
  std::string bytes;
  for (int i = 0; i < 1000000; ++i) bytes += "EXECUTE\n";
  const ScriptFindings f = Gather(bytes);
  EXPECT_EQ(f.key, "//");
  EXPECT_EQ(f.score, (3 * 1000000) % 65536);
  // FUNCTION and EXECUTE lines in turn nest as deep: only the EXECUTE joins score.
  std::string mixed;
  for (int i = 0; i < 100000; ++i) mixed += "Execute\nFunction\n";
  EXPECT_EQ(Gather(mixed).score, (3 * 100000) % 65536);
}

// Lines of 10 bytes (9 characters and LF) without markup.
std::string PlainLines(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "abcdefghi\n";
  return s;
}

TEST(ScriptFile, PlainTextStopsAfter2600Bytes) {
  const std::string keyword = "x=a.CopyFile\n";
  const std::string found = "01//" + H("X=A.COPYFILE");
  EXPECT_EQ(Gather(PlainLines(260) + keyword).key, found);
  EXPECT_EQ(Gather(PlainLines(261) + keyword).key, "//");
  EXPECT_EQ(Gather(PlainLines(260) + std::string(100, '\n') + keyword).key, found)
      << "empty lines do not count";
  EXPECT_EQ(Gather("<html>\n" + PlainLines(300) + keyword).key,
            "s01//" + H("<HTML>") + H("X=A.COPYFILE"));
  EXPECT_EQ(Gather("a.ScriptFullName\n" + PlainLines(300) + keyword).key,
            "1601//" + H("A.SCRIPTFULLNAME") + H("X=A.COPYFILE"));
}

TEST(ScriptFile, ReadingStopsOnceTheFingerprintHolds220Characters) {
  std::string bytes;
  for (int i = 0; i < 60; ++i) bytes += "x=a.CopyFile\n";
  std::string codes, hashes;
  for (int i = 0; i < 37; ++i) {
    codes += "01";
    hashes += H("X=A.COPYFILE");
  }
  EXPECT_EQ(Gather(bytes).key, codes + "//" + hashes);
}

class ScriptNaming : public SigFileTest {
 protected:
  void WriteWsm(const std::vector<SigNameRecord>& records) {
    std::vector<SigNameRecord> all = {SelfTestRecord()};
    all.insert(all.end(), records.begin(), records.end());
    WriteSigFile(Dir(), "sorvane.wsm", all);
  }
  std::string Scan(const std::string& bytes, bool rawKey = false, bool generic = true) {
    WriteFile(PathOf("s.vbs"), bytes);
    Text result("stale");
    ScanScriptFile(result, PathOf("s.vbs"), rawKey, generic);
    return result.str();
  }
};

TEST_F(ScriptNaming, NamesFromTheWsmFile) {
  struct Case {
    const char* stored;
    const char* reported;
  };
  const std::vector<Case> cases = {
      {"Fso.Dropper", "Script.Fso.Dropper"}, {"VBS.Fso", "VBS.Fso"},
      {"I-Worm.Html.x", "I-Worm.Html.x"},    {"W97M.Fso", "W97M.Fso"},
      {"Mail.Trojan", "Mail.Trojan"},        {"a.dos.b", "a.dos.b"},
      {"[Clean page]", "[Clean page]"},      {"Jscript.Fso", "Jscript.Fso"},
  };
  for (const Case& c : cases) {
    WriteWsm({{"o101148//0DAF0DAF", c.stored}});
    EXPECT_EQ(Scan(kFsoLine), c.reported) << c.stored;
  }
  EXPECT_EQ(console_, "");
}

TEST_F(ScriptNaming, NothingGatheredIsLookedUpAsTwoSlashes) {
  WriteWsm({{"//", "Empty.Key"}});
  EXPECT_EQ(Scan("hello\n"), "Script.Empty.Key");
  WriteWsm({});
  EXPECT_EQ(Scan("hello\n"), "");
}

TEST_F(ScriptNaming, RawKeyNamesTheFingerprint) {
  WriteWsm({{"o101148//0DAF0DAF", "VBS.Fso"}});
  EXPECT_EQ(Scan(kFsoLine, true), "Script.o101148//0DAF0DAF");
}

TEST_F(ScriptNaming, UnknownScriptWithAHighScore) {
  WriteWsm({});
  // Keyword 33 weighs 25: seven lines score 175.
  std::string bytes;
  for (int i = 0; i < 7; ++i) bytes += "<x language=\"VBScript.Encode\">\n";
  EXPECT_EQ(Scan(bytes), "VBS.Unknown.R175");
  EXPECT_EQ(Scan(bytes, false, false), "");
}

TEST_F(ScriptNaming, FallbackNames) {
  WriteWsm({});
  EXPECT_EQ(Scan("x=unescape(y)\n"), "Warning: Generic.JScript.Encrypted!");
  EXPECT_EQ(Scan("x=unescape(y)\n", false, false), "");
  EXPECT_EQ(Scan("</script>c99shell\n"), "Script.CShell99.A.Generic");
  WriteWsm({{"CoinHive//" + H("NEWCOINHIVE.ANONYMOUS("), "Miner.X"}});
  EXPECT_EQ(Scan("new CoinHive.Anonymous(\n"), "Script.Miner.X") << "a stored name wins";
}

TEST_F(ScriptNaming, SizeSuffixShowsTheLow32BitsOfTheSize) {
  WriteWsm({{"k//", "LoveLetter"}});
  ScriptFindings f;
  f.key = "k//";
  Text result;
  NameScriptFindings(result, f, 0x100002710ull, false, true);
  EXPECT_EQ(result, "Script.LoveLetter/10.000");
}

TEST_F(ScriptNaming, MissingFileGivesNothing) {
  Text result("stale");
  ScanScriptFile(result, PathOf("none.vbs"), false, true);
  EXPECT_EQ(result, "");
  EXPECT_EQ(console_, "");
}

TEST_F(ScriptNaming, ReadErrorPartWayIsReportedOnceAfterTheClose) {
  WriteWsm({{"o101148//0DAF0DAF", "VBS.Fso"}});
  // The first line lies within the bytes that come; the keyword line behind them is never read.
  std::string bytes = kFsoLine + "\n" + std::string(500, ' ') + "\nx=a.CopyFile\n";
  WriteFile(PathOf("s.vbs"), bytes);
  testsupport::FailingByteFile file(100);
  ASSERT_TRUE(file.Open(PathOf("s.vbs"), 32));
  Text result;
  // The name's control characters are shown escaped.
  ScanScriptStream(result, file, "s\x1b[7m.vbs", false, true);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(result, "VBS.Fso");
  EXPECT_EQ(console_, "I/O-Error on s\\x1B[7m.vbs!\n");
  IoResult();
}

// The built program on a folder with a small VBS worm, with a wsm file that names its key.
TEST(ProgramScripts, WormIsReportedByTheNameItsKeyGives) {
  TempDir dir;
  testsupport::MakeDirs(dir / "bin");
  testsupport::MakeDirs(dir / "work/t");
  const std::string binary = dir / "bin/vexmor";
  std::filesystem::copy_file(testsupport::ProgramBinary(), binary);
  std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
  sigtest::WriteShippedSigFiles(dir / "bin");
  const std::string line2 = "FSO.COPYFILEWSCRIPT.SCRIPTFULLNAME,\"C:\\X.VBS\"";
  const std::string key = "o10114801161E//0DAF0DAF" + H(line2);
  ASSERT_EQ(H(line2), "0CAF");
  WriteSigFile(dir / "bin", "sorvane.wsm", {SelfTestRecord(), {key, "VBS.Fixture.A"}});
  WriteFile(dir / "work/t/worm.vbs",
            kFsoLine + "\r\nfso.CopyFile WScript.ScriptFullName, \"c:\\x.vbs\"\r\n");
  WriteFile(dir / "work/t/note.txt", "just some words\r\nand more\r\n");
  const auto r = testsupport::RunBinary(binary, {"t"}, dir / "work", testsupport::ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  bool reported = false;
  for (const std::string& l : testsupport::Lines(r.out)) {
    if (l.rfind(dir / "work/t/worm.vbs", 0) == 0) {
      reported = l.size() >= 13 && l.substr(l.size() - 13) == "VBS.Fixture.A";
    }
    EXPECT_EQ(l.find("note.txt"), std::string::npos) << l;
  }
  EXPECT_TRUE(reported) << r.out;
  EXPECT_NE(r.out.find("2 files checked."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 suspicious"), std::string::npos) << r.out;
}

}  // namespace
