// End-to-end tests of where a run writes besides its report: the log in the start folder and
// the quarantine folder, each as a hostile or careless setting would leave them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::Lines;
using testsupport::MakeDirs;
using testsupport::ProgramEnv;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr const char* kVictim = "a file that a link named vexmor.log points at\n";

TEST(RunLog, APlantedLinkIsNeitherFollowedNorWrittenThrough) {
  TempDir dir;
  MakeDirs(dir / "tree");
  MakeDirs(dir / "elsewhere");
  WriteFile(dir / "tree/f", "1234567");
  WriteFile(dir / "elsewhere/victim", kVictim);
  ASSERT_EQ(symlink((dir / "elsewhere/victim").c_str(), (dir / "vexmor.log").c_str()), 0);

  // -log: the log cannot be created without following the link, so there is none; the run goes
  // on and ends as usual.
  const auto r = RunProgram({"tree", "-log"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("  1 files checked."), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "elsewhere/victim"), kVictim);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "vexmor.log"));

  // -logdel removes the link itself and creates the log in its place.
  const auto del = RunProgram({"tree", "-logdel"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(del.exitCode, 0) << del.out;
  EXPECT_EQ(ReadFile(dir / "elsewhere/victim"), kVictim);
  ASSERT_FALSE(std::filesystem::is_symlink(dir / "vexmor.log"));
  const auto log = Lines(ReadFile(dir / "vexmor.log"));
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[1], "----> Command line parameters: >>> |tree|-logdel| <<<");
}

}  // namespace
