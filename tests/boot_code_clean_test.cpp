// Real boot code of clean boot loaders must not be named as a virus: boot sectors written by
// mkfs.fat, and the boot images of the machine's own boot loaders when it has some.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/limits.h"
#include "heuristics_dos/boot_code.h"
#include "test_support.h"

namespace {

// A clean verdict: nothing, or a clean loader's bracketed name.
bool IsClean(const std::string& result) {
  return result.empty() || (result.front() == '[' && result.back() == ']');
}

// Looked for in the system's program folders, never along the caller's PATH, which the suite
// does not read.
std::string FindMkfsFat() {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin", "/usr/local/sbin",
                          "/usr/local/bin"}) {
    const std::string candidate = std::string(dir) + "/mkfs.fat";
    if (testsupport::FileExists(candidate)) return candidate;
  }
  return "";
}

// The first bytes of a file in a filled block, as a file scan reads them; `len` the count read.
ScanBuffer ReadBlock(const std::string& path, std::size_t want, std::uint16_t& len) {
  ScanBuffer buf = testsupport::ScanBlock();
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(want));
  len = static_cast<std::uint16_t>(in.gcount());
  return buf;
}

void ExpectCleanBootCode(const std::string& image) {
  // The boot sector alone, and the whole first block of the image with the window that the
  // resident-code check passes (the length less 24).
  for (const std::size_t bytes : {std::size_t{512}, kScanBufferSize}) {
    std::uint16_t len = 0;
    const ScanBuffer buf = ReadBlock(image, bytes, len);
    ASSERT_EQ(len, bytes);
    for (const bool reportGeneric : {true, false}) {
      SCOPED_TRACE(std::to_string(bytes) + (reportGeneric ? " generic" : ""));
      std::string result = "stale";
      IdentifyBootCode(result, buf, static_cast<std::uint16_t>(len - 24), reportGeneric);
      EXPECT_TRUE(IsClean(result)) << result;
    }
  }
}

TEST(BootCodeClean, FatBootSectorsOfMkfsAreClean) {
  const std::string mkfs = FindMkfsFat();
  if (mkfs.empty()) GTEST_SKIP() << "mkfs.fat is not installed";
  testsupport::TempDir dir;
  const struct {
    const char* fat;
    const char* kilobytes;
  } kinds[] = {{"12", "1440"}, {"16", "32768"}, {"32", "65536"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(std::string("FAT") + k.fat);
    const std::string image = dir / (std::string("fat") + k.fat + ".img");
    const std::string command =
        mkfs + " -C -F " + k.fat + " '" + image + "' " + k.kilobytes + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::uint16_t len = 0;
    const ScanBuffer sector = ReadBlock(image, 512, len);
    ASSERT_EQ(WordAt(sector, 510), 0xAA55);  // a boot sector indeed
    ExpectCleanBootCode(image);
  }
  // The whole program on the three images: nothing is reported.
  const auto r = testsupport::RunProgram({dir.path()}, dir.path(), testsupport::ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("  3 files checked."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  0 suspicious,"), std::string::npos) << r.out;
}

TEST(BootCodeClean, BootLoaderImagesOfTheMachineAreClean) {
  const char* candidates[] = {
      "/usr/lib/grub/i386-pc/boot.img", "/usr/lib/grub/i386-pc/diskboot.img",
      "/usr/lib/syslinux/mbr/mbr.bin",  "/usr/lib/syslinux/mbr/gptmbr.bin",
      "/usr/lib/SYSLINUX/mbr.bin",      "/usr/share/syslinux/mbr.bin",
  };
  int found = 0;
  for (const char* path : candidates) {
    if (!testsupport::FileExists(path)) continue;
    ++found;
    SCOPED_TRACE(path);
    std::uint16_t len = 0;
    const ScanBuffer buf = ReadBlock(path, kScanBufferSize, len);
    if (len < 28) continue;
    for (const bool reportGeneric : {true, false}) {
      std::string result = "stale";
      IdentifyBootCode(result, buf, static_cast<std::uint16_t>(len - 24), reportGeneric);
      EXPECT_TRUE(IsClean(result)) << result;
    }
  }
  if (found == 0) GTEST_SKIP() << "no boot loader image on this machine";
}

}  // namespace
