#include "sigdb/signame_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/console_utils.h"
#include "platform/clock.h"
#include "sigdb/name_codec.h"
#include "sigdb/signame_pack.h"
#include "support/signame_fixture.h"
#include "test_support.h"

using sigtest::SelfTestRecord;
using sigtest::SigFileDamage;
using sigtest::SigFileTest;
using sigtest::WriteLines;
using sigtest::WriteSigFile;
using testsupport::OutputOfExit;

namespace {

const std::string kVersion(SignatureDBVersion);

std::string Lookup(const char* kind, const Text& key, std::int32_t size = 10000,
                   std::uint16_t count = 0, bool allowUnknown = true) {
  Text result("stale");
  GetSigVirusName(result, kind, key, size, count, allowUnknown);
  return result.str();
}

// The lines of the lookup's fatal screen after its first line.
std::string FatalScreen(const std::string& message, const std::string& program,
                        const std::string& file) {
  return "\n" + BannerLine("Fatal Error").str() + "\n" + message +
         "\nProgram invoked = " + program + "\nSignature File  = " + file +
         "\nVersion needed  = [" + kVersion + "]   Hit [ENTER] to abort!\n";
}

std::string VersionFatalScreen(const std::string& reason, const std::string& program) {
  return "\a\n" + BannerLine("Verify ZKRVBS Check - Fatal Error").str() + "\nReason = " + reason +
         "\nInternal DB format needed = [" + kVersion + "]\nCalled by " + program +
         "\nHit ENTER to quit\n";
}

}  // namespace

TEST_F(SigFileTest, DecodesEveryRecordOfAFile) {
  const std::vector<SigNameRecord> records = {
      SelfTestRecord(),          {"Type_Boot.12AB", "Generic Boot Infector"},
      {"Type_FCW:0000", "XqzW"}, {"k\"ey with \\ and blanks ", "name with \x80\xFF high bytes"},
      {"", "empty key"},         {"no name", ""},
  };
  WriteSigFile(Dir(), "sorvane.qxv", records);
  for (const SigNameRecord& r : records) EXPECT_EQ(Lookup("qxv", r.key), r.name) << r.key;
  EXPECT_EQ(Lookup("qxv", "Type_Boot.12AC"), "");
  EXPECT_EQ(console_, "");
}

TEST_F(SigFileTest, UnknownNameAndSizeSuffix) {
  WriteSigFile(Dir(), "sorvane.wsm",
               {SelfTestRecord(),
                {"love", "VBS.LoveLetter.Var"},
                {"zulu", "HTML.zULu"},
                {"near", "VBS.Love.Letter"},
                {"empty", ""}});
  struct Case {
    const char* key;
    std::int32_t size;
    std::uint16_t count;
    bool allowUnknown;
    const char* expected;
  };
  const Case cases[] = {
      {"absent", 10000, 150, true, ""},
      {"absent", 10000, 151, true, "VBS.Unknown.R151"},
      {"absent", 10000, 1234, true, "VBS.Unknown.R1.234"},
      {"absent", 10000, 151, false, ""},
      {"absent", 10000, 1234, false, ""},
      {"empty", 10000, 151, true, "VBS.Unknown.R151"},
      {"empty", 10000, 151, false, ""},
      {"love", 151, 500, true, "VBS.LoveLetter.Var/151"},
      {"love", 10000, 0, false, "VBS.LoveLetter.Var/10.000"},
      {"zulu", 1234567, 0, true, "HTML.zULu/1.234.567"},
      {"near", 10000, 0, true, "VBS.Love.Letter"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lookup("wsm", c.key, c.size, c.count, c.allowUnknown), c.expected)
        << c.key << " count=" << c.count << " allow=" << c.allowUnknown;
  }
}

TEST_F(SigFileTest, FirstOfTwoEqualKeysWinsAndKeysAreCaseSensitive) {
  WriteSigFile(Dir(), "sorvane.irc",
               {{"Worm", "First"}, {"worm", "Lower"}, {"Worm", "Second"}, SelfTestRecord()});
  EXPECT_EQ(Lookup("irc", "Worm"), "First");
  EXPECT_EQ(Lookup("irc", "worm"), "Lower");
  EXPECT_EQ(Lookup("irc", "WORM"), "");
}

