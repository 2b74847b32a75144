// End-to-end: the program names a small overwriting COM virus by its opcode weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::HexBytes;
using testsupport::Lines;
using testsupport::MakeDirs;
using testsupport::ProgramEnv;
using testsupport::ResultOf;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteBytes;

// Find first, open, write, mov cx,42 and a *.COM mask, on NOPs.
std::vector<std::uint8_t> OverwritingCom() {
  std::vector<std::uint8_t> v(70, 0x90);
  const std::pair<int, const char*> pieces[] = {{4, "B44EBA9E00CD21"},
                                                {11, "B8023DBA9E00CD2193"},
                                                {40, "B92A00"},
                                                {43, "B440CD21"},
                                                {60, "2A2E434F4D00"}};
  for (const auto& [at, hex] : pieces) {
    const auto b = HexBytes(hex);
    std::copy(b.begin(), b.end(), v.begin() + at);
  }
  return v;
}

TEST(ProgramTinyVirus, SmallComVirusIsNamedWithAndWithoutHeuristicNames) {
  TempDir dir;
  MakeDirs(dir / "t");
  WriteBytes(dir / "t/small.com", OverwritingCom());
  auto clean = OverwritingCom();
  clean[62] = ' ';  // "*. OM": no mask, so no sign of infection
  WriteBytes(dir / "t/clean.com", clean);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"t"}, std::vector<std::string>{"t", "-noheur"}}) {
    const auto r = RunProgram(args, dir.path(), ProgramEnv(dir));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ResultOf(r.out, dir / "t/small.com"), "DOS.Trivial(42)") << args.size();
    EXPECT_NE(r.out.find("1 suspicious,"), std::string::npos) << r.out;
  }
}

}  // namespace
