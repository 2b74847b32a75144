// End-to-end tests of where a run writes besides its report: the log in the start folder and
// the quarantine folder, each as a hostile or careless setting would leave them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteBytes;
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

// 100 bytes that hold a built-in boot virus signature, reported as "Boot.Brain".
std::string BrainSample() {
  std::string v(100, 'x');
  const auto p = HexBytes("0081C30002E2F4A113042D0700");
  std::copy(p.begin(), p.end(), v.begin() + 30);
  return v;
}

// The regular files in `folder`, by name.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  return names;
}

struct QuarantineCase {
  const char* what;
  // Folders relative to the temporary folder: where the run starts, and where the quarantine
  // folder really is.
  const char* start;
  std::vector<std::string> args;
  const char* quarantine;
  std::function<void(const TempDir&)> plant = [](const TempDir&) {};
};

// Two samples, t/a.img and t/sub/b.img, are copied into the quarantine folder and leave the tree,
// whichever way the folder was named; a quarantine folder inside the tree is not walked, so each
// sample is moved once.
TEST(RunQuarantine, TheFolderIsTakenByItsFullRealPathFromTheStartFolder) {
  const QuarantineCase cases[] = {
      {"a relative folder, the tree named from the start folder", "", {"t", "-move=q"}, "q"},
      {"a relative folder inside the walked tree", "t", {".", "-move=q"}, "t/q"},
      {"delete with a copy into a relative folder", "", {"t", "-del", "-copy=q"}, "q"},
      {"a folder named through a level that goes back up", "t", {".", "-move=sub/../q"}, "t/q"},
      {"a link to a folder inside the tree",
       "",
       {"t", "-move=ql"},
       "t/q",
       [](const TempDir& d) {
         MakeDirs(d / "t/q");
         ASSERT_EQ(symlink((d / "t/q").c_str(), (d / "ql").c_str()), 0);
       }},
  };
  for (const QuarantineCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeDirs(dir / "t/sub");
    WriteFile(dir / "t/a.img", BrainSample());
    WriteFile(dir / "t/sub/b.img", BrainSample());
    c.plant(dir);
    const std::string start = *c.start == 0 ? dir.path() : dir / c.start;
    const std::string q = dir / c.quarantine;

    const auto r = RunProgram(c.args, start, ProgramEnv(dir));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Path to quarantine: >>>" + q + "<<<   Copy="), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("," + q + "\n"), std::string::npos) << "in the excluded paths\n" << r.out;
    EXPECT_EQ(r.out.find("[!] CopyFile"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  2 files checked."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  2 suspicious,   2 deleted/moved!"), std::string::npos) << r.out;

    // The walk meets the samples in the file system's order, which gives the counters.
    std::vector<std::string> copies;
    for (const std::string& name : FilesIn(q)) {
      EXPECT_EQ(ReadFile(q + "/" + name), BrainSample()) << name;
      copies.push_back(std::regex_replace(name, std::regex("__000[12]\\."), "__N."));
    }
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies,
              (std::vector<std::string>{"Boot.Brain__a.img__N.img", "Boot.Brain__b.img__N.img"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "t/a.img"));
    EXPECT_FALSE(std::filesystem::exists(dir / "t/sub/b.img"));
  }
}

// A quarantine folder that cannot be created (a file holds its name in the start folder) is
// still named from the start folder: the copies fail there and -move keeps the samples, rather
// than moving them into a folder of the same name inside the walked tree.
TEST(RunQuarantine, AFolderThatCannotBeCreatedIsStillNamedFromTheStartFolder) {
  TempDir dir;
  MakeDirs(dir / "t/q");
  WriteFile(dir / "t/a.img", BrainSample());
  WriteFile(dir / "q", "a file, not a folder");

  const auto r = RunProgram({"t", "-move=q"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Path to quarantine: >>>" + dir / "q" + "<<<   Copy=FALSE Move=TRUE\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[!] CopyFile >>>>>> FATAL:  [EFileError]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  1 suspicious,   0 deleted/moved!"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "t/a.img"), BrainSample());
  EXPECT_TRUE(FilesIn(dir / "t/q").empty());
}

}  // namespace
