#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/console.h"

namespace testsupport {

namespace {

// Makes an empty file of a unique name in the system's temporary folder; gives its path.
std::string MakeTempFile(const std::string& prefix) {
  std::string name = std::filesystem::temp_directory_path().string() + "/" + prefix + "-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return name;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::invalid_argument(std::string("not a hexadecimal digit: ") + c);
}

// The suite runs in an environment of its own: options a caller keeps in the program's
// variable (VEXMOR=-warn), the terminal's name, NO_COLOR, HOME or PATH would otherwise change
// what the code under test does in this process. Every variable is removed before the first
// test (after the test framework has read its own); TMPDIR stays, as it says only where the
// temporary folders go. A test that needs a variable sets it with ScopedEnv, and a started
// program gets only the variables it is given.
class OwnEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    const std::string tmpDir = tmp != nullptr ? tmp : "";
    clearenv();
    if (!tmpDir.empty()) setenv("TMPDIR", tmpDir.c_str(), 1);
  }
};

[[maybe_unused]] ::testing::Environment* const g_ownEnvironment =
    ::testing::AddGlobalTestEnvironment(new OwnEnvironment);

}  // namespace

TempDir::TempDir() {
  std::string templ = std::filesystem::temp_directory_path().string() + "/vexmor-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // The real path, so that the program's absolute paths compare equal to ours.
  path_ = std::filesystem::canonical(templ).string();
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

namespace {

// Removes everything inside the open folder `fd`, by names relative to it, so that levels below
// a path longer than the system takes in one piece go too.
void EmptyFolderAt(int fd) {
  std::vector<std::string> names;
  if (DIR* d = fdopendir(dup(fd))) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      fchmodat(fd, name.c_str(), 0755, 0);
      const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        EmptyFolderAt(sub);
        close(sub);
      }
      unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(fd, name.c_str(), 0);
    }
  }
}

}  // namespace

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  // Folders made read-only by a test are opened up again before removal.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
  if (!ec) return;
  // What the whole names could not reach is removed level by level.
  const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  EmptyFolderAt(fd);
  close(fd);
  rmdir(path_.c_str());
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + name);
}

void WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  WriteFile(name, std::string(bytes.begin(), bytes.end()));
}

std::string ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool FileExists(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

std::string FolderOfLength(const std::string& base, std::size_t length) {
  MakeDirs(base);
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = base;
  while (fd >= 0 && path.size() < length) {
    const std::size_t room = length - path.size() - 1;
    const std::string level(std::min<std::size_t>(room == 0 ? 1 : room, 60), 'd');
    path += '/' + level;
    mkdirat(fd, level.c_str(), 0755);
    const int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  if (fd < 0) throw std::runtime_error("cannot make " + path);
  close(fd);
  return path;
}

bool WriteWhole(const std::string& name, const std::string& text) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool ok =
      fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) close(fd);
  return ok;
}