// Name lines written by hand: K that is not hexadecimal reads as 0, lower-case digits, an odd
// last character, only the K pair, and a key as the last line of the file.
TEST_F(SigFileTest, ReadsNameLinesAsTheyCome) {
  const std::string zeroK = EncodeNameRecord("Zeroed", 0).str();
  const std::string named = EncodeNameRecord("Lower Case", 0x3C).str();
  std::string lower;
  for (char c : named) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WriteLines(PathOf("sorvane.qxv"), {"header", kVersion + "anything", "bad K first",
                                     "Z1" + zeroK.substr(2), "bad K second", "1Z" + zeroK.substr(2),
                                     "lower", lower, "odd", named + "F", "K only", "5A", "last"});
  EXPECT_EQ(Lookup("qxv", "bad K first"), "Zeroed");
  EXPECT_EQ(Lookup("qxv", "bad K second"), "Zeroed");
  EXPECT_EQ(Lookup("qxv", "lower"), "Lower Case");
  EXPECT_EQ(Lookup("qxv", "odd"), "Lower Case");
  EXPECT_EQ(Lookup("qxv", "K only"), "");
  EXPECT_EQ(Lookup("qxv", "K only", 0, 151), "VBS.Unknown.R151");
  EXPECT_EQ(Lookup("qxv", "last", 0, 151), "VBS.Unknown.R151");
}

// Lines are cut at 255 characters without losing the record pairing; LF alone ends a line too;
// a byte 0x1A ends the file.
TEST_F(SigFileTest, ReadsLinesLikeTheTextReader) {
  const std::string longKey(300, 'k');
  const std::string text = "header\n" + kVersion + "\n" + longKey + "\n" +
                           EncodeNameRecord("Long", 1).str() + "\nafter\n" +
                           EncodeNameRecord("After", 2).str() + "\n\x1A" + "hidden\n" +
                           EncodeNameRecord("Hidden", 3).str() + "\n";
  testsupport::WriteFile(PathOf("sorvane.qxv"), text);
  EXPECT_EQ(Lookup("qxv", longKey.substr(0, 255)), "Long");
  EXPECT_EQ(Lookup("qxv", "after"), "After");
  EXPECT_EQ(Lookup("qxv", "hidden"), "");
}

TEST_F(SigFileTest, VersionLineNeedsTheVersionAtItsStartOnly) {
  WriteSigFile(Dir(), "sorvane.qxv", {{"key", "Name"}},
               sigtest::WrongVersion(kVersion + "and more"));
  EXPECT_EQ(Lookup("qxv", "key"), "Name");
}

TEST_F(SigFileTest, BadPairOutsideTheMatchingRecordIsNeverRead) {
  WriteSigFile(Dir(), "sorvane.qxv", {{"broken", "Broken"}, {"good", "Good"}}, sigtest::BadPair(0));
  EXPECT_EQ(Lookup("qxv", "good"), "Good");
}

TEST_F(SigFileTest, FileBesideTheProgramWithItsNameComesFirst) {
  WriteSigFile(Dir(), "sorvane.qxv", {{"key", "Shared"}});
  EXPECT_EQ(Lookup("qxv", "key"), "Shared");
  // Names are case-sensitive here: the upper-case form is not the program's file.
  WriteSigFile(Dir(), "VEXMOR.QXV", {{"key", "Upper"}});
  ForgetSigFileLocations();
  EXPECT_EQ(Lookup("qxv", "key"), "Shared");
  WriteSigFile(Dir(), "vexmor.qxv", {{"key", "Own"}});
  ForgetSigFileLocations();
  EXPECT_EQ(Lookup("qxv", "key"), "Own");
}

TEST_F(SigFileTest, ARememberedFileIsReadAnewAndSearchedAgainWhenItIsGone) {
  std::filesystem::create_directory(PathOf("bin"));
  ProgramPath = Text(PathOf("bin/vexmor"));
  WriteSigFile(Dir(), "sorvane.wsm", {{"k", "Here"}});
  WriteSigFile(PathOf("bin"), "sorvane.wsm", {{"k", "In bin"}});
  EXPECT_EQ(Lookup("wsm", "k"), "Here");
  // The same file is read again on every lookup: a changed record is seen at once.
  WriteSigFile(Dir(), "sorvane.wsm", {{"k", "Changed"}});
  EXPECT_EQ(Lookup("wsm", "k"), "Changed");
  // A file that went away is searched for again, where the search finds the next one.
  std::filesystem::remove(PathOf("sorvane.wsm"));
  EXPECT_EQ(Lookup("wsm", "k"), "In bin");
  // The file found is kept for the whole run while it opens: one that comes where the search
  // begins is not taken instead, until the remembered places are dropped.
  WriteSigFile(Dir(), "sorvane.wsm", {{"k", "Back"}});
  EXPECT_EQ(Lookup("wsm", "k"), "In bin");
  ForgetSigFileLocations();
  EXPECT_EQ(Lookup("wsm", "k"), "Back");
}

