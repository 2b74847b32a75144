// Shared test fixtures: a temporary folder that the test works in, small file helpers and a
// runner for the built program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Makes a fresh temporary folder, enters it, and on destruction returns to the previous
// folder and removes the temporary one with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

void WriteFile(const std::string& name, const std::string& bytes);
void WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes);
std::string ReadFile(const std::string& name);
bool FileExists(const std::string& name);
void MakeDirs(const std::string& path);
// Splits a text into lines at "\n", dropping a "\r" before it.
std::vector<std::string> Lines(const std::string& text);

struct RunResult {
  int exitCode = -1;
  std::string out;
};

// Runs the built program with `args` in folder `cwd`, standard input empty, with the
// environment cleared but for `env` (PATH and HOME included only when given there).
RunResult RunProgram(const std::vector<std::string>& args, const std::string& cwd,
                     const std::map<std::string, std::string>& env = {});

// The same for another copy of the program.
RunResult RunBinary(const std::string& binary, const std::vector<std::string>& args,
                    const std::string& cwd, const std::map<std::string, std::string>& env = {});

// Path of the built program.
std::string ProgramBinary();

}  // namespace testsupport
