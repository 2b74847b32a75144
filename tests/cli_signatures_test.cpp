// End-to-end tests of the signature data: the program run on files that hold signature bytes,
// with its own or damaged data files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/signame_fixture.h"
#include "test_support.h"

namespace {

using testsupport::HexBytes;
using testsupport::Lines;
using testsupport::MakeDirs;
using testsupport::ProgramEnv;
using testsupport::ReadFile;
using testsupport::ResultOf;
using testsupport::RunBinary;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteBytes;
using testsupport::WriteFile;

// A file of `size` bytes of text with `pattern` at `at` and `more` at `moreAt`.
std::vector<std::uint8_t> Sample(std::size_t size, const std::string& pattern, std::size_t at,
                                 const std::string& more = "", std::size_t moreAt = 0) {
  // The buffer is all 'x', and the head overwrites its first bytes so the file reads as text. The
  // caller must keep `at` and `moreAt` plus their byte counts within `size`, since std::copy does
  // no bounds check.
  std::vector<std::uint8_t> v(size, 'x');
  const std::string head = "hello, this is text";
  std::copy(head.begin(), head.end(), v.begin());
  // An empty `pattern` or `more` gives no bytes and leaves the buffer as it was, which is how a
  // clean sample is made.
  const auto p = HexBytes(pattern);
  std::copy(p.begin(), p.end(), v.begin() + static_cast<long>(at));
  const auto m = HexBytes(more);
  std::copy(m.begin(), m.end(), v.begin() + static_cast<long>(moreAt));
  return v;
}

// Built-in rows need no data file. Each finding is shown with a kind prefix such as Boot. or DOS.,
// and Vienna gets a size suffix.
TEST(ProgramSignatures, BuiltInRowsAreReportedWithPrefixAndSuffix) {
  TempDir dir;
  MakeDirs(dir / "t");
  WriteBytes(dir / "t/brain.img", Sample(100, "0081C30002E2F4A113042D0700", 30));
  WriteBytes(dir / "t/ninja.com", Sample(100, "FFEE50061EE800005E2E807CF800", 40));
  // A mov cx, 1808; rep movsb sizes the virus.
  WriteBytes(dir / "t/vienna.com",
             Sample(5000, "4FCD217302EBA28B4475241F3C1F", 100, "B91007F3A4", 300));
  const auto r = RunProgram({"t"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ResultOf(r.out, dir / "t/brain.img"), "Boot.Brain");
  EXPECT_EQ(ResultOf(r.out, dir / "t/ninja.com"), "DOS.Ninja.1421");
  EXPECT_EQ(ResultOf(r.out, dir / "t/vienna.com"), "DOS.Vienna.VHP.C.1808");
  // The three files total 5200 bytes, and the summary is expected to show this as 1 MB.
  EXPECT_NE(r.out.find("  3 files checked.   1 MB scanned.   0 directories.   3 suspicious,"),
            std::string::npos)
      << r.out;
  // The environment from ProgramEnv is expected to make the shipped extension file loadable.
  EXPECT_EQ(r.out.find("Can not load"), std::string::npos) << "the shipped extension file is found";
}

TEST(ProgramSignatures, ExtensionRowsFindingsAreCopiedLoggedAndMoved) {
  TempDir dir;
  MakeDirs(dir / "t");
  // An extension row is hex bytes, with spaces allowed between them, then padding and a name. The
  // file is read from the start folder, and its findings are shown with a DOS. prefix.
  WriteFile(dir / "sorvane.dse",
            "; test rows\n"
            "B4 4E CD 21                  Test.A\n");
  WriteBytes(dir / "t/game.com", Sample(64, "B44ECD21", 20));
  const auto r = RunProgram({"t", "-move=" + dir / "q", "-log"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ResultOf(r.out, dir / "t/game.com"), "DOS.Test.A");
  EXPECT_FALSE(testsupport::FileExists(dir / "t/game.com"));
  // The copy in quarantine is named finding__file__counter.extension, and it holds the full 64
  // bytes.
  EXPECT_EQ(ReadFile(dir / "q/DOS.Test.A__game.com__0001.com").size(), 64u);
  const auto log = Lines(ReadFile(dir / "vexmor.log"));
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[2], dir / "t/game.com" + ";DOS.Test.A");
  EXPECT_EQ(log[4], "---->   1 files checked.   1 MB scanned.   1 suspicious,   1 deleted/moved!");
}

TEST(ProgramSignatures, DelDeletesFindings) {
  TempDir dir;
  MakeDirs(dir / "t");
  WriteFile(dir / "sorvane.dse", "B44ECD21                     Test.A\n");
  WriteBytes(dir / "t/a.com", Sample(64, "B44ECD21", 20));
  // This sample is built with no pattern, so it has to survive -del.
  WriteBytes(dir / "t/clean.com", Sample(64, "", 0));
  const auto r = RunProgram({"t", "-del"}, dir.path(), ProgramEnv(dir));
  EXPECT_FALSE(testsupport::FileExists(dir / "t/a.com"));
  EXPECT_TRUE(testsupport::FileExists(dir / "t/clean.com"));
  EXPECT_NE(r.out.find("1 suspicious,   1 deleted/moved!"), std::string::npos) << r.out;
}

TEST(ProgramSignatures, DebugLineGivesTheRowCount) {
  TempDir dir;
  MakeDirs(dir / "t");
  WriteFile(dir / "sorvane.dse", "B44ECD21                     Test.A\n");
  const auto r = RunProgram({"t", "-debug"}, dir.path(), ProgramEnv(dir));
  // This is the row count the debug output is expected to give with this one extension row added.
  EXPECT_NE(r.out.find("\nwDosSigs=9\n"), std::string::npos) << r.out;
}

TEST(ProgramSignatures, DuplicateExtensionRowEndsStartUp) {
  TempDir dir;
  // These bytes are the same as the built-in row that reports Boot.Saigon, so the row is a
  // duplicate. Start-up ends with exit code 2 before any banner is shown.
  WriteFile(dir / "sorvane.dse", "FBCD13CD122D04               Copy.Of.Saigon\n");
  const auto r = RunProgram({"."}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out.find("Vexmor"), std::string::npos) << "no banner before the table is built";
}

// A copy of the program in a folder of its own, with only the data files given.
class LoneProgram : public ::testing::Test {
 protected:
  // The copy starts with no data files at all, so each test writes only the ones it needs into
  // bin.
  void SetUp() override {
    MakeDirs(dir_ / "bin");
    MakeDirs(dir_ / "work/t");
    binary_ = dir_ / "bin/vexmor";
    std::filesystem::copy_file(testsupport::ProgramBinary(), binary_);
    std::filesystem::permissions(binary_, std::filesystem::perms::owner_all);
  }
  testsupport::RunResult Run(const std::vector<std::string>& args) {
    // Runs are made in work, so "t" names work/t.
    return RunBinary(binary_, args, dir_ / "work", ProgramEnv(dir_));
  }
  TempDir dir_;
  std::string binary_;
};

TEST_F(LoneProgram, MissingExtensionFileIsOneLineAndTheScanGoesOn) {
  // The shipped files are written without sorvane.dse. The load error becomes the first line of
  // output, and the built-in rows still report the sample.
  sigtest::WriteShippedSigFiles(dir_ / "bin");
  WriteBytes(dir_ / "work/t/s.img", Sample(100, "FBCD13CD122D04", 50));
  const auto r = Run({"t"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const auto lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[!] ERROR: Can not load DOS signature ext. file: sorvane.dse");
  EXPECT_EQ(ResultOf(r.out, dir_ / "work/t/s.img"), "Boot.Saigon");
}

TEST_F(LoneProgram, MissingMainSignatureFile) {
  // With no data files the run ends with code 42. The last two lines are the critical-error banner
  // and the missing main file.
  const auto r = Run({"t"});
  EXPECT_EQ(r.exitCode, 42);
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].substr(0, 22), "----=[ Critical Error ");
  EXPECT_EQ(lines.back(), "[!] Required signature database not found: sorvane.qxv");
}

TEST_F(LoneProgram, WrongSelfTestOfTheMainFile) {
  sigtest::WriteShippedSigFiles(dir_ / "bin");
  // The self-test record's text is not the one expected, which gives exit code 43.
  sigtest::WriteSigFile(dir_ / "bin", "sorvane.qxv",
                        {{std::string(SignatureSelfTestKey), "Internal DB Version 6.202302 #"}});
  const auto r = Run({"t"});
  EXPECT_EQ(r.exitCode, 43);
  EXPECT_EQ(Lines(r.out).back(), "[!] QXV Signaturefile: corrupt/invalid version [L1060]");
}

TEST_F(LoneProgram, DamagedScriptFileShowsTheFatalScreen) {
  sigtest::WriteShippedSigFiles(dir_ / "bin");
  // An IRC-script data file with a wrong header version ends the run with code 9, and the last
  // seven lines show what was found and what is needed.
  sigtest::WriteSigFile(dir_ / "bin", "sorvane.wsm", {sigtest::SelfTestRecord()},
                        sigtest::WrongVersion("Internal DB Version 5.0 # "));
  const auto r = Run({"t"});
  EXPECT_EQ(r.exitCode, 9);
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 7u);
  const std::vector<std::string> tail(lines.end() - 7, lines.end());
  EXPECT_EQ(tail[0], "[!] Got: [Internal DB Version 5.0 # ]");
  EXPECT_EQ(tail[3], "Incorrect signature header found, please update! [Header mismatch]");
  EXPECT_EQ(tail[4], "Program invoked = " + binary_);
  EXPECT_EQ(tail[5], "Signature File  = " + dir_ / "bin/sorvane.wsm");
  EXPECT_EQ(tail[6], "Version needed  = [Internal DB Version 6.202302 # ]   Hit [ENTER] to abort!");
}

}  // namespace