// A clock far enough ahead that every file written by a test counts as settled.
std::int64_t ClockTenSecondsAhead() { return WallClockNanoseconds() + 10000000000; }

class HeldSigFileTest : public SigFileTest {
 protected:
  void TearDown() override {
    SigFileClock = WallClockNanoseconds;
    SigFileTest::TearDown();
  }
  // The reads from the disk that `lookups` lookups of `key` made, and the last answer.
  std::uint64_t ReadsFor(int lookups, const char* key, std::string& answer) {
    const std::uint64_t before = SigFileReads;
    for (int i = 0; i < lookups; ++i) answer = Lookup("qxv", key);
    return SigFileReads - before;
  }
};

TEST_F(HeldSigFileTest, ASettledFileIsServedFromMemoryUntilItChanges) {
  SigFileClock = ClockTenSecondsAhead;
  WriteSigFile(Dir(), "sorvane.qxv", {{"k", "Name1"}});
  std::string answer;
  EXPECT_EQ(ReadsFor(3, "k", answer), 1u);
  EXPECT_EQ(answer, "Name1");
  // A record rewritten in place, with the same size, is seen at the next lookup.
  WriteSigFile(Dir(), "sorvane.qxv", {{"k", "Name2"}});
  EXPECT_EQ(ReadsFor(3, "k", answer), 1u);
  EXPECT_EQ(answer, "Name2");
  // So is another file put in its place under the same name.
  WriteSigFile(Dir(), "new.qxv", {{"k", "Name3"}});
  std::filesystem::rename(PathOf("new.qxv"), PathOf("sorvane.qxv"));
  EXPECT_EQ(ReadsFor(2, "k", answer), 1u);
  EXPECT_EQ(answer, "Name3");
  // A file damaged during the run still ends it.
  WriteSigFile(Dir(), "sorvane.qxv", {{"k", "Name"}}, sigtest::WrongVersion("6.0 "));
  OutputOfExit([] { Lookup("qxv", "k"); }, 9);
}

TEST_F(HeldSigFileTest, AFileThatChangedJustBeforeItWasReadIsReadAtEveryLookup) {
  // Written now: a later write within the clock's granularity could leave its identity as it
  // is, so the lines held are not trusted.
  WriteSigFile(Dir(), "sorvane.qxv", {{"k", "Name"}});
  std::string answer;
  EXPECT_EQ(ReadsFor(3, "k", answer), 3u);
  EXPECT_EQ(answer, "Name");
}

TEST_F(HeldSigFileTest, AFileGoneIsSearchedForAgain) {
  SigFileClock = ClockTenSecondsAhead;
  std::filesystem::create_directory(PathOf("bin"));
  ProgramPath = Text(PathOf("bin/vexmor"));
  WriteSigFile(Dir(), "sorvane.qxv", {{"k", "Here"}});
  WriteSigFile(PathOf("bin"), "sorvane.qxv", {{"k", "In bin"}});
  EXPECT_EQ(Lookup("qxv", "k"), "Here");
  std::filesystem::remove(PathOf("sorvane.qxv"));
  EXPECT_EQ(Lookup("qxv", "k"), "In bin");
  std::filesystem::remove(PathOf("bin/sorvane.qxv"));
  OutputOfExit([] { Lookup("qxv", "k"); }, 9);
}

TEST_F(SigFileTest, FindsTheFilesInTheProgramsFolder) {
  std::filesystem::create_directory(PathOf("bin"));
  ProgramPath = Text(PathOf("bin/vexmor"));
  sigtest::WriteShippedSigFiles(PathOf("bin"));
  WriteSigFile(PathOf("bin"), "sorvane.wsm", {{"k", "In bin"}});
  EXPECT_EQ(Lookup("wsm", "k"), "In bin");
}

TEST_F(SigFileTest, StartUpChecksPassWithGoodFiles) {
  sigtest::WriteShippedSigFiles(Dir());
  CheckSignatureFiles();
  EXPECT_EQ(console_, "");
}

// The files that the build packs from data/ and places beside the program pass start-up.
TEST_F(SigFileTest, ShippedFilesPassTheSelfTests) {
  ProgramPath = Text(testsupport::ProgramBinary());
  for (const char* kind : {"qxv", "irc", "wsm"}) {
    EXPECT_EQ(Lookup(kind, SignatureSelfTestKey, 0, 0), kVersion) << kind;
  }
  CheckSignatureFiles();
  EXPECT_EQ(console_, "");
}

