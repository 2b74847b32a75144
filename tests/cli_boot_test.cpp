// End to end: a floppy image whose boot sector holds a boot virus is named by the program.
#include <gtest/gtest.h>

#include <string>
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

constexpr std::size_t kFloppyBytes = 1474560;  // 3.5", 1.44 MB

// A 1.44 MB image: `boot` at the start of its boot sector, code-like filler behind it up to the
// boot signature 55 AA, the rest zero.
std::vector<std::uint8_t> Floppy(const std::string& boot) {
  std::vector<std::uint8_t> image(kFloppyBytes, 0);
  for (std::size_t i = 0; i < 510; ++i) image[i] = i % 7 == 0 ? 0x41 : 0x90;
  const auto code = HexBytes(boot);
  std::copy(code.begin(), code.end(), image.begin());
  image[510] = 0x55;
  image[511] = 0xAA;
  return image;
}

TEST(ProgramBoot, FloppyImageWithABootVirusIsNamed) {
  TempDir dir;
  MakeDirs(dir / "a");
  // Sets the stack, loads AX = 0203h and BX = 7C00h and writes three sectors of itself.
  WriteBytes(dir / "a/disk1.img", Floppy("FA 33 C0 8E D0 BC 00 7C 16 07 B8 03 02 8B DC CD 13"));
  // The same start writing one sector is not this virus.
  WriteBytes(dir / "a/disk2.img", Floppy("FA 33 C0 8E D0 BC 00 7C 16 07 B8 01 02 8B DC CD 13"));
  const auto r = RunProgram({"a"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ResultOf(r.out, dir / "a/disk1.img"), "Moloch") << r.out;
  EXPECT_EQ(ResultOf(r.out, dir / "a/disk2.img"), "<no report line>") << r.out;
  EXPECT_NE(r.out.find("  1 suspicious,"), std::string::npos) << r.out;
}

}  // namespace
