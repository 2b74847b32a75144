// The full name of a held folder, asked whatever fails on the way: an allocation that fails
// anywhere inside leaves no descriptor open and the current folder where it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "alloc_failure.h"
#include "platform/filesys.h"
#include "test_support.h"

namespace {

using testsupport::MakeDirs;
using testsupport::TempDir;

// The lowest descriptor number that is free: one left open anywhere below it takes its place.
int LowestFreeDescriptor() {
  const int fd = open("/", O_PATH | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return fd;
}

// Device and inode of the current folder.
std::pair<dev_t, ino_t> CurrentFolder() {
  struct stat st {};
  stat(".", &st);
  return {st.st_dev, st.st_ino};
}

// Asks the name of `held` with each of its allocations failing in turn, then with none failing;
// empty when every ask left the descriptors and the current folder as they were, gave `expected`
// or, only where an allocation failed, nothing; else what went wrong.
std::string AskWithEveryAllocationFailing(const Directory& held, const std::string& expected) {
  for (int k = 1; k < 1000; ++k) {
    const int freeBefore = LowestFreeDescriptor();
    const auto folderBefore = CurrentFolder();
    alloc_failure::FailAllocation(k);
    const std::string name = held.FullName();
    const bool failed = !alloc_failure::Disarm();
    IoResult();
    std::string fault;
    if (LowestFreeDescriptor() != freeBefore) {
      fault = "a descriptor was left open";
    } else if (CurrentFolder() != folderBefore) {
      fault = "the current folder was moved";
    } else if (name != expected && !(failed && name.empty())) {
      fault.append("named \"").append(name).append("\"");
    }
    if (!fault.empty())
      return std::string("allocation ").append(std::to_string(k)).append(": ") + fault;
    if (!failed) return std::string();
  }
  return "the name took more than 1000 allocations";
}

TEST(FolderName, AFailedAllocationLeavesNoDescriptorOpenAndTheCurrentFolderWhereItWas) {
  TempDir dir;
  // Levels longer than a short string holds, so that each one taken out of the path allocates.
  const std::string path = dir / "a-level-whose-name-is-long/and-another-long-level-name/q";
  MakeDirs(path);
  Directory held;
  ASSERT_TRUE(held.MakeAndOpen(path));
  char* real = realpath(path.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string expected(real);
  std::free(real);

  // Named through /proc where it is mounted.
  EXPECT_EQ(AskWithEveryAllocationFailing(held, expected), "");

  // Without /proc, named by the kernel in the folder itself: the current folder is left for a
  // moment, and entered again whatever failed.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    std::string result = "no mount namespace can be made here";
    // Held anew inside the namespace: a folder held before it was entered lies outside its tree.
    Directory inside;
    if (testsupport::EnterOwnMountNamespace() &&
        mount("tmpfs", "/proc", "tmpfs", 0, "size=64k") == 0 && inside.MakeAndOpen(path)) {
      result = "=" + AskWithEveryAllocationFailing(inside, expected);
    }
    const bool written =
        write(pipeFds[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
    _exit(written ? 0 : 1);
  }
  close(pipeFds[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) result.append(buf, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (result.empty() || result[0] != '=') GTEST_SKIP() << result;
  EXPECT_EQ(result, "=");
}

}  // namespace
