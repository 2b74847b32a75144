// Shared by the DOS signature tests: puts the process-wide table back into its start-up state
// and runs a test inside a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/console_utils.h"
#include "core/constant.h"
#include "sigdb/dos_signature_rows.h"
#include "sigdb/dos_signatures.h"
#include "test_support.h"

namespace dos_sig_test {

// The table as the program finds it before its start-up step: every slot zeroed, every name a
// guard name.
inline void ClearTable() {
  wDosSigs = 0;
  SigBytes.fill({});
  SigLen.fill(0);
  ResetDOSSignatureNames();
}

// The built-in rows alone, indexed: the table after a start-up without an extension file.
inline void LoadBuiltInRows() {
  ClearTable();
  for (const DosSignatureRow& row : kBuiltInDosSignatures) AddDOSSignature(row.pattern, row.name);
  BuildDOSSignatureIndex();
}

inline const int kBuiltInCount = static_cast<int>(kBuiltInDosSignatures.size());

// Row `row`'s pattern bytes as upper-case hexadecimal pairs.
inline std::string StoredPattern(int row) {
  std::string hex;
  for (int m = 0; m < SigLen[row]; ++m) hex += HexStr(SigBytes[row][m], 2).str();
  return hex;
}

// Each test runs in a fresh folder work/ inside a temporary folder, with ProgramPath pointing
// into that temporary folder, so the data-file search meets only files the test wrote. The
// table starts with the built-in rows.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::MakeDirs(work_);
    std::filesystem::current_path(work_);
    oldProgramPath_ = ProgramPath;
    ProgramPath = Text(dir_ / "vexmor");
    // The data-file search meets only the files the test wrote.
    for (const char* name : {"PATH", "windir", "NWDOSCFG"}) env_.Set(name, "");
    LoadBuiltInRows();
  }

  void TearDown() override {
    ProgramPath = oldProgramPath_;
    LoadBuiltInRows();
  }

  // Writes the extension file into the current folder.
  void WriteExtensionFile(const std::string& bytes) {
    testsupport::WriteFile(work_ + "/sorvane.dse", bytes);
  }

 private:
  // Left on destruction, after TearDown; it also takes the test back out of work/.
  testsupport::TempDir dir_;
  const std::string work_ = dir_ / "work";
  Text oldProgramPath_;
  testsupport::ScopedEnv env_;
};

}  // namespace dos_sig_test
