#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// What stands under the name "log" before TextWriter::Create is called on it, and whether the
// writer may take it.
struct Case {
  const char* what;
  std::function<void(const TempDir&)> plant;
  bool created;
};

TEST(TextWriter, CreatesOrEmptiesARegularFileAndLeavesEveryOtherKindAlone) {
  const Case cases[] = {
      {"nothing", [](const TempDir&) {}, true},
      {"a regular file", [](const TempDir& d) { WriteFile(d / "log", "old content\n"); }, true},
      {"a link to a file",
       [](const TempDir& d) { ASSERT_EQ(symlink((d / "target").c_str(), (d / "log").c_str()), 0); },
       false},
      // Following it would create the file it names.
      {"a link to nothing",
       [](const TempDir& d) {
         std::filesystem::remove(d / "target");
         ASSERT_EQ(symlink((d / "target").c_str(), (d / "log").c_str()), 0);
       },
       false},
      // Opened for writing without a reader, a FIFO would block the run.
      {"a FIFO", [](const TempDir& d) { ASSERT_EQ(mkfifo((d / "log").c_str(), 0600), 0); }, false},
      {"a directory", [](const TempDir& d) { testsupport::MakeDirs(d / "log"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "target", "the file the link points at\n");
    c.plant(dir);
    const bool targetBefore = FileExists(dir / "target");
    IoResult();
    {
      TextWriter w;
      EXPECT_EQ(w.Create(dir / "log"), c.created);
      EXPECT_EQ(w.IsOpen(), c.created);
      EXPECT_EQ(IoResult() != 0, !c.created) << "a failure is left pending";
      w.WriteLine("first");
    }
    if (c.created) {
      EXPECT_EQ(ReadFile(dir / "log"), "first\r\n");
    }
    EXPECT_EQ(FileExists(dir / "target"), targetBefore);
    if (targetBefore) {
      EXPECT_EQ(ReadFile(dir / "target"), "the file the link points at\n");
    }
  }
}

}  // namespace
