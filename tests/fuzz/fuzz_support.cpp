/*
 * Gives every fuzz target its start-up and a way to end one input without ending the process.
 * Setup makes argument paths absolute, enters a fresh temporary working folder that is removed at
 * exit, reads standard input from /dev/null, captures console output into a shared string and
 * installs an exit hook that throws ExitTaken. The hook and ExitWatch share the recorded exit
 * code, and each ExitWatch resets it and clears the captured console. Finding prints its message
 * and that input's console output to stderr before aborting. Working files use bare names, so they
 * land in the folder Setup entered.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/console.h"
#include "platform/process.h"

namespace fuzzsupport {

namespace {

std::string g_console;
std::string g_workDir;
// -1 means no exit since the last ExitWatch was made; Taken tests for a code of 0 or more.
int g_exitCode = -1;

[[noreturn]] void ThrowingExit(int code) {
  // Recorded before the throw, so ExitWatch still sees the code when a caller catches the
  // exception.
  g_exitCode = code;
  throw ExitTaken{code};
}

void RemoveWorkDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing while the process exits.
  if (!g_workDir.empty()) std::filesystem::remove_all(g_workDir, ec);
}

void CopyDataFiles() {
  namespace fs = std::filesystem;
  for (const char* name : {"sorvane.qxv", "sorvane.irc", "sorvane.wsm", "sorvane.dse"}) {
    const fs::path from = fs::path(VEXMOR_DATA_FILE_DIR) / name;
    std::error_code ec;
    // Copied under the bare name into the current folder, which Setup has already entered.
    fs::copy_file(from, name, fs::copy_options::overwrite_existing, ec);
    if (ec) Finding("cannot copy the data file " + from.string() + ": " + ec.message());
  }
}

// libFuzzer flags whose value is a path.
constexpr std::string_view kPathFlags[] = {
    "-artifact_prefix=",    "-exact_artifact_path=",          "-dict=",           "-features_dir=",
    "-merge_control_file=", "-minimize_crash_internal_step=", "-data_flow_trace="};

std::string Absolute(std::string_view path) {
  if (path.empty()) return std::string();
  return std::filesystem::absolute(std::filesystem::path(path)).string();
}

std::string AbsoluteArgument(std::string_view arg) {
  // An argument without a leading '-' is an input path, so "corpus" becomes the working directory
  // at start-up joined with "corpus".
  if (!arg.starts_with('-')) return Absolute(arg);
  for (std::string_view flag : kPathFlags) {
    if (arg.starts_with(flag)) {
      std::string value = Absolute(arg.substr(flag.size()));
      // A prefix that names a folder keeps its closing separator.
      if (arg.ends_with('/') && !value.ends_with('/')) value += '/';
      return std::string(flag) + value;
    }
  }
  return std::string(arg);
}

void MakePathsAbsolute(int* argc, char*** argv) {
  // Static so that the strings and pointers outlive the call, because argv is left pointing at
  // them.
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  args.assign(*argv, *argv + *argc);
  // Starts at 1, so the program name stays as given.
  for (std::size_t i = 1; i < args.size(); ++i) args[i] = AbsoluteArgument(args[i]);
  pointers.clear();
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  *argv = pointers.data();
}

}  // namespace

void Setup(int* argc, char*** argv, bool withDataFiles) {
  MakePathsAbsolute(argc, argv);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vexmor-fuzz-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the folder's real name.
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    Finding("cannot make a working folder under " + pattern);
  }
  g_workDir = pattern;
  std::atexit(RemoveWorkDir);
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    close(null);
  }
  ConsoleCaptureTo(&g_console);
  SetExitHook(ThrowingExit);
  if (withDataFiles) CopyDataFiles();
}

void WriteWorkFile(const std::string& name, const std::uint8_t* bytes, std::size_t size) {
  WriteWorkFile(name, std::string_view(reinterpret_cast<const char*>(bytes), size));
}

void WriteWorkFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) Finding("cannot write the working file " + name);
}

void RemoveWorkFile(const std::string& name) { std::remove(name.c_str()); }

ExitWatch::ExitWatch() {
  g_exitCode = -1;
  g_console.clear();
}

bool ExitWatch::Taken() const { return g_exitCode >= 0; }

int ExitWatch::Code() const { return g_exitCode; }

void Finding(const std::string& what) {
  std::fprintf(stderr, "\n==FINDING== %s\n", what.c_str());
  if (!g_console.empty()) {
    std::fprintf(stderr, "-- console output of the input --\n%s\n", g_console.c_str());
  }
  std::fflush(stderr);
  std::abort();
}

void ExpectExitIn(int code, std::initializer_list<int> allowed, std::string_view target) {
  for (int a : allowed) {
    if (code == a) return;
  }
  Finding(std::string(target) + ": unexpected exit code " + std::to_string(code));
}

}  // namespace fuzzsupport
