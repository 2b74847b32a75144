#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/filesys.h"
#include "test_support.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// What stands under the name "log" before TextWriter::Create is called on it, whether the
// writer may take it, and what it tells of the name where it may not.
struct Case {
  const char* what;
  std::function<void(const TempDir&)> plant;
  bool created;
  TextWriter::Refusal refusal = TextWriter::Refusal::None;
};

TEST(TextWriter, CreatesOrEmptiesARegularFileAndLeavesEveryOtherKindAlone) {
  using R = TextWriter::Refusal;
  const Case cases[] = {
      {"nothing", [](const TempDir&) {}, true},
      {"a regular file", [](const TempDir& d) { WriteFile(d / "log", "old content\n"); }, true},
      // Emptied in place, the file would lose its bytes under its other name too.
      {"a regular file of two names",
       [](const TempDir& d) {
         WriteFile(d / "other", "old content\n");
         ASSERT_EQ(link((d / "other").c_str(), (d / "log").c_str()), 0);
       },
       true},
      {"a link to a file",
       [](const TempDir& d) { ASSERT_EQ(symlink((d / "target").c_str(), (d / "log").c_str()), 0); },
       false, R::Link},
      // Following it would create the file it names.
      {"a link to nothing",
       [](const TempDir& d) {
         std::filesystem::remove(d / "target");
         ASSERT_EQ(symlink((d / "target").c_str(), (d / "log").c_str()), 0);
       },
       false, R::Link},
      // Opened for writing without a reader, a FIFO would block the run.
      {"a FIFO", [](const TempDir& d) { ASSERT_EQ(mkfifo((d / "log").c_str(), 0600), 0); }, false,
       R::Fifo},
      {"a directory", [](const TempDir& d) { testsupport::MakeDirs(d / "log"); }, false,
       R::Directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "target", "the file the link points at\n");
    c.plant(dir);
    const bool targetBefore = FileExists(dir / "target");
    const bool otherBefore = FileExists(dir / "other");
    IoResult();
    {
      TextWriter w;
      EXPECT_EQ(w.Create(dir / "log"), c.created);
      EXPECT_EQ(w.IsOpen(), c.created);
      EXPECT_EQ(IoResult() != 0, !c.created) << "a failure is left pending";
      EXPECT_EQ(w.LastRefusal(), c.refusal);
      w.WriteLine("first");
    }
    if (c.created) {
      EXPECT_EQ(ReadFile(dir / "log"), "first\r\n");
    }
    EXPECT_EQ(FileExists(dir / "target"), targetBefore);
    if (targetBefore) {
      EXPECT_EQ(ReadFile(dir / "target"), "the file the link points at\n");
    }
    if (otherBefore) {
      EXPECT_EQ(ReadFile(dir / "other"), "old content\n");
    }
  }
}

// A regular file of that name may be written where its folder may not: with one name it is
// emptied and written in place; with more, it could only be replaced by removing the name, so
// nothing is written and every name keeps its bytes. Run as the user nobody when the tests run
// as the superuser, whom no mode stops.
TEST(TextWriter, AFileOfSeveralNamesInAFolderThatMayNotBeWrittenIsLeftAlone) {
  TempDir dir;
  testsupport::MakeDirs(dir / "ro");
  WriteFile(dir / "ro/single", "old content\n");
  WriteFile(dir / "ro/shared", "old content\n");
  ASSERT_EQ(link((dir / "ro/shared").c_str(), (dir / "other").c_str()), 0);
  for (const char* file : {"ro/single", "ro/shared"}) {
    ASSERT_EQ(chmod((dir / file).c_str(), 0666), 0);
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
  const std::string out = testsupport::OutputOfExit(
      [&] {
        constexpr gid_t kNobody = 65534;
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
          std::printf("no other user\n");
        } else {
          for (const char* file : {"ro/single", "ro/shared"}) {
            TextWriter w;
            const bool created = w.Create(dir / file);
            const int code = IoResult();
            w.WriteLine("first");
            std::printf("%s %d %d %d\n", file, created ? 1 : 0, code,
                        static_cast<int>(w.LastRefusal()));
          }
        }
        std::fflush(stdout);
        std::_Exit(0);
      },
      0);
  chmod((dir / "ro").c_str(), 0755);
  if (out == "no other user\n") GTEST_SKIP() << "the test cannot take another user's id";
  EXPECT_EQ(out, "ro/single 1 0 0\nro/shared 0 " + std::to_string(EACCES) + " " +
                     std::to_string(static_cast<int>(TextWriter::Refusal::SharedFile)) + "\n");
  EXPECT_EQ(ReadFile(dir / "ro/single"), "first\r\n");
  EXPECT_EQ(ReadFile(dir / "ro/shared"), "old content\n");
  EXPECT_EQ(ReadFile(dir / "other"), "old content\n");
}

}  // namespace
