// The suite's own environment: neither the test process nor a program it starts sees the
// variables of whoever runs the suite.
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

using testsupport::RunBinary;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(SuiteEnvironment, TheTestProcessKeepsOnlyTheTemporaryFolder) {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    EXPECT_EQ(std::string(*e).rfind("TMPDIR=", 0), 0u) << *e;
  }
}

TEST(SuiteEnvironment, AStartedProgramGetsOnlyTheVariablesItIsGiven) {
  TempDir dir;
  ScopedEnv env;
  env.Set("VEXMOR", "-warn");
  env.Set("NO_COLOR", "1");
  const auto r = RunBinary("/usr/bin/env", {}, dir.path(), {{"A", "1"}, {"HOME", dir / "home"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "A=1\nHOME=" + dir / "home" + "\n");
}

}  // namespace
