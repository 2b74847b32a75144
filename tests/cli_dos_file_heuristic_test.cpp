// End-to-end: the program scores a COM file for file-virus behaviour, reports, counts, logs and
// copies the finding, shows the flag text under -debug and leaves the heuristic out under -nofile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::HexBytes;
using testsupport::Lines;
using testsupport::MakeDirs;
using testsupport::ProgramEnv;
using testsupport::ReadFile;
using testsupport::ResultOf;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteBytes;

// Seek, get and set the INT 21h vector, and compares of an INT 21h handler (Fi04, gi21, si21,
// Ex21s, Ex27s, Ex5ba: 63 characters of flags) among nops, ending in a ret. No other detector
// names it.
std::vector<std::uint8_t> BusyCom() {
  std::vector<std::uint8_t> v(200, 0x90);
  std::size_t at = 0;
  for (const char* hex :
       {"b80042cd21", "b82135cd21", "b82125cd21", "3d213574", "3d273574", "80fc5b74"}) {
    const auto b = HexBytes(hex);
    std::copy(b.begin(), b.end(), v.begin() + static_cast<long>(at));
    at += b.size() + 1;
  }
  v.back() = 0xC3;
  return v;
}

TEST(ProgramDosFileHeuristic, FindingIsReportedCountedLoggedAndCopied) {
  TempDir dir;
  MakeDirs(dir / "t");
  WriteBytes(dir / "t/busy.com", BusyCom());
  const auto r = RunProgram({"t", "-log", "-copy=" + dir / "q"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ResultOf(r.out, dir / "t/busy.com"), "Heuristic: DOS.File(17%)");
  EXPECT_NE(r.out.find("1 files checked.   1 MB scanned.   0 directories.   1 suspicious,"),
            std::string::npos)
      << r.out;
  const auto log = Lines(ReadFile(dir / "vexmor.log"));
  EXPECT_NE(std::find(log.begin(), log.end(), dir / "t/busy.com" + ";Heuristic: DOS.File(17%)"),
            log.end())
      << ReadFile(dir / "vexmor.log");
  std::vector<std::string> copies;
  for (const auto& e : std::filesystem::directory_iterator(dir / "q")) {
    copies.push_back(e.path().filename().string());
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(copies[0].find("DOS.File"), std::string::npos) << copies[0];
  EXPECT_EQ(ReadFile(dir / "q/" + copies[0]).size(), 200u);
}

TEST(ProgramDosFileHeuristic, DebugShowsFlagsAndNofileLeavesItOut) {
  TempDir dir;
  MakeDirs(dir / "t");
  WriteBytes(dir / "t/busy.com", BusyCom());
  const auto debug = RunProgram({"t", "-debug"}, dir.path(), ProgramEnv(dir));
  EXPECT_TRUE(std::regex_match(ResultOf(debug.out, dir / "t/busy.com"),
                               std::regex(R"(Type2_Fi04\[[0-9A-F]{4}\]gi21\[[0-9A-F]{4}\])"
                                          R"(si21\[[0-9A-F]{4}\]Ex5ba\[[0-9A-F]{4}\])"
                                          R"(Ex21s\[[0-9A-F]{4}\]Ex27s\[[0-9A-F]{4}\])")))
      << debug.out;
  const auto off = RunProgram({"t", "-nofile"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(off.exitCode, 0) << off.out;
  EXPECT_EQ(ResultOf(off.out, dir / "t/busy.com"), "<no report line>") << off.out;
  EXPECT_NE(off.out.find("0 suspicious,"), std::string::npos) << off.out;
}

}  // namespace
