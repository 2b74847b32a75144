// End-to-end tests of the scanner at its edges: names that hold control characters, a run
// interrupted in the middle of its findings, and the terminal as a run leaves it.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

using testsupport::CountOf;
using testsupport::BrainSample;
using testsupport::Lines;
using testsupport::MakeDirs;
using testsupport::ProgramEnv;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteFile;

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

}  // namespace
