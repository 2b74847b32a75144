// End-to-end tests of the scanner at its edges: names that hold control characters, a run
// interrupted in the middle of its findings, and the terminal as a run leaves it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/signame_fixture.h"
#include "test_support.h"

namespace {

using testsupport::CountOf;
using testsupport::EnterOwnMountNamespace;
using testsupport::BrainSample;
using testsupport::Lines;
using testsupport::MakeDirs;
using testsupport::ProgramEnv;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteFile;
using testsupport::WriteWhole;

// Names that could drive a terminal or split a log record, each in a folder of its own so that
// its report line shows its end: every control character is shown and logged as an escape, in
// a record of its own line; letters stay as they are.
TEST(ProgramEdges, ControlCharactersOfANameAreShownAndLoggedEscaped) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"a\x1b]0;owned\x07z\nfake;Boot.Brain\x1b[2J.img",
       "a\\x1B]0;owned\\x07z\\x0Afake;Boot.Brain\\x1B[2J.img"},
      {"csi\xc2\x9b" "2J.img", "csi\\xC2\\x9B2J.img"},
      {"lone\x9b" "2J.img", "lone\\x9B2J.img"},
      {"caf\xc3\xa9\xe2\x82\xac.img", "caf\xc3\xa9\xe2\x82\xac.img"},
  };
  TempDir dir;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    MakeDirs(dir / ("t/" + std::to_string(i)));
    WriteFile(dir / ("t/" + std::to_string(i) + "/" + cases[i].name), BrainSample());
  }
  const auto r = RunProgram({"t", "-log"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string log = ReadFile(dir / "vexmor.log");
  for (const std::string& text : {r.out, log}) {
    for (const char c : {'\x1b', '\x07'}) EXPECT_EQ(text.find(c), std::string::npos) << text;
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x9b'), std::string::npos) << text;
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& shown = cases[i].shown;
    EXPECT_NE(r.out.find(shown.substr(shown.size() > 30 ? shown.size() - 30 : 0)),
              std::string::npos)
        << shown << "\n" << r.out;
    EXPECT_NE(log.find("\r\n" + dir / ("t/" + std::to_string(i) + "/") + shown + ";Boot.Brain\r\n"),
              std::string::npos)
        << shown << "\n" << log;
  }
  // One record a name, each on one line.
  EXPECT_EQ(CountOf(log, ";Boot.Brain\r\n"), std::size(cases)) << log;
}

// Reads what the pipe gives until `enough` says it is enough or the pipe ends.
template <typename Enough>
void ReadPipe(int fd, std::string& out, Enough enough) {
  char buf[4096];
  while (!enough(out)) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

TEST(ProgramEdges, AnInterruptLosesNoReportLineAndNoLogRecord) {
  TempDir dir;
  MakeDirs(dir / "t");
  // More report lines than a pipe holds, so that the program is still at work when the test
  // interrupts it after its first report line.
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i)
    WriteFile(dir / ("t/f" + std::to_string(i) + ".img"), BrainSample());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int pid = testsupport::SpawnProgram({"t", "-log", "-move=" + dir / "q"}, dir.path(),
                                            ProgramEnv(dir), fds[1]);
  close(fds[1]);
  std::string out;
  ReadPipe(fds[0], out, [](const std::string& o) { return o.find("Boot.Brain\n") != o.npos; });
  kill(pid, SIGTERM);
  ReadPipe(fds[0], out, [](const std::string&) { return false; });
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the interrupt: " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);

  const std::string log = ReadFile(dir / "vexmor.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n") << "the log ends with a whole line";
  const std::size_t reported = CountOf(out, "Boot.Brain\n");
  const std::size_t records = CountOf(log, ";Boot.Brain\r\n");
  std::size_t moved = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "q")) {
    moved += e.is_regular_file() ? 1 : 0;
  }
  std::size_t left = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "t")) {
    left += e.is_regular_file() ? 1 : 0;
  }
  EXPECT_GT(reported, 0u);
  EXPECT_LT(reported, static_cast<std::size_t>(kFiles));
  EXPECT_EQ(records, reported);
  EXPECT_EQ(moved, reported);
  EXPECT_EQ(left + moved, static_cast<std::size_t>(kFiles));
}

