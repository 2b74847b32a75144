// End-to-end tests of the IRC, batch and shell worm detector: the program run on script files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/signame_fixture.h"
#include "test_support.h"

namespace {

using testsupport::Lines;
using testsupport::MakeDirs;
using testsupport::ProgramEnv;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteFile;

// The result column of the report line of `file`, or "<no report line>".
std::string ResultOf(const std::string& out, const std::string& file) {
  // The first line that starts with the whole of `file` is taken, and the name must sit at the
  // very start of the line.
  for (const std::string& line : Lines(out)) {
    if (line.rfind(file, 0) == 0) {
      // The spaces that pad the name column are skipped. A line holding only the name and spaces
      // gives "", which keeps it apart from a file with no report line.
      const std::size_t at = line.find_first_not_of(' ', file.size());
      return at == std::string::npos ? "" : line.substr(at);
    }
  }
  return "<no report line>";
}

// The worm and the dropper each carry a name ending in the file's byte count, CR LF pairs
// included, so for the worm text here it reads "Mirc.103".
TEST(ProgramIrcScripts, WormScriptAndBatchDropperAreReportedByName) {
  TempDir dir;
  MakeDirs(dir / "t");
  const std::string worm =
      "[script]\r\n"
      "n0=on 1:JOIN:#:{\r\n"
      "n1=  /if ( $nick == $me ) { halt }\r\n"
      "n2=  /dcc send $nick script.ini\r\n"
      "n3=}\r\n";
  const std::string dropper =
      "@echo off\r\n"
      "echo n0=on 1:join:#:/dcc send $nick c:\\windows\\win.bat>c:\\mirc\\script.ini\r\n"
      "copy %0 c:\\windows\\win.bat\r\n";
  WriteFile(dir / "t/script.ini", worm);
  WriteFile(dir / "t/drop.bat", dropper);
  // A plain shell script with a chmod line is not reported when no record names it, so it gets no
  // report line at all.
  WriteFile(dir / "t/clean.sh", "#!/bin/sh\nchmod 777 /tmp/x\nexit 0\n");
  const auto r = RunProgram({"t"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ResultOf(r.out, dir / "t/script.ini"), "Mirc." + std::to_string(worm.size()));
  EXPECT_EQ(ResultOf(r.out, dir / "t/drop.bat"),
            "Mirc.WinDropper." + std::to_string(dropper.size()));
  EXPECT_EQ(ResultOf(r.out, dir / "t/clean.sh"), "<no report line>") << r.out;
  // Only the two script findings count toward the summary's suspicious total.
  EXPECT_NE(r.out.find("2 suspicious"), std::string::npos) << r.out;
}

// The data files are looked for beside the binary that runs, so the test runs a copy whose folder
// holds the shipped files and an IRC file of its own.
TEST(ProgramIrcScripts, ShellScriptKnownToTheIrcFileIsNamed) {
  TempDir dir;
  MakeDirs(dir / "bin");
  MakeDirs(dir / "work/t");
  // A copy of the program beside data files of the test's own.
  const std::string binary = dir / "bin/vexmor";
  std::filesystem::copy_file(testsupport::ProgramBinary(), binary);
  std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
  sigtest::WriteShippedSigFiles(dir / "bin");
  // The self-test record comes first, ahead of the one record that names the shell script.
  sigtest::WriteSigFile(
      dir / "bin", "sorvane.irc",
      {sigtest::SelfTestRecord(), {"RIPT136DOD77189B7/TM3BA8P/X0417", "Unix.Test.A"}});
  WriteFile(dir / "work/t/dropper.sh", "#!/bin/sh\nchmod 777 /tmp/x\n");
  // This script differs from dropper.sh only in the chmod mode, so it shows that the record
  // matches that one script's text and not every chmod line.
  WriteFile(dir / "work/t/other.sh", "#!/bin/sh\nchmod 755 /tmp/x\n");
  const auto r = testsupport::RunBinary(binary, {"t"}, dir / "work", ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ResultOf(r.out, dir / "work/t/dropper.sh"), "Unix.Test.A");
  EXPECT_EQ(ResultOf(r.out, dir / "work/t/other.sh"), "<no report line>");
}

}  // namespace
