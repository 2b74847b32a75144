// Shared test fixtures: a temporary folder that the test works in, small file helpers, scan
// blocks written from hexadecimal text, environment variables set for one test, the console's
// or a dying child's output, and a runner for the built program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/scan_buffer.h"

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
// Makes the folder `base` and levels below it until its full name is `length` characters
// long (at least its own); gives that name. Any length: the levels are made one by one.
std::string FolderOfLength(const std::string& base, std::size_t length);
// Writes `text` into the file `name`, made or emptied; false when it cannot. Safe in a forked
// child, as it neither throws nor ends the test.
bool WriteWhole(const std::string& name, const std::string& text);
// In a forked child: takes a mount namespace of its own (through a user namespace where the
// process may not make one itself), whose mounts are its own; false when it cannot.
bool EnterOwnMountNamespace();
// Opens the folder `path` level by level, so that a path longer than the system takes in one
// piece opens too; -1 when it cannot. "/proc/self/fd/" and the descriptor then name it shortly.
int OpenFolderByLevels(const std::string& path);
// How many times `what` occurs in `text`, overlapping occurrences too.
std::size_t CountOf(const std::string& text, const std::string& what);
// Splits a text into lines at "\n", dropping a "\r" before it.
std::vector<std::string> Lines(const std::string& text);

// The bytes of hexadecimal pairs, with or without white space between the pairs ("E9 34 12"
// or "E93412"). A last digit without its partner is ignored; any other character throws
// std::invalid_argument.
std::vector<std::uint8_t> HexBytes(std::string_view hex);

// 100 bytes of text that hold a built-in boot virus signature, so that the program reports a
// file of them as "Boot.Brain".
std::string BrainSample();

// A scan block as a file scan leaves it: the fill byte wherever nothing was read, here with the
// bytes of `hex` from `offset` on.
ScanBuffer ScanBlock(std::int64_t offset = 0, std::string_view hex = {});

// Writes `bytes` into `buf` from `offset` on; what falls outside the block is dropped.
void PutBytes(ScanBuffer& buf, std::int64_t offset, const std::vector<std::uint8_t>& bytes);
// The same for the bytes of hexadecimal pairs, read as HexBytes reads them.
void PutHex(ScanBuffer& buf, std::int64_t offset, std::string_view hex);

// Sets or removes environment variables for the life of the object. On destruction every
// variable it changed takes back the value it had before, or is removed when it had none.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

 private:
  void Save(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// What the console writes while `body` runs (the output is captured, not shown).
std::string ConsoleOutputOf(const std::function<void()>& body);

// Runs `body` in a death-test child whose standard input is empty and whose standard output
// goes to a file of its own in the temporary folder; expects the child to end with `exitCode`
// and gives what it wrote. A console capture of the parent is switched off in the child first.
// The child must be a fork of this process (the default death-test style), as the file is
// named before the child starts. A failure names the caller's file and line: the defaults take
// them at the call.
std::string OutputOfExit(const std::function<void()>& body, int exitCode,
                         const char* file = __builtin_FILE(), int line = __builtin_LINE());

struct RunResult {
  int exitCode = -1;
  std::string out;
};

// Runs the built program with `args` in folder `cwd`, standard input empty, with the
// environment cleared but for `env` (PATH and HOME included only when given there).
RunResult RunProgram(const std::vector<std::string>& args, const std::string& cwd,
                     const std::map<std::string, std::string>& env = {});

// In a forked child: enters `cwd`, takes empty standard input and `outFd` as standard output
// and error, and becomes the built program with `args` and only the variables of `env`.
[[noreturn]] void ExecProgram(const std::vector<std::string>& args, const std::string& cwd,
                              const std::map<std::string, std::string>& env, int outFd);

// The same for another copy of the program.
RunResult RunBinary(const std::string& binary, const std::vector<std::string>& args,
                    const std::string& cwd, const std::map<std::string, std::string>& env = {});

// The result column of the report line of `file` in a run's output: what follows the name and
// its padding; "<no report line>" when no line begins with the name.
std::string ResultOf(const std::string& out, const std::string& file);

// Starts the built program as RunProgram does, with `outFd` as its standard output and error,
// and returns at once with the child's process id.
int SpawnProgram(const std::vector<std::string>& args, const std::string& cwd,
                 const std::map<std::string, std::string>& env, int outFd);

// Runs the built program as RunProgram does, but with a new pseudo-terminal of `columns` columns
// as its standard input, output and error; gives what the terminal got (where line ends, as a
// terminal sends them, are CR LF) once the program has ended.
RunResult RunOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                        const std::map<std::string, std::string>& env, int columns = 100);

// The environment of an end-to-end run in `dir`: HOME inside the folder, PATH of the system's
// own folders only.
std::map<std::string, std::string> ProgramEnv(const TempDir& dir);

// Path of the built program.
std::string ProgramBinary();

}  // namespace testsupport