TEST(ProgramEdges, ARunOnATerminalEndsWithTheTerminalsOwnAttributes) {
  TempDir dir;
  MakeDirs(dir / "t");
  WriteFile(dir / "t/brain.img", BrainSample());
  int master = -1;
  winsize ws{};
  ws.ws_col = 100;
  ws.ws_row = 40;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(250);
    const std::string home = "HOME=" + dir / "home";
    char* envp[] = {const_cast<char*>(home.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"),
                    nullptr};
    const std::string program = testsupport::ProgramBinary();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("t"), nullptr};
    execve(program.c_str(), argv, envp);
    _exit(251);
  }
  std::string out;
  ReadPipe(master, out, [](const std::string&) { return false; });  // ends with EIO at exit
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  ASSERT_NE(out.find("Boot.Brain"), std::string::npos) << out;
  // The last escape sequence of the run gives the terminal its own attributes back; no colour is
  // set after it.
  const std::size_t last = out.rfind("\x1b[");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(out.substr(last, 4), "\x1b[0m") << out.substr(last);
}

// Exit codes of the child below when it cannot make the folder it needs.
constexpr int kNoMountNamespace = 70;
constexpr int kNameStillAsked = 71;
constexpr int kNotSuperuser = 72;

// In a forked child, in a mount namespace of its own: a tmpfs on `mountPoint`, holding `files`
// (each a sample) and the empty `folders`, becomes the current folder and is then detached, so
// that its name can no longer be asked.
void EnterADetachedFolder(const std::string& mountPoint, const std::vector<std::string>& folders,
                          const std::vector<std::string>& files) {
  if (!EnterOwnMountNamespace() ||
      mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m") != 0 ||
      chdir(mountPoint.c_str()) != 0) {
    _exit(kNoMountNamespace);
  }
  for (const std::string& folder : folders) mkdir(folder.c_str(), 0755);
  for (const std::string& file : files) {
    if (!WriteWhole(file, BrainSample())) _exit(kNoMountNamespace);
  }
  if (umount2(mountPoint.c_str(), MNT_DETACH) != 0) _exit(kNoMountNamespace);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) _exit(kNameStillAsked);
}

// In a forked child: from here on, for it and what it starts, the system refuses a namespace of
// its own (unshare) and a new thread (clone3, and clone with CLONE_THREAD), as a container's
// profile or a process limit may; a new process (fork) is still allowed. False when the filter
// cannot be set.
bool RefuseNamespacesAndThreads() {
  // The low half of clone's first argument, its flags.
  constexpr unsigned kFlagsAt =
      offsetof(struct seccomp_data, args) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 5, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsAt),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// In a forked child: ends it unless it runs as the superuser, who may hide /proc below and take
// another user's id.
void NeedSuperuser() {
  if (geteuid() != 0) _exit(kNotSuperuser);
}

// In a forked child, in a mount namespace of its own: /proc is hidden below an empty tmpfs, as in
// a chroot or a small container that mounts none.
void HideProc() {
  if (mount("tmpfs", "/proc", "tmpfs", 0, "size=64k") != 0) _exit(kNoMountNamespace);
}

