// End-to-end test of the walk below the system's path limit: every level is entered and every
// file opened relative to its directory, so the depth of a tree is no limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::HexBytes;
using testsupport::ProgramEnv;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::TempDir;

constexpr int kLevels = 1000;
constexpr const char* kLevelName = "level-8c";  // 8 characters

// 100 bytes of text that hold a built-in boot virus signature: reported as "Boot.Brain".
std::string BrainSample() {
  std::string v(100, 'x');
  const auto p = HexBytes("0081C30002E2F4A113042D0700");
  std::copy(p.begin(), p.end(), v.begin() + 30);
  return v;
}

// Makes `levels` nested folders below `root` and the file `name` at the bottom, each relative
// to its parent (the full path is far beyond what a single call may be given).
void MakeDeepTree(const std::string& root, int levels, const std::string& name,
                  const std::string& bytes) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(mkdirat(fd, kLevelName, 0755), 0) << i;
    const int next = openat(fd, kLevelName, O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0) << i;
    fd = next;
  }
  const int file = openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  close(fd);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(file);
}

// Removes what MakeDeepTree made, from the bottom up.
void RemoveDeepTree(const std::string& root, int levels, const std::string& name) {
  std::vector<int> fds{open(root.c_str(), O_RDONLY | O_DIRECTORY)};
  for (int i = 0; i < levels && fds.back() >= 0; ++i) {
    fds.push_back(openat(fds.back(), kLevelName, O_RDONLY | O_DIRECTORY));
  }
  if (fds.back() >= 0) unlinkat(fds.back(), name.c_str(), 0);
  for (std::size_t i = fds.size() - 1; i > 0; --i) {
    if (fds[i] >= 0) close(fds[i]);
    if (fds[i - 1] >= 0) unlinkat(fds[i - 1], kLevelName, AT_REMOVEDIR);
  }
  if (fds[0] >= 0) close(fds[0]);
}

TEST(DeepTree, TheFileAtTheBottomOfAThousandLevelsIsFound) {
  TempDir dir;
  const std::string root = dir / "t";
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  MakeDeepTree(root, kLevels, "brain.img", BrainSample());
  const auto r = RunProgram({"t", "-log"}, dir.path(), ProgramEnv(dir));
  RemoveDeepTree(root, kLevels, "brain.img");
  EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("  1 files checked.   1 MB scanned. " + std::string("1.000") +
                       " directories.   1 suspicious,"),
            std::string::npos)
      << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  std::string full = root;
  for (int i = 0; i < kLevels; ++i) full += std::string("/") + kLevelName;
  full += "/brain.img";
  ASSERT_GT(full.size(), 9000u);
  // The log names the file by its whole name.
  EXPECT_NE(ReadFile(dir / "vexmor.log").find("\r\n" + full + ";Boot.Brain\r\n"),
            std::string::npos);
}

}  // namespace