bool EnterOwnMountNamespace() {
  if (unshare(CLONE_NEWNS) != 0) {
    // Without the right to a mount namespace, a user namespace gives it.
    const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteWhole("/proc/self/setgroups", "deny");
    if (!WriteWhole("/proc/self/uid_map", "0 " + uid + " 1") ||
        !WriteWhole("/proc/self/gid_map", "0 " + gid + " 1")) {
      return false;
    }
  }
  return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

int OpenFolderByLevels(const std::string& path) {
  int fd = open(path.empty() || path[0] != '/' ? "." : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t i = 0; fd >= 0 && i < path.size();) {
    std::size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    const std::string level = path.substr(i, end - i);
    i = end + 1;
    if (level.empty()) continue;
    const int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::uint8_t> HexBytes(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (const char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    const int digit = HexDigit(c);
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

std::string BrainSample() {
  std::string v(100, 'x');
  const auto p = HexBytes("0081C30002E2F4A113042D0700");
  std::copy(p.begin(), p.end(), v.begin() + 30);
  return v;
}

ScanBuffer ScanBlock(std::int64_t offset, std::string_view hex) {
  ScanBuffer buf;
  FillScanBuffer(buf);
  PutHex(buf, offset, hex);
  return buf;
}

void PutBytes(ScanBuffer& buf, std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
  for (const std::uint8_t b : bytes) SetByteAt(buf, offset++, b);
}

void PutHex(ScanBuffer& buf, std::int64_t offset, std::string_view hex) {
  PutBytes(buf, offset, HexBytes(hex));
}

ScopedEnv::~ScopedEnv() {
  // Backwards, so that a variable set twice ends with its first saved value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnv::Save(const std::string& name) {
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
}

void ScopedEnv::Set(const std::string& name, const std::string& value) {
  Save(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::Unset(const std::string& name) {
  Save(name);
  unsetenv(name.c_str());
}

std::string ConsoleOutputOf(const std::function<void()>& body) {
  std::string out;
  struct Release {
    ~Release() { ConsoleCaptureTo(nullptr); }
  } release;
  ConsoleCaptureTo(&out);
  body();
  return out;
}

std::string OutputOfExit(const std::function<void()>& body, int exitCode, const char* file,
                         int line) {
  const ::testing::ScopedTrace trace(file, line, "OutputOfExit");
  // Beside, not inside, the folder the test works in, which the body may search or walk.
  const std::string out = MakeTempFile("vexmor-test-exit-output");
  // Output still buffered here would otherwise be written once more by the child.
  std::fflush(stdout);
  EXPECT_EXIT(
      {
        ConsoleCaptureTo(nullptr);
        if (std::freopen("/dev/null", "r", stdin) == nullptr) std::_Exit(101);
        if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::_Exit(102);
        body();
      },
      ::testing::ExitedWithCode(exitCode), "");
  std::string text = ReadFile(out);
  std::remove(out.c_str());
  return text;
}

std::map<std::string, std::string> ProgramEnv(const TempDir& dir) {
  return {{"HOME", dir / "home"}, {"PATH", "/usr/bin:/bin"}};
}

std::string ProgramBinary() { return VEXMOR_BINARY; }

RunResult RunProgram(const std::vector<std::string>& args, const std::string& cwd,
                     const std::map<std::string, std::string>& env) {
  return RunBinary(ProgramBinary(), args, cwd, env);
}

namespace {

// In a forked child: enters `cwd`, takes empty standard input and `outFd` as standard output
// and error (or keeps its own three streams when `outFd` is -1), and runs `binary` with `args`
// and only the variables of `env`.
[[noreturn]] void ExecInChild(const std::string& binary, const std::vector<std::string>& args,
                              const std::string& cwd, const std::map<std::string, std::string>& env,
                              int outFd) {
  if (chdir(cwd.c_str()) != 0) {
    // A folder of a longer path than the system takes in one piece is entered level by level.
    const int folder = OpenFolderByLevels(cwd);
    if (folder < 0 || fchdir(folder) != 0) _exit(250);
    close(folder);
  }
  if (outFd != -1) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(outFd, 1);
    dup2(outFd, 2);
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = binary;
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  execve(program.c_str(), argv.data(), envp.data());
  _exit(251);
}

}  // namespace

void ExecProgram(const std::vector<std::string>& args, const std::string& cwd,
                 const std::map<std::string, std::string>& env, int outFd) {
  ExecInChild(ProgramBinary(), args, cwd, env, outFd);
}

RunResult RunBinary(const std::string& binary, const std::vector<std::string>& args,
                    const std::string& cwd, const std::map<std::string, std::string>& env) {
  // The output goes beside, not into, the folder the program may walk.
  const std::string outName = MakeTempFile("vexmor-test-output");
  const pid_t pid = fork();
  if (pid == 0) {
    ExecInChild(binary, args, cwd, env, open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(outName);
  std::remove(outName.c_str());
  return r;
}

std::string ResultOf(const std::string& out, const std::string& file) {
  for (const std::string& line : Lines(out)) {
    if (line.rfind(file, 0) == 0) {
      const std::size_t at = line.find_first_not_of(' ', file.size());
      return at == std::string::npos ? "" : line.substr(at);
    }
  }
  return "<no report line>";
}

int SpawnProgram(const std::vector<std::string>& args, const std::string& cwd,
                 const std::map<std::string, std::string>& env, int outFd) {
  const pid_t pid = fork();
  if (pid == 0) ExecInChild(ProgramBinary(), args, cwd, env, outFd);
  return pid;
}

RunResult RunOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                        const std::map<std::string, std::string>& env, int columns) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = 40;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) ExecInChild(ProgramBinary(), args, cwd, env, -1);
  // Read until the terminal's last user has gone (the read then fails with EIO).
  RunResult r;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace testsupport
