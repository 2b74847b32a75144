#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/console_utils.h"
#include "platform/console.h"
#include "test_support.h"

namespace {

using testsupport::TempDir;

TEST(ShortenPath, TableOfCases) {
  struct Case {
    std::string path;
    int width;
    std::string expected;
  };
  const std::string sixty = "/aaaaaaaaa/bbbbbbbbb/ccccccccc/ddddddddd/eeeeeeeee/fffffffff";
  const std::string bare = "/" + std::string(59, 'x');
  const Case cases[] = {
      {sixty, 60, sixty},
      {sixty, 7, sixty},
      {"/short", 40, "/short"},
      // The 36-character tail holds a separator at its position 7: the tail starts there.
      {sixty, 40, "/aa../ddddddddd/eeeeeeeee/fffffffff"},
      // No separator in the tail: the last 35 characters.
      {bare, 40, "/xx.." + std::string(35, 'x')},
      // A tail below 32 characters never starts at a separator.
      {"/abc/defghij/klmnopqrstuvwxyz0123456789", 20, "/ab..vwxyz0123456789"},
      // A front of 3 characters that ends inside a letter of 2, 3 or 4 bytes leaves it out.
      {"ab\xd0\x96" + std::string(40, 'x'), 20, "ab.." + std::string(15, 'x')},
      {"/\xe6\x97\xa5" + std::string(40, 'x'), 20, "/.." + std::string(15, 'x')},
      {"\xf0\x9f\x98\x80" + std::string(40, 'x'), 20, ".." + std::string(15, 'x')},
      // A tail of 15 characters that begins inside a letter starts after it.
      {"/aaaaaaaaaa\xd0\x96" + std::string(14, 'x'), 20, "/aa.." + std::string(14, 'x')},
      {"/aaaaaaaaaa\xe6\x97\xa5" + std::string(13, 'x'), 20, "/aa.." + std::string(13, 'x')},
      {"/aaaaaaaaaa\xe6\x97\xa5" + std::string(14, 'x'), 20, "/aa.." + std::string(14, 'x')},
      {"/aaaaaaaaaa\xf0\x9f\x98\x80" + std::string(12, 'x'), 20, "/aa.." + std::string(12, 'x')},
      {"/aaaaaaaaaa\xf0\x9f\x98\x80" + std::string(13, 'x'), 20, "/aa.." + std::string(13, 'x')},
      {"/aaaaaaaaaa\xf0\x9f\x98\x80" + std::string(14, 'x'), 20, "/aa.." + std::string(14, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortenPath(Text(c.path), static_cast<std::uint8_t>(c.width)), c.expected)
        << c.path << " " << c.width;
  }
}

TEST(BannerLine, FillsToConsoleWidthButNeverCuts) {
  ASSERT_EQ(ConsoleWidth(), 80);  // no terminal in tests
  const Text b = BannerLine("Vexmor");
  EXPECT_EQ(b.size(), 78u);
  EXPECT_EQ(b.str().substr(0, 18), "----=[ Vexmor ]=--");
  EXPECT_EQ(b.str().find_first_not_of('-', 18), std::string::npos);
  const Text longer = BannerLine(Text(std::string(80, 'x')));
  EXPECT_EQ(longer.size(), 94u);
  EXPECT_EQ(BannerLine(Text(std::string(250, 'y'))).size(), 255u);
}

TEST(WriteColoredLine, ColoursByCharacterClass) {
  const std::pair<int, int> cases[] = {{'A', 7},  {'z', 7},  {'0', 7},  {'/', 3},  {' ', 3},
                                       {'[', 11}, {'`', 11}, {'_', 11}, {'{', 9},  {0x80, 9},
                                       {254, 15}, {255, 9},  {'@', 7},  {':', 7}};
  for (auto [c, color] : cases) EXPECT_EQ(CharClassColor(static_cast<unsigned char>(c)), color) << c;
  EXPECT_EQ(testsupport::ConsoleOutputOf([] {
              WriteColoredLine("[x]");
              WriteColoredLine("");
            }),
            "[x]\n\n");
  // A letter (U+26C0, E2 9B 80) is written whole. The parts of one that a byte-counting cut
  // would leave, which no shown line holds, are still escaped by the console.
  const struct {
    std::string line;
    std::string shown;
  } letters[] = {
      {"/a\xe2\x9b\x80.com", "/a\xe2\x9b\x80.com\n"},
      {"/a\xe2\x9b", "/a\xe2\\x9B\n"},
      {"\x9b\x80" "b/", "\\x9B\\x80b/\n"},
  };
  for (const auto& c : letters) {
    EXPECT_EQ(testsupport::ConsoleOutputOf([&] { WriteColoredLine(Text(c.line)); }), c.shown)
        << c.shown;
  }
}

TEST(FileBaseName, DropsDirectoryAndLastExtension) {
  EXPECT_EQ(FileBaseName("/usr/bin/vexmor"), "vexmor");
  EXPECT_EQ(FileBaseName("/a/b/vexmor-old.tar.gz"), "vexmor-old.tar");
  EXPECT_EQ(FileBaseName("name"), "name");
}

class FindDataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedProgram_ = ProgramPath;
    testsupport::MakeDirs(dir_ / "prog");
    testsupport::MakeDirs(dir_ / "onpath");
    ProgramPath = Text(dir_ / "prog/vexmor");
    env_.Set("PATH", dir_ / "onpath");
    env_.Set("windir", "");
    env_.Set("NWDOSCFG", "");
  }
  void TearDown() override { ProgramPath = savedProgram_; }
  TempDir dir_;
  testsupport::ScopedEnv env_;
  Text savedProgram_;
};

