// Process and environment layer for POSIX systems.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/process.h"

namespace {

std::vector<std::string> g_args;
std::string g_programPath;
ExitHook g_exitHook = nullptr;

}  // namespace

void ProcessInit(int argc, char** argv) {
  g_args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The program's path is the real path of the running executable.
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n > 0) {
    g_programPath.assign(buf, static_cast<std::size_t>(n));
  } else if (argc > 0) {
    char* real = realpath(argv[0], nullptr);
    g_programPath = real != nullptr ? real : argv[0];
    std::free(real);
  }
}

std::string ProcessProgramPath() { return g_programPath; }

const std::vector<std::string>& ProcessArguments() { return g_args; }

std::string GetEnvironment(const std::string& name) {
  const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
  return v != nullptr ? v : "";
}

// The user's profile folder is HOME; where HOME is unset or empty, the home folder of the
// user's own account entry, as the shell's "~" gives it.
std::string UserProfileDir() {
  std::string home = GetEnvironment("HOME");
  if (home.empty()) {
    // getpwuid_r with a buffer that grows until the entry fits.
    std::vector<char> buf(1024);
    passwd entry {};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == ERANGE &&
           buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
    }
    if (found != nullptr && found->pw_dir != nullptr) home = found->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

void SetExitHook(ExitHook hook) { g_exitHook = hook; }

void RunExitHook(int code) {
  if (g_exitHook != nullptr) g_exitHook(code);
}

void ProcessExit(int code) {
  RunExitHook(code);
  ConsoleRestore();
  std::fflush(stdout);
  std::fclose(stdout);
  std::_Exit(code);
}

// Programs have no extension here and names are case-sensitive: the path as it is, "." and the
// extension, unchanged in case (beside ./vexmor lies ./vexmor.qxv).
std::string ProgramCompanionFile(const std::string& programPath, const std::string& extension) {
  return programPath + "." + extension;
}

const char* PlatformWord() { return "Linux"; }

// The processor word of the build.
const char* ProcessorWord() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i386";
#else
  return "unknown";
#endif
}

// Pseudo file systems whose entries are not programs and can block a reader.
std::vector<std::string> SystemExcludeDirs() { return {"/proc", "/sys", "/dev"}; }

// The installed data folder beside the program's folder, then the usual shared-data folders.
std::vector<std::string> SystemDataDirs() {
  std::string dir = g_programPath;
  const std::size_t sep = dir.find_last_of('/');
  dir = sep == std::string::npos ? std::string(".") : dir.substr(0, sep);
  return {dir + "/../share/vexmor", "/usr/local/share/vexmor", "/usr/share/vexmor"};
}

// Options begin with "-" only: an argument that begins with "/" is an absolute path.
bool IsOptionPrefix(char c) { return c == '-'; }

namespace {

// The signals that end the run as an interrupt.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kInterruptSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

void HoldInterrupts() {
  const sigset_t set = InterruptSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseInterrupts() {
  const sigset_t set = InterruptSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool InterruptPending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int sig : kInterruptSignals) {
    if (sigismember(&pending, sig) == 1) return true;
  }
  return false;
}
