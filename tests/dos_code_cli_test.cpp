// End-to-end runs of the program on files whose code gives generic type keys of the code
// dispatcher, with a main signature-name file written by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/code_fixture.h"
#include "support/signame_fixture.h"
#include "test_support.h"

namespace {

using testsupport::Lines;
using testsupport::MakeDirs;
using testsupport::ProgramEnv;
using testsupport::ResultOf;
using testsupport::TempDir;
using testsupport::WriteBytes;

// A COM-like file of NOPs with a CMP AH,4Bh; JZ handler whose pair has an unlisted first hash.
std::vector<std::uint8_t> ExecHandlerFile(std::uint16_t h16, std::uint16_t h8) {
  constexpr std::uint16_t kSize = 700;
  ScanBuffer buf = codefixture::NopBlock(kSize);
  codefixture::PutFirstHit(buf, "80fc4b74", 200, h16, h8);
  return {buf.begin(), buf.begin() + kSize};
}

// A copy of the program in a folder of its own beside its extension file and the test's
// signature-name files; the files to scan lie in work/t.
class DosCodeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(dir_ / "bin");
    MakeDirs(dir_ / "work/t");
    binary_ = dir_ / "bin/vexmor";
    const std::filesystem::path built(testsupport::ProgramBinary());
    std::filesystem::copy_file(built, binary_);
    std::filesystem::permissions(binary_, std::filesystem::perms::owner_all);
    std::filesystem::copy_file(built.parent_path() / "sorvane.dse", dir_ / "bin/sorvane.dse");
    sigtest::WriteShippedSigFiles(dir_ / "bin");
    sigtest::WriteSigFile(dir_ / "bin", "sorvane.qxv",
                          {sigtest::SelfTestRecord(), {"Type_Exec2a.1234-5678", "DOS.Exec.Test"}});
    WriteBytes(dir_ / "work/t/named.com", ExecHandlerFile(0x1234, 0x5678));
    WriteBytes(dir_ / "work/t/unnamed.com", ExecHandlerFile(0x1234, 0x5679));
    WriteBytes(dir_ / "work/t/clean.com", ExecHandlerFile(0x0CEC, 0x65C0));
  }
  testsupport::RunResult Run(const std::vector<std::string>& args) {
    return testsupport::RunBinary(binary_, args, dir_ / "work", ProgramEnv(dir_));
  }
  std::string File(const std::string& name) const { return dir_ / ("work/t/" + name); }
  TempDir dir_;
  std::string binary_;
};

TEST_F(DosCodeProgram, GenericKeysAreNamedByTheFileOrReportedAsTheyAre) {
  const auto r = Run({"t"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ResultOf(r.out, File("named.com")), "DOS.Exec.Test") << r.out;
  EXPECT_EQ(ResultOf(r.out, File("unnamed.com")), "Type_Exec2a.1234-5679") << r.out;
  // A clean name is no finding.
  EXPECT_EQ(ResultOf(r.out, File("clean.com")), "<no report line>") << r.out;
  EXPECT_NE(r.out.find("2 suspicious,"), std::string::npos) << r.out;
}

TEST_F(DosCodeProgram, WithoutHeuristicsOnlyNamedKeysAreReported) {
  const auto r = Run({"t", "-noheur"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ResultOf(r.out, File("named.com")), "DOS.Exec.Test") << r.out;
  EXPECT_EQ(ResultOf(r.out, File("unnamed.com")), "<no report line>") << r.out;
  EXPECT_NE(r.out.find("1 suspicious,"), std::string::npos) << r.out;
}

}  // namespace