using SigFileDeathTest = SigFileTest;

TEST_F(SigFileDeathTest, MissingFileShowsTheSharedName) {
  const std::string out = OutputOfExit([] { Lookup("irc", "key"); }, 9);
  EXPECT_EQ(out, FatalScreen("GetSigVirusName: Signature file sorvane.irc not found!",
                             PathOf("vexmor"), "sorvane.irc"));
}

TEST_F(SigFileDeathTest, WrongVersionLineShowsWhatItGot) {
  const struct {
    std::string versionLine;
  } cases[] = {{"Internal DB Version 6.202301 # "},
               {" " + kVersion},
               {kVersion.substr(0, kVersion.size() - 1)},
               {""}};
  for (const auto& c : cases) {
    WriteSigFile(Dir(), "sorvane.wsm", {SelfTestRecord()}, sigtest::WrongVersion(c.versionLine));
    const std::string out = OutputOfExit([] { Lookup("wsm", "key"); }, 9);
    EXPECT_EQ(out, "\a\n[!] Got: [" + c.versionLine + "]\n" +
                       FatalScreen("Incorrect signature header found, please update! "
                                   "[Header mismatch]",
                                   PathOf("vexmor"), PathOf("sorvane.wsm")));
  }
}

TEST_F(SigFileDeathTest, BadNamePairShowsItsLineAndPosition) {
  const struct {
    int record;
    int pair;
    int pairChar;
    const char* where;
  } cases[] = {
      {0, 2, 0, "Line=  4 Pos=  2 Err=  2"},
      {0, 2, 1, "Line=  4 Pos=  2 Err=  3"},
      {1, 5, 1, "Line=  6 Pos=  5 Err=  3"},
  };
  const std::vector<SigNameRecord> records = {{"key", "Sample name"}, {"key", "Second"}};
  for (const auto& c : cases) {
    const SigFileDamage damage = sigtest::BadPair(c.record, c.pair, c.pairChar);
    // The first record matches; to reach the second one, the first gets another key.
    std::vector<std::string> lines = sigtest::SigFileLines(records, damage);
    if (c.record == 1) lines[2] = "other";
    WriteLines(PathOf("sorvane.qxv"), lines);
    const std::string out = OutputOfExit([] { Lookup("qxv", "key"); }, 9);
    EXPECT_EQ(out, FatalScreen(std::string("ZKRVBS: Internal hex decode error found! ") + c.where +
                                   " >" + lines[sigtest::NameLineIndex(c.record)],
                               PathOf("vexmor"), PathOf("sorvane.qxv")));
  }
}

TEST_F(SigFileDeathTest, ScriptSelfTestFailures) {
  const struct {
    const char* kind;
    SigNameRecord record;
    const char* reason;
  } cases[] = {
      {"irc", {"other key", kVersion}, "IRC Signaturefile: corrupt/invalid version [L1522]"},
      {"wsm",
       {std::string(SignatureSelfTestKey), kVersion.substr(0, kVersion.size() - 1)},
       "WSM Signaturefile: corrupt/invalid version [L1524]"},
  };
  for (const auto& c : cases) {
    sigtest::WriteShippedSigFiles(Dir());
    WriteSigFile(Dir(), std::string("sorvane.") + c.kind, {c.record});
    const std::string out = OutputOfExit([] { VerifyScriptSignatureFiles(); }, 9);
    EXPECT_EQ(out, VersionFatalScreen(c.reason, PathOf("vexmor"))) << c.kind;
  }
}

TEST_F(SigFileDeathTest, StartUpChecksEndTheProgram) {
  const std::string critical = BannerLine("Critical Error").str() + "\n";
  EXPECT_EQ(OutputOfExit([] { CheckSignatureFiles(); }, 42),
            critical + "[!] Required signature database not found: sorvane.qxv\n");

  WriteSigFile(Dir(), "sorvane.qxv", {{std::string(SignatureSelfTestKey), "Version 5 "}});
  EXPECT_EQ(OutputOfExit([] { CheckSignatureFiles(); }, 43),
            critical + "[!] QXV Signaturefile: corrupt/invalid version [L1060]\n");

  WriteSigFile(Dir(), "sorvane.qxv", {SelfTestRecord()});
  EXPECT_EQ(OutputOfExit([] { CheckSignatureFiles(); }, 9),
            FatalScreen("GetSigVirusName: Signature file sorvane.irc not found!", PathOf("vexmor"),
                        "sorvane.irc"));
}
