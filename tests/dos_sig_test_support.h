// Shared by the DOS signature tests: puts the process-wide table back into its start-up state,
// runs a test inside a temporary folder, and captures what a process-ending call writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/console_utils.h"
#include "core/constant.h"
#include "sigdb/dos_signature_rows.h"
#include "sigdb/dos_signatures.h"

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

// Writes the bytes of `hex` (pairs of hexadecimal digits) into `buf` from `offset` on.
inline void PutHex(ScanBuffer& buf, std::int64_t offset, std::string_view hex) {
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
    SetByteAt(buf, offset + static_cast<std::int64_t>(k / 2),
              static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16)));
  }
}

// Row `row`'s pattern bytes as upper-case hexadecimal pairs.
inline std::string StoredPattern(int row) {
  std::string hex;
  for (int m = 0; m < SigLen[row]; ++m) hex += HexStr(SigBytes[row][m], 2).str();
  return hex;
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Each test runs in a fresh folder work/ inside a temporary folder, with ProgramPath pointing
// into that temporary folder, so the data-file search meets only files the test wrote. The
// table starts with the built-in rows.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir_ = std::filesystem::current_path();
    oldProgramPath_ = ProgramPath;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    root_ = std::filesystem::temp_directory_path() / ("vexmor-sigdb-" + name);
    std::filesystem::remove_all(root_);
    work_ = root_ / "work";
    std::filesystem::create_directories(work_);
    std::filesystem::current_path(work_);
    ProgramPath = Text((root_ / "vexmor").string());
    LoadBuiltInRows();
  }

  void TearDown() override {
    std::filesystem::current_path(oldDir_);
    ProgramPath = oldProgramPath_;
    std::filesystem::remove_all(root_);
    LoadBuiltInRows();
  }

  // Writes the extension file into the current folder.
  void WriteExtensionFile(const std::string& bytes) {
    WriteWholeFile(work_ / "sorvane.dse", bytes);
  }

  // Where a death test's child writes its standard output.
  std::filesystem::path OutputFile() const { return work_ / "stdout.txt"; }
  std::string Output() const { return ReadWholeFile(OutputFile()); }

  std::filesystem::path work_;

 private:
  std::filesystem::path oldDir_;
  std::filesystem::path root_;
  Text oldProgramPath_;
};

// Sends standard output to `path`; used inside a death test's statement, so that the lines the
// process writes before it ends can be compared whole.
inline void StdoutToFile(const std::filesystem::path& path) {
  std::fflush(stdout);
  if (std::freopen(path.string().c_str(), "w", stdout) == nullptr) std::abort();
}

}  // namespace dos_sig_test