TEST_F(FindDataFileTest, CurrentFolderWinsOverProgramFolder) {
  testsupport::WriteFile(dir_ / "data.txt", "here");
  testsupport::WriteFile(dir_ / "prog/data.txt", "there");
  Text found;
  ASSERT_TRUE(FindDataFile("data.txt", found));
  EXPECT_EQ(found, dir_ / "data.txt");
}

TEST_F(FindDataFileTest, ProgramFolderThenPath) {
  testsupport::WriteFile(dir_ / "onpath/a.dat", "p");
  Text found;
  ASSERT_TRUE(FindDataFile("a.dat", found));
  EXPECT_EQ(found, dir_ / "onpath/a.dat");
  testsupport::WriteFile(dir_ / "prog/a.dat", "q");
  ASSERT_TRUE(FindDataFile("a.dat", found));
  EXPECT_EQ(found, dir_ / "prog/a.dat");
}

TEST_F(FindDataFileTest, MissingWildcardAndDirectoryAreNotFound) {
  testsupport::MakeDirs(dir_ / "adir");
  testsupport::WriteFile(dir_ / "w.dat", "x");
  for (const char* name : {"missing.dat", "w.*", "w?dat", "adir"}) {
    Text found;
    EXPECT_FALSE(FindDataFile(name, found)) << name;
    EXPECT_EQ(found, name);
  }
}

TEST_F(FindDataFileTest, RelativeNamesComeFromTheStartFolderNotTheCurrentOne) {
  // The walk has entered a folder that holds files of the same names as the data files.
  testsupport::MakeDirs(dir_ / "start/rel");
  testsupport::MakeDirs(dir_ / "walked/rel");
  for (const char* name : {"a.dat", "b.dat", "rel/c.dat"}) {
    testsupport::WriteFile(dir_ / ("walked/" + std::string(name)), "hostile");
  }
  testsupport::WriteFile(dir_ / "start/a.dat", "own");
  testsupport::WriteFile(dir_ / "prog/b.dat", "beside the program");
  testsupport::WriteFile(dir_ / "start/rel/c.dat", "on a relative PATH entry");
  env_.Set("PATH", "rel");
  SetDataSearchStart(dir_ / "start");
  std::filesystem::current_path(dir_ / "walked");
  Text found;
  EXPECT_TRUE(FindDataFile("a.dat", found));
  EXPECT_EQ(found, dir_ / "start/a.dat");
  EXPECT_TRUE(FindDataFile("b.dat", found));
  EXPECT_EQ(found, dir_ / "prog/b.dat");
  EXPECT_TRUE(FindDataFile("c.dat", found));
  EXPECT_EQ(found, dir_ / "start/rel/c.dat");
  // A name that only the current folder holds is not found at all.
  testsupport::WriteFile(dir_ / "walked/d.dat", "hostile");
  EXPECT_FALSE(FindDataFile("d.dat", found));
  SetDataSearchStart("");
  std::filesystem::current_path(dir_.path());
}

TEST_F(FindDataFileTest, SecondListHoldsWindirAndNwdoscfg) {
  testsupport::MakeDirs(dir_ / "win");
  testsupport::WriteFile(dir_ / "win/b.dat", "w");
  env_.Set("windir", dir_ / "win");
  Text found;
  ASSERT_TRUE(FindDataFile("b.dat", found));
  EXPECT_EQ(found, dir_ / "win/b.dat");
}

TEST(MakeDirPath, CreatesEveryLevelAndIgnoresExistingOnes) {
  TempDir dir;
  const Directory made = MakeDirPath(Text(dir / "a/b/c"));
  struct stat st {};
  EXPECT_EQ(stat((dir / "a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_TRUE(made.IsOpen());
  EXPECT_EQ(made.Identity(), (FileIdentity{st.st_dev, st.st_ino}));
  EXPECT_TRUE(MakeDirPath(Text(dir / "a/b/d")).IsOpen());
  EXPECT_EQ(stat((dir / "a/b/d").c_str(), &st), 0);
}

// Levels are made one by one: a path longer than the system takes in one piece is made and
// opened too. A level that cannot be made leaves the folder closed, with the reason.
TEST(MakeDirPath, MakesAPathOfAnyLengthAndTellsWhyItCannot) {
  TempDir dir;
  std::string deep = dir.path();
  while (deep.size() < 5000) deep += "/" + std::string(200, 'n');
  const Directory made = MakeDirPath(deep);
  ASSERT_TRUE(made.IsOpen());
  const int byLevels = testsupport::OpenFolderByLevels(deep);
  ASSERT_GE(byLevels, 0);
  struct stat st {};
  ASSERT_EQ(fstat(byLevels, &st), 0);
  close(byLevels);
  EXPECT_EQ(made.Identity(), (FileIdentity{st.st_dev, st.st_ino}));

  testsupport::WriteFile(dir / "plain", "a file");
  const Directory under = MakeDirPath(dir / "plain/q");
  EXPECT_FALSE(under.IsOpen());
  EXPECT_EQ(under.Failure(), ENOTDIR);
  EXPECT_FALSE(testsupport::FileExists(dir / "plain/q"));
}

}  // namespace