// In a forked child run by the superuser: takes the ids of the user nobody, whom the modes of
// the folders stop; false when it cannot.
bool TakeNobodysIds() {
  constexpr gid_t kNobody = 65534;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// In a forked child run by the superuser: from here on it is the user nobody; the test's folder
// `root` may be passed through.
void BecomeNobody(const std::string& root) {
  if (chmod(root.c_str(), 0755) != 0 || !TakeNobodysIds()) _exit(kNotSuperuser);
}

// The program scans "." of a detached folder holding a.com and proc/b.com.
[[noreturn]] void ScanADetachedFolder(const std::string& mountPoint,
                                      const std::map<std::string, std::string>& env, int outFd) {
  EnterADetachedFolder(mountPoint, {"proc"}, {"a.com", "proc/b.com"});
  testsupport::ExecProgram({"."}, ".", env, outFd);
}

// What a forked child wrote to the file `out` of `dir` and how it ended; `skip` says why it could
// not make its mount namespace or detached folder (empty when it could).
struct ChildRun {
  int exitCode = -1;
  std::string out;
  std::string skip;
};

// Runs `body` in a forked child with the file `out` of `dir` open for its output.
ChildRun RunInChild(const TempDir& dir, const std::function<void(int out)>& body) {
  const std::string outName = dir / "out";
  const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    body(out);
    _exit(97);
  }
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  ChildRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (run.exitCode == kNoMountNamespace) {
    run.skip = "no mount namespace with a tmpfs or a bind mount can be made here";
  } else if (run.exitCode == kNameStillAsked) {
    run.skip = "the system still names a detached folder";
  } else if (run.exitCode == kNotSuperuser) {
    run.skip = "only the superuser can hide /proc and then take another user's id";
  }
  run.out = ReadFile(outName);
  return run;
}

// A folder whose name cannot be asked is named as its path argument was given: it is not framed
// as the root, its files are not shown as the root's, and its sub-folder "proc" is not taken
// for the system's /proc and skipped.
TEST(ProgramEdges, AFolderWhoseNameCannotBeAskedIsNamedAsGiven) {
  TempDir dir;
  MakeDirs(dir / "mnt");
  MakeDirs(dir / "home");
  const ChildRun run =
      RunInChild(dir, [&](int out) { ScanADetachedFolder(dir / "mnt", ProgramEnv(dir), out); });
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  EXPECT_EQ(run.exitCode, 0);
  const std::string& text = run.out;
  const auto lines = Lines(text);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "----=[ . ]=" + std::string(67, '-')),
            lines.end())
      << text;
  EXPECT_EQ(testsupport::ResultOf(text, "./a.com"), "Boot.Brain") << text;
  EXPECT_EQ(testsupport::ResultOf(text, "./proc/b.com"), "Boot.Brain") << text;
  EXPECT_EQ(text.find("/a.com"), text.find("./a.com") + 1) << text;
  EXPECT_EQ(text.find("Hint"), std::string::npos) << text;
  EXPECT_NE(text.find("  2 files checked.   1 MB scanned.   1 directories.   2 suspicious,"),
            std::string::npos)
      << text;
}

