// Signature-name files for tests: written with the build's own packer code into a test's
// folder, with chosen records and, when asked, damaged. The fixture SigFileTest runs each test
// in a fresh temporary folder as the current directory (where the data-file search looks
// first), with the program's path inside that folder and the search lists of the environment
// emptied, so that no file of the machine is found.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/console_utils.h"
#include "platform/console.h"
#include "sigdb/signame_file.h"
#include "sigdb/signame_pack.h"
#include "test_support.h"

namespace sigtest {

// The record that every file needs to pass the start-up self-test.
inline SigNameRecord SelfTestRecord() {
  return {std::string(SignatureSelfTestKey), std::string(SignatureDBVersion)};
}

// A batch file whose quoted FIND text gives the irc key kFindBatchKey: scanning it looks that
// key up in the irc file.
inline constexpr const char* kFindBatch = "@echo off\necho off | find \"xyz\"\n";
inline constexpr const char* kFindBatchKey = "HOOF10A4OOFF7778f\"044E";

// Ways to damage a file.
struct SigFileDamage {
  // Replaces line 2, the version line.
  std::optional<std::string> versionLine;
  // Record (0-based) whose name line gets the non-hexadecimal character 'G' in pair `badPair`
  // (1 = the scramble byte K, 2 = the first name byte, ...), at its character `badPairChar`
  // (0 or 1). -1: none.
  int badPairRecord = -1;
  int badPair = 2;
  int badPairChar = 0;
};

inline SigFileDamage WrongVersion(std::string line) {
  SigFileDamage damage;
  damage.versionLine = std::move(line);
  return damage;
}

inline SigFileDamage BadPair(int record, int pair = 2, int pairChar = 0) {
  SigFileDamage damage;
  damage.badPairRecord = record;
  damage.badPair = pair;
  damage.badPairChar = pairChar;
  return damage;
}

// Line index of the name line of record `record` (0-based): header, version, then key and name.
inline std::size_t NameLineIndex(int record) { return 3 + 2 * static_cast<std::size_t>(record); }

// The lines of a file of `records`, damaged as asked.
inline std::vector<std::string> SigFileLines(const std::vector<SigNameRecord>& records,
                                             const SigFileDamage& damage = {}) {
  std::vector<std::string> lines = SignatureNameFileLines(records);
  if (damage.versionLine) lines[1] = *damage.versionLine;
  if (damage.badPairRecord >= 0) {
    std::string& line = lines.at(NameLineIndex(damage.badPairRecord));
    const std::size_t at = 2 * static_cast<std::size_t>(damage.badPair - 1) + damage.badPairChar;
    if (at >= line.size()) throw std::invalid_argument("the record has no such pair");
    line[at] = 'G';
  }
  return lines;
}

// Writes `lines` as `path`, each ended by CR LF.
inline void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string error;
  if (!WriteSignatureNameFile(path, lines, error)) throw std::runtime_error(error);
}

// Writes a signature-name file `fileName` of `records` into `dir`; gives its full path.
inline std::string WriteSigFile(const std::string& dir, const std::string& fileName,
                                const std::vector<SigNameRecord>& records,
                                const SigFileDamage& damage = {}) {
  const std::string path = (std::filesystem::path(dir) / fileName).string();
  WriteLines(path, SigFileLines(records, damage));
  return path;
}

// Writes the three files that start-up needs, each holding only the self-test record.
inline void WriteShippedSigFiles(const std::string& dir) {
  for (const char* kind : {"qxv", "irc", "wsm"}) {
    WriteSigFile(dir, std::string("sorvane.") + kind, {SelfTestRecord()});
  }
}

class SigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldProgramPath_ = ProgramPath;
    ProgramPath = Text(PathOf("vexmor"));
    for (const char* name : {"PATH", "windir", "NWDOSCFG"}) env_.Set(name, "");
    ForgetSigFileLocations();
    ConsoleCaptureTo(&console_);
  }

  void TearDown() override {
    ConsoleCaptureTo(nullptr);
    ProgramPath = oldProgramPath_;
  }

  std::string Dir() const { return dir_.path(); }
  std::string PathOf(const std::string& name) const { return dir_ / name; }

  // What the tests wrote to the console (outside child processes).
  std::string console_;

 private:
  // The search lists of the data-file search, emptied for the test.
  testsupport::ScopedEnv env_;
  testsupport::TempDir dir_;
  Text oldProgramPath_;
};

}  // namespace sigtest
