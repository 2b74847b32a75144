// End-to-end tests of the walk on hostile tree shapes: far deeper than any path limit, with the
// longest names a folder may have, and under a descriptor limit of a few files. The walk is a
// loop with a few folders open, so no depth exhausts its stack or its descriptors.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::CountOf;
using testsupport::BrainSample;
using testsupport::MakeDirs;
using testsupport::ProgramBinary;
using testsupport::ProgramEnv;
using testsupport::ReadFile;
using testsupport::RunBinary;
using testsupport::TempDir;
using testsupport::WriteFile;

void WriteAt(int dir, const std::string& name, const std::string& bytes) {
  const int file = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0) << name;
  ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(file);
}

// Makes `levels` nested folders named `levelName` below `root`, each relative to its parent (the
// full path is far beyond what a single call may be given), with a sample in every
// `sampleEvery`-th level (0: none) and one at the bottom.
void MakeDeepTree(const std::string& root, int levels, const std::string& levelName,
                  int sampleEvery) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < levels; ++i) {
    if (sampleEvery > 0 && i % sampleEvery == 0) {
      std::string name = std::to_string(i);
      name += ".img";
      WriteAt(fd, name, BrainSample());
    }
    ASSERT_EQ(mkdirat(fd, levelName.c_str(), 0755), 0) << i;
    const int next = openat(fd, levelName.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0) << i;
    fd = next;
  }
  WriteAt(fd, "brain.img", BrainSample());
  close(fd);
}

// Removes a chain of nested folders below `root` (one sub-folder a level) with its files, holding
// one level open at a time; `root` itself stays.
void RemoveChain(const std::string& root) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<std::string> down;
  while (fd >= 0) {
    std::string sub;
    DIR* d = fdopendir(dup(fd));
    while (d != nullptr) {
      const dirent* e = readdir(d);
      if (e == nullptr) break;
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        sub = name;
      } else {
        unlinkat(fd, name.c_str(), 0);
      }
    }
    if (d != nullptr) closedir(d);
    if (sub.empty()) break;
    const int next = openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY);
    if (next < 0) break;
    close(fd);
    fd = next;
    down.push_back(sub);
  }
  for (; fd >= 0 && !down.empty(); down.pop_back()) {
    const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = up;
    if (fd >= 0) unlinkat(fd, down.back().c_str(), AT_REMOVEDIR);
  }
  if (fd >= 0) close(fd);
}

TEST(DeepTree, EveryLevelAndEveryFileOfAHostileTreeIsWalked) {
  const struct {
    const char* shape;
    int levels;
    std::string levelName;
    int sampleEvery;
    // Limits set in the child before the program starts.
    const char* limits;
    // The counts of the statistics line, for the tree and a second path argument with a sample.
    std::string counts;
  } cases[] = {
      // Under a stack of 256 KiB, 4,000 levels leave about 65 bytes of stack a level: a walk
      // that recursed would run out of stack long before the bottom.
      {"very deep", 4000, "d", 0, "ulimit -s 256",
       "  2 files checked.   1 MB scanned. 4.000 directories.   2 suspicious,"},
      // Folder names of 255 bytes: a path of over a quarter of a million characters, 60 times
      // the longest that a single call may be given.
      {"long names", 1000, std::string(255, 'n'), 0, "ulimit -s 256",
       "  2 files checked.   1 MB scanned. 1.000 directories.   2 suspicious,"},
      // A sample every 10 levels under a limit of 16 open files, soft and hard.
      {"descriptor limit", 200, "d", 10, "ulimit -n 16",
       " 22 files checked.   1 MB scanned. 200 directories.  22 suspicious,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    TempDir dir;
    const std::string root = dir / "t";
    MakeDirs(root);
    MakeDeepTree(root, c.levels, c.levelName, c.sampleEvery);
    MakeDirs(dir / "second");
    WriteFile(dir / "second/brain.img", BrainSample());
    const auto r = RunBinary(
        "/bin/sh",
        {"-c", std::string(c.limits) + " && exec \"$0\" \"$@\"", ProgramBinary(), root,
         dir / "second", "-log"},
        dir.path(), ProgramEnv(dir));
    RemoveChain(root);
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find(c.counts), std::string::npos)
        << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    std::string bottom = root;
    for (int i = 0; i < c.levels; ++i) {
      bottom += '/';
      bottom += c.levelName;
    }
    // The log names each file by its whole name.
    const std::string log = ReadFile(dir / "vexmor.log");
    EXPECT_NE(log.find("\r\n" + bottom + "/brain.img;Boot.Brain\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\n" + dir / "second/brain.img;Boot.Brain\r\n"), std::string::npos);
    EXPECT_EQ(CountOf(log, ";Boot.Brain\r\n"),
              2u + (c.sampleEvery > 0 ? static_cast<unsigned>(c.levels / c.sampleEvery) : 0u));
  }
}

}  // namespace