// In a forked child: runs the program with `args` in `cwd` with `outFd` as its output, then
// writes a line for each file of the folder `quarantine` (taken from `cwd`) to `outFd`, in name
// order: "#Q name sample" when it holds the sample, else "#Q name other". Exits with the
// program's exit code.
[[noreturn]] void RunAndListQuarantine(const std::vector<std::string>& args,
                                       const std::string& cwd,
                                       const std::map<std::string, std::string>& env, int outFd,
                                       const std::string& quarantine) {
  const pid_t pid = fork();
  if (pid == 0) testsupport::ExecProgram(args, cwd, env, outFd);
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<std::string> listing;
  if (chdir(cwd.c_str()) == 0) {
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(quarantine, error)) {
      const std::string name = e.path().filename().string();
      listing.push_back("#Q " + name + (ReadFile(e.path().string()) == BrainSample() ? " sample"
                                                                                       : " other"));
    }
  }
  std::sort(listing.begin(), listing.end());
  std::string text = "\n";
  for (const std::string& line : listing) text += line + "\n";
  if (write(outFd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(98);
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
}

// True when `text` holds a report line of the file shown with `name` at its end, judged
// Boot.Brain.
bool ReportsBrain(const std::string& text, const std::string& name) {
  for (const std::string& line : Lines(text)) {
    const std::size_t at = line.find(name + " ");
    if (at != std::string::npos && line.find_first_not_of(' ', at + name.size()) ==
                                       line.size() - std::string("Boot.Brain").size() &&
        line.ends_with("Boot.Brain")) {
      return true;
    }
  }
  return false;
}

// The quarantine folder is held from the start and named by itself: it is never walked, whatever
// name the walk reaches it by, so that a sample put there by an earlier run is neither judged
// again nor removed by -del, and the run's own copy lands beside it; no other folder is left
// out in its place, and its name is the folder's own, whatever path led to it.
TEST(ProgramEdges, TheQuarantineFolderIsNamedByItselfAndNeverWalked) {
  TempDir dir;
  const std::string root = dir.path();
  // A quarantine folder whose full name is longer than the system's limit for one path, reached
  // over two links and ".." levels: start/L1 leads to A (about 2,000 characters), A/L2 to a
  // folder about 2,300 characters below A, so that L1/L2/../../q is a folder below A and not
  // start/q.
  const std::string a = testsupport::FolderOfLength(root + "/A", 2000);
  const std::string chain = testsupport::FolderOfLength(a + "/P", a.size() + 2300);
  const std::string chainParent = chain.substr(0, chain.rfind('/'));
  const std::string linkedQuarantine = chainParent.substr(0, chainParent.rfind('/')) + "/q";
  ASSERT_GT(linkedQuarantine.size(), 4096u);
  MakeDirs(root + "/start/q");
  WriteFile(root + "/start/q/old.img", BrainSample());
  ASSERT_EQ(symlink(a.c_str(), (root + "/start/L1").c_str()), 0);
  ASSERT_EQ(symlink(chain.substr(a.size() + 1).c_str(), (a + "/L2").c_str()), 0);

  const std::string fromNamed = "  1 files checked.   1 MB scanned.";
  const struct {
    const char* what;
    // Run in the child, in a mount namespace of its own where it needs one: makes the tree.
    std::function<void()> prepare;
    std::string cwd;
    std::vector<std::string> args;
    std::string quarantine;  // as given, from `cwd`
    std::string shownQuarantine;
    std::string hint;      // the hint line; empty: no hint at all
    std::string notNamed;  // no file under this name is named
    std::string finding;   // the shown name of the one file found
    std::string directories;
    std::string listing;  // the quarantine folder after the run
  } cases[] = {
      {"a start folder whose name cannot be asked",
       [&] { EnterADetachedFolder(root + "/mnt", {"Q"}, {"a.com", "Q/old.img"}); }, ".",
       {".", "-copy=Q", "-del"}, "Q", "Q",
       "[!] Hint: Directory ./Q not scanned, found in the exclude list: Q", "./Q/", "./a.com",
       "1", "#Q Boot.Brain__a.com__0001.com sample\n#Q old.img sample\n"},
      // The data files lie in the start folder alone. Only its irc file names the batch file of
      // t (by the name this table looks for), and the batch file is looked up while the walk
      // is in t: an irc file read from any other folder gives no finding.
      {"data files in a start folder whose name cannot be asked",
       [&] {
         EnterADetachedFolder(root + "/mnt", {"Q", "t"}, {});
         sigtest::WriteShippedSigFiles(".");
         sigtest::WriteSigFile(".", "sorvane.irc",
                               {sigtest::SelfTestRecord(), {sigtest::kFindBatchKey, "Boot.Brain"}});
         if (!WriteWhole("t/find.bat", sigtest::kFindBatch)) _exit(kNoMountNamespace);
       },
       ".", {"t", "-copy=Q", "-del"}, "Q", "Q", "", "", "t/find.bat", "0",
       "#Q Boot.Brain__find.bat__0001.bat other\n"},
      {"the quarantine folder mounted inside the scanned tree",
       [&] {
         if (!EnterOwnMountNamespace()) _exit(kNoMountNamespace);
         MakeDirs(root + "/t/qq");
         MakeDirs(root + "/q");
         WriteFile(root + "/t/a.com", BrainSample());
         WriteFile(root + "/q/old.img", BrainSample());
         if (mount((root + "/q").c_str(), (root + "/t/qq").c_str(), nullptr, MS_BIND, nullptr) !=
             0) {
           _exit(kNoMountNamespace);
         }
       },
       root, {"t", "-copy=q", "-del"}, "q", root + "/q",
       "[!] Hint: Directory " + root + "/t/qq not scanned, found in the exclude list: " + root +
           "/q",
       root + "/t/qq/", "/a.com", "1",
       "#Q Boot.Brain__a.com__0001.com sample\n#Q old.img sample\n"},
      // Named where no thread and no namespace can be had; it leaves out no folder beside it
      // whose name begins the same.
      {"a quarantine folder named where threads and namespaces are refused",
       [&] {
         for (const char* folder : {"/t/q", "/t/quotes", "/t/Q2", "/t/q.old"}) {
           MakeDirs(root + folder);
         }
         WriteFile(root + "/t/quotes/a.com", BrainSample());
         WriteFile(root + "/t/q/old.img", BrainSample());
         if (!RefuseNamespacesAndThreads()) _exit(kNoMountNamespace);
       },
       root, {"t", "-copy=t/q", "-del"}, "t/q", root + "/t/q",
       "[!] Hint: Directory " + root + "/t/q not scanned, found in the exclude list: " + root +
           "/t/q",
       root + "/t/q/", "/t/quotes/a.com", "4",
       "#Q Boot.Brain__a.com__0001.com sample\n#Q old.img sample\n"},
      {"a quarantine folder of a long name reached over links and \"..\"", [] {},
       root + "/start", {".", "-copy=L1/L2/../../q", "-del"}, "L1/L2/../../q", linkedQuarantine,
       "", "", "q/old.img", "1", "#Q Boot.Brain__old.img__0001.img sample\n"},
      // Known only by their names as given, these quarantine folders leave out no folder whose
      // name begins with that name: ".." begins with ".", and Q/../other with Q.
      {"the start folder, whose name cannot be asked, as the quarantine folder",
       [&] {
         EnterADetachedFolder(root + "/mnt", {"sub", "other"}, {"other/b.com", "sub/old.img"});
         if (chdir("sub") != 0) _exit(kNoMountNamespace);
       },
       ".", {"..", "-copy=.", "-del"}, ".", ".",
       "[!] Hint: Directory ../sub not scanned, found in the exclude list: .", "../sub/",
       "../other/b.com", "2", "#Q Boot.Brain__b.com__0001.com sample\n#Q old.img sample\n"},
      {"a path argument that begins with the quarantine folder's name as given",
       [&] { EnterADetachedFolder(root + "/mnt", {"Q", "other"}, {"other/b.com", "Q/old.img"}); },
       ".", {"Q/../other", "-copy=Q", "-del"}, "Q", "Q", "", "", "Q/../other/b.com", "0",
       "#Q Boot.Brain__b.com__0001.com sample\n#Q old.img sample\n"},
      // Known only by its name as given, the quarantine folder still leaves out what lies below
      // it: the folder a path argument enters is found below it by going up.
      {"a sub-folder of a quarantine folder known only by its name as given",
       [&] {
         EnterADetachedFolder(root + "/mnt", {"Q", "Q/sub", "other"},
                              {"other/b.com", "Q/sub/s.com"});
       },
       ".", {"Q/sub", "../../other", "-copy=Q", "-del"}, "Q", "Q",
       "[!] Hint: Directory Q/sub not scanned, found in the exclude list: Q", "s.com",
       "other/b.com", "0", "#Q Boot.Brain__b.com__0001.com sample\n#Q sub other\n"},
      // A mount of the quarantine folder elsewhere leads to the same folder: a sub-folder of it
      // reached through that mount is not walked.
      {"a sub-folder of the quarantine folder reached through a mount of it",
       [&] {
         if (!EnterOwnMountNamespace()) _exit(kNoMountNamespace);
         MakeDirs(root + "/data/q/sub");
         MakeDirs(root + "/mnt/b");
         MakeDirs(root + "/other");
         WriteFile(root + "/data/q/sub/s.txt", BrainSample());
         WriteFile(root + "/other/a.com", BrainSample());
         if (mount((root + "/data/q").c_str(), (root + "/mnt/b").c_str(), nullptr, MS_BIND,
                   nullptr) != 0) {
           _exit(kNoMountNamespace);
         }
       },
       root, {"mnt/b/sub", root + "/other", "-copy=data/q", "-del"}, "data/q", root + "/data/q",
       "[!] Hint: Directory " + root + "/mnt/b/sub not scanned, found in the exclude list: " +
           root + "/data/q",
       "s.txt", "/other/a.com", "0", "#Q Boot.Brain__a.com__0001.com sample\n#Q sub other\n"},
      // Without /proc the kernel still names the folder, asked in the folder itself: neither a
      // level above that cannot be listed nor the mount on it leaves it unnamed, and no folder
      // beside the way is looked at for its name.
      {"a quarantine folder mounted among 40 folders, named without /proc below a folder that "
       "cannot be listed",
       [&] {
         NeedSuperuser();
         if (!EnterOwnMountNamespace()) _exit(kNoMountNamespace);
         HideProc();
         for (int i = 1; i <= 40; ++i) MakeDirs(root + "/t1/s" + std::to_string(i));
         MakeDirs(root + "/t1/Q");
         MakeDirs(root + "/other");
         if (mount("tmpfs", (root + "/t1/Q").c_str(), "tmpfs", 0, "size=1m,mode=1777") != 0) {
           _exit(kNoMountNamespace);
         }
         WriteFile(root + "/t1/Q/old.img", BrainSample());
         WriteFile(root + "/other/a.com", BrainSample());
         if (chmod((root + "/t1").c_str(), 0711) != 0 ||
             chmod((root + "/other").c_str(), 0777) != 0) {
           _exit(kNoMountNamespace);
         }
         BecomeNobody(root);
       },
       root, {"other", "-copy=t1/Q", "-del"}, "t1/Q", root + "/t1/Q", "", "", "/other/a.com",
       "0", "#Q Boot.Brain__a.com__0001.com sample\n#Q old.img sample\n"},
      {"a sub-folder of the quarantine folder given as a path argument, without /proc below a "
       "folder that cannot be listed",
       [&] {
         NeedSuperuser();
         if (!EnterOwnMountNamespace()) _exit(kNoMountNamespace);
         HideProc();
         MakeDirs(root + "/p/Q/sub");
         MakeDirs(root + "/other");
         WriteFile(root + "/p/Q/sub/s.com", BrainSample());
         WriteFile(root + "/other/a.com", BrainSample());
         for (const char* folder : {"/p/Q", "/p/Q/sub", "/other"}) {
           if (chmod((root + folder).c_str(), 0777) != 0) _exit(kNoMountNamespace);
         }
         if (chmod((root + "/p").c_str(), 0711) != 0) _exit(kNoMountNamespace);
         BecomeNobody(root);
       },
       root + "/p", {"Q/sub", root + "/other", "-move=Q"}, "Q", root + "/p/Q",
       "[!] Hint: Directory " + root + "/p/Q/sub not scanned, found in the exclude list: " +
           root + "/p/Q",
       "s.com", "/other/a.com", "0", "#Q Boot.Brain__a.com__0001.com sample\n#Q sub other\n"},
      // A start folder that may be entered but not listed is held only to pass through it: its
      // data files are read from it all the same.
      {"data files in a start folder whose name cannot be asked and that cannot be listed",
       [&] {
         NeedSuperuser();
         EnterADetachedFolder(root + "/mnt", {"Q", "t"}, {});
         sigtest::WriteShippedSigFiles(".");
         sigtest::WriteSigFile(".", "sorvane.irc",
                               {sigtest::SelfTestRecord(), {sigtest::kFindBatchKey, "Boot.Brain"}});
         if (!WriteWhole("t/find.bat", sigtest::kFindBatch) || chmod("Q", 0777) != 0 ||
             chmod("t", 0777) != 0 || chmod(".", 0711) != 0) {
           _exit(kNoMountNamespace);
         }
         BecomeNobody(root);
       },
       ".", {"t", "-copy=Q", "-del"}, "Q", "Q", "", "", "t/find.bat", "0",
       "#Q Boot.Brain__find.bat__0001.bat other\n"},
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDirs(dir / "mnt");
    MakeDirs(dir / "home");
    const ChildRun run = RunInChild(dir, [&](int out) {
      c.prepare();
      RunAndListQuarantine(c.args, c.cwd, ProgramEnv(dir), out, c.quarantine);
    });
    for (const char* made : {"t", "q", "t1", "p", "other", "data"}) {
      std::filesystem::remove_all(dir / made);
    }
    if (!run.skip.empty()) {
      skipped += std::string(c.what) + ": " + run.skip + "; ";
      continue;
    }
    EXPECT_EQ(run.exitCode, 0);
    const std::string& text = run.out;
    EXPECT_NE(text.find(("\nPath to quarantine: >>>" + c.shownQuarantine + "<<<   ")
                            .substr(0, 256)),
              std::string::npos)
        << text;
    // Nothing in the quarantine folder is named, judged or removed; nothing else is left out.
    if (!c.notNamed.empty()) {
      EXPECT_EQ(text.find(c.notNamed), std::string::npos) << text;
    }
    if (c.hint.empty()) {
      EXPECT_EQ(text.find("Hint"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("\n" + c.hint + "\n"), std::string::npos) << text;
    }
    EXPECT_TRUE(ReportsBrain(text, c.finding)) << c.finding << "\n" << text;
    EXPECT_NE(text.find("\n" + fromNamed + " " + std::string(3 - c.directories.size(), ' ') +
                        c.directories + " directories.   1 suspicious,   1 deleted/moved!\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n" + c.listing), std::string::npos) << text;
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// In a forked child, in a mount namespace of its own: a small tmpfs on the folder `folder`,
// filled up by the file "filler" until it takes no more byte.
void MountAFullFileSystem(const std::string& folder) {
  if (!EnterOwnMountNamespace() || mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
    _exit(kNoMountNamespace);
  }
  const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) _exit(kNoMountNamespace);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  if (errno != ENOSPC) _exit(kNoMountNamespace);
  close(fd);
}

// A quarantine folder on a full file system takes no copy: -move, and -del beside -copy or
// -move, leave the sample where it is, uncounted, and the copy's failure is all that is shown
// of it; the folder is left as it was.
TEST(ProgramEdges, AQuarantineFolderOnAFullFileSystemKeepsTheSample) {
  const std::vector<std::string> cases[] = {
      {"t", "-move=q"},
      {"t", "-copy=q", "-del"},
      {"t", "-move=q", "-del"},
  };
  TempDir dir;
  const std::string root = dir.path();
  std::string skipped;
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1] + (args.size() > 2 ? " " + args[2] : ""));
    MakeDirs(root + "/t");
    MakeDirs(root + "/q");
    MakeDirs(root + "/home");
    WriteFile(root + "/t/a.com", BrainSample());
    const ChildRun run = RunInChild(dir, [&](int out) {
      MountAFullFileSystem(root + "/q");
      RunAndListQuarantine(args, root, ProgramEnv(dir), out, "q");
    });
    const std::string kept = ReadFile(root + "/t/a.com");
    std::filesystem::remove_all(root + "/t");
    if (!run.skip.empty()) {
      skipped = run.skip;
      continue;
    }
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const auto lines = Lines(run.out);
    const auto report = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(root + "/t/a.com ") && line.ends_with(" Boot.Brain");
    });
    ASSERT_NE(report, lines.end()) << run.out;
    // The report line, the copy's failure, and then the statistics.
    const auto statistics = std::find_if(report, lines.end(), [](const std::string& line) {
      return line.starts_with("----=[ Vexmor Scan Statistics ]=");
    });
    EXPECT_EQ(std::vector<std::string>(report + 1, statistics),
              (std::vector<std::string>{
                  "",
                  "[!] CopyFile >>>>>> FATAL:  [EFileError] error raised, with message: Write "
                  "error on \"" +
                      root + "/q/Boot.Brain__a.com__0001.com\". No space left on device",
                  ""}))
        << run.out;
    EXPECT_NE(run.out.find("\n  1 files checked.   1 MB scanned.   0 directories.   1 "
                           "suspicious,   0 deleted/moved!\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(kept, BrainSample());
    EXPECT_TRUE(run.out.ends_with("\n#Q filler other\n")) << run.out;
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Runs the program with `args` in `cwd` under another user's id when the tests run as the
// superuser (whom no permission stops), else as this user; gives its exit code.
int RunAsAnotherUser(const std::vector<std::string>& args, const std::string& cwd,
                     const std::map<std::string, std::string>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && !TakeNobodysIds()) _exit(kNoMountNamespace);
    testsupport::ExecProgram(args, cwd, env, open("/dev/null", O_WRONLY));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the walk cannot read is counted as before and leaves a line in the log: a file in a
// folder that can be listed but not searched, the sub-folders of that folder, a sub-folder that
// cannot be entered, and a path argument that can be entered but not listed.
TEST(ProgramEdges, WhatCannotBeReadLeavesALogLine) {
  const bool superuser = geteuid() == 0;
  TempDir dir;
  MakeDirs(dir / "run");
  MakeDirs(dir / "t");
  MakeDirs(dir / "u/p/s");
  MakeDirs(dir / "u/x");
  WriteFile(dir / "u/p/f", "0123456789");
  WriteFile(dir / "u/x/g", "0123456789");
  WriteFile(dir / "u/ok", "0123456789");
  // As the superuser, the modes shut out the other user; else they shut out the owner.
  const struct {
    const char* folder;
    unsigned mode;
  } modes[] = {
      {"", 0755},
      {"run", 0777},
      {"t", superuser ? 0711u : 0311u},
      {"u/p", superuser ? 0744u : 0644u},
      {"u/x", superuser ? 0700u : 0000u},
  };
  for (const auto& m : modes) ASSERT_EQ(chmod((dir / m.folder).c_str(), m.mode), 0) << m.folder;
  const int code = RunAsAnotherUser({dir / "t", dir / "u", "-log"}, dir / "run", ProgramEnv(dir));
  for (const char* folder : {"t", "u/p", "u/x"}) chmod((dir / folder).c_str(), 0755);
  if (code == kNoMountNamespace) GTEST_SKIP() << "the test cannot take another user's id";
  EXPECT_EQ(code, 0);
  const auto log = Lines(ReadFile(dir / "run/vexmor.log"));
  const std::vector<std::string> expected = {
      "[!] Warning: DirRead-Error#1 on directory: " + dir / "t" + "!",
      "[!] Warning: FopenBin-Error#1 on file: " + dir / "u/p/f" + "! Filesize=0",
      "[!] Warning: DirRead-Error#1 on directory: " + dir / "u/p/s" + "!",
      "[!] Warning: DirRead-Error#1 on directory: " + dir / "u/x" + "!",
      "---->   2 files checked.   1 MB scanned.   0 suspicious,   0 deleted/moved!",
  };
  for (const std::string& line : expected) {
    EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line << "\n"
                                                           << ReadFile(dir / "run/vexmor.log");
  }
  // The banner, the command line, the lines above, an empty line, the statistics' two lines and
  // the closing banner.
  EXPECT_EQ(log.size(), 10u) << ReadFile(dir / "run/vexmor.log");
}

}  // namespace
