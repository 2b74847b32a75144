// End to end: the signature-name files come from the folder the program was started in, never
// from a folder being scanned, whatever files of those names the scanned tree holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/code_fixture.h"
#include "support/signame_fixture.h"
#include "test_support.h"

namespace {

using sigtest::kFindBatch;
using sigtest::kFindBatchKey;
using testsupport::MakeDirs;
using testsupport::ProgramEnv;
using testsupport::ResultOf;
using testsupport::TempDir;
using testsupport::WriteBytes;
using testsupport::WriteFile;

// A COM-like file of NOPs whose CMP AH,4Bh; JZ handler gives the code key below.
std::vector<std::uint8_t> ExecHandlerFile() {
  constexpr std::uint16_t kSize = 700;
  ScanBuffer buf = codefixture::NopBlock(kSize);
  codefixture::PutFirstHit(buf, "80fc4b74", 200, 0x1234, 0x5678);
  return {buf.begin(), buf.begin() + kSize};
}
constexpr const char* kCodeKey = "Type_Exec2a.1234-5678";

// What a scanned folder holds besides the samples: a data file of one of the program's names.
struct Planted {
  const char* label;
  const char* fileName;
  std::vector<SigNameRecord> records;
  sigtest::SigFileDamage damage;
};

std::vector<Planted> PlantedFiles() {
  return {
      {"damaged irc", "sorvane.irc", {sigtest::SelfTestRecord()}, sigtest::WrongVersion("6.0 ")},
      {"damaged wsm", "sorvane.wsm", {sigtest::SelfTestRecord()}, sigtest::WrongVersion("6.0 ")},
      {"damaged qxv", "sorvane.qxv", {sigtest::SelfTestRecord()}, sigtest::WrongVersion("6.0 ")},
      {"qxv naming the code key clean",
       "sorvane.qxv",
       {sigtest::SelfTestRecord(), {kCodeKey, "[clean]"}},
       {}},
      {"irc naming the batch key clean",
       "sorvane.irc",
       {sigtest::SelfTestRecord(), {kFindBatchKey, "[clean]"}},
       {}},
      {"qxv with a bad pair in the matching record",
       "sorvane.qxv",
       {{kCodeKey, "Bad"}, sigtest::SelfTestRecord()},
       sigtest::BadPair(0)},
  };
}

TEST(ProgramDataFiles, AScannedFolderNeverSuppliesASignatureNameFile) {
  for (const Planted& planted : PlantedFiles()) {
    SCOPED_TRACE(planted.label);
    TempDir dir;
    // The start folder holds the data files that name both samples.
    MakeDirs(dir / "work");
    sigtest::WriteShippedSigFiles(dir / "work");
    sigtest::WriteSigFile(dir / "work", "sorvane.qxv",
                          {sigtest::SelfTestRecord(), {kCodeKey, "DOS.Exec.Test"}});
    sigtest::WriteSigFile(dir / "work", "sorvane.irc",
                          {sigtest::SelfTestRecord(), {kFindBatchKey, "Bat.Find.Test"}});
    // Two scanned trees, the second given as a second path argument, each with the samples and
    // the planted file.
    for (const char* tree : {"work/t", "t2"}) {
      MakeDirs(dir / tree);
      WriteBytes(dir / tree + "/exec.com", ExecHandlerFile());
      WriteFile(dir / tree + "/find.bat", kFindBatch);
      sigtest::WriteSigFile(dir / tree, planted.fileName, planted.records, planted.damage);
    }
    const auto r = testsupport::RunProgram({"t", dir / "t2"}, dir / "work", ProgramEnv(dir));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Scan Statistics"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4 suspicious,"), std::string::npos) << r.out;
    for (const std::string& tree : {dir / "work/t", dir / "t2"}) {
      EXPECT_EQ(ResultOf(r.out, tree + "/exec.com"), "DOS.Exec.Test") << r.out;
      EXPECT_EQ(ResultOf(r.out, tree + "/find.bat"), "Bat.Find.Test") << r.out;
    }
  }
}

}  // namespace
