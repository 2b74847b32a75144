// End-to-end tests of where and how a run writes: the log in the start folder and the quarantine
// folder, each as a hostile or careless setting would leave them, and the escapes that a
// terminal gets by what it says of itself.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::BrainSample;
using testsupport::Lines;
using testsupport::MakeDirs;
using testsupport::ProgramEnv;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr const char* kVictim = "a file that a link named vexmor.log points at\n";

TEST(RunLog, APlantedLinkIsNeitherFollowedNorWrittenThrough) {
  TempDir dir;
  MakeDirs(dir / "tree");
  MakeDirs(dir / "elsewhere");
  WriteFile(dir / "tree/f", "1234567");
  WriteFile(dir / "elsewhere/victim", kVictim);
  ASSERT_EQ(symlink((dir / "elsewhere/victim").c_str(), (dir / "vexmor.log").c_str()), 0);

  // -log: the log cannot be created without following the link, so there is none; the run goes
  // on and ends as usual.
  const auto r = RunProgram({"tree", "-log"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("  1 files checked."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n[!] Can not create the log file vexmor.log: a link stands under that "
                       "name\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(dir / "elsewhere/victim"), kVictim);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "vexmor.log"));

  // -logdel removes the link itself and creates the log in its place.
  const auto del = RunProgram({"tree", "-logdel"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(del.exitCode, 0) << del.out;
  EXPECT_EQ(ReadFile(dir / "elsewhere/victim"), kVictim);
  ASSERT_FALSE(std::filesystem::is_symlink(dir / "vexmor.log"));
  const auto log = Lines(ReadFile(dir / "vexmor.log"));
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[1], "----> Command line parameters: >>> |tree|-logdel| <<<");
  EXPECT_EQ(del.out.find("[!]"), std::string::npos) << del.out;
}

// Runs the program with `args` in `cwd`, under the user nobody's ids when the tests run as the
// superuser (whom no mode stops), else as this user; nothing when the ids cannot be taken. The
// output goes to the file `out`.
std::optional<testsupport::RunResult> RunUnprivileged(const std::vector<std::string>& args,
                                                      const std::string& cwd,
                                                      const std::map<std::string, std::string>& env,
                                                      const std::string& out) {
  constexpr int kNoOtherUser = 99;
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (outFd < 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    constexpr gid_t kNobody = 65534;
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(kNoOtherUser);
    }
    testsupport::ExecProgram(args, cwd, env, outFd);
  }
  close(outFd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == kNoOtherUser) return std::nullopt;
  return testsupport::RunResult{WEXITSTATUS(status), ReadFile(out)};
}

struct UnwrittenLogCase {
  const char* what;
  // Makes what stands under the name vexmor.log in the start folder "run", or the folder's mode.
  std::function<void(const TempDir&)> plant;
  const char* option;
  // The run is made by a user who may not write the start folder.
  bool unprivileged;
  // The reason the line gives; empty where the log is written and no line is shown.
  std::string reason;
};

// A log asked for that cannot be created or replaced is told by one line where it would have
// been opened; the run goes on and ends as usual. A vexmor.log of one name that may be written
// is written in place although its folder may not be; one of more names cannot be replaced
// there, and none of its names is written.
TEST(RunLog, ALogThatCannotBeCreatedIsToldAndTheRunGoesOn) {
  const std::string denied = std::strerror(EACCES);
  const std::string older = "an older run's log\r\n";
  const UnwrittenLogCase cases[] = {
      {"a folder under the name",
       [](const TempDir& d) { MakeDirs(d / "run/vexmor.log"); }, "-log", false,
       "a folder stands under that name"},
      {"a FIFO under the name",
       [](const TempDir& d) { ASSERT_EQ(mkfifo((d / "run/vexmor.log").c_str(), 0600), 0); },
       "-logall", false, "a FIFO stands under that name"},
      {"a start folder that may not be written", [](const TempDir&) {}, "-log", true, denied},
      {"a file of two names in a start folder that may not be written",
       [&](const TempDir& d) {
         WriteFile(d / "run/vexmor.log", older);
         ASSERT_EQ(chmod((d / "run/vexmor.log").c_str(), 0666), 0);
         ASSERT_EQ(link((d / "run/vexmor.log").c_str(), (d / "snap.log").c_str()), 0);
       },
       "-logall", true, "the file there has other names and cannot be replaced: " + denied},
      {"a file of one name that may be written, in a start folder that may not be written",
       [&](const TempDir& d) {
         WriteFile(d / "run/vexmor.log", older);
         ASSERT_EQ(chmod((d / "run/vexmor.log").c_str(), 0666), 0);
       },
       "-log", true, ""},
  };
  std::string skipped;
  for (const UnwrittenLogCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeDirs(dir / "run");
    MakeDirs(dir / "tree");
    WriteFile(dir / "tree/f", "1234567");
    c.plant(dir);
    // The same modes stop the user nobody and, where the tests do not run as the superuser, the
    // owner.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    if (c.unprivileged) {
      ASSERT_EQ(chmod((dir / "run").c_str(), 0555), 0);
    }
    const auto kindBefore = std::filesystem::symlink_status(dir / "run/vexmor.log").type();
    const std::vector<std::string> args = {dir / "tree", c.option};
    const auto r = c.unprivileged
                       ? RunUnprivileged(args, dir / "run", ProgramEnv(dir), dir / "out")
                       : std::optional(RunProgram(args, dir / "run", ProgramEnv(dir)));
    chmod((dir / "run").c_str(), 0755);
    if (!r) {
      skipped += std::string(c.what) + ": the test cannot take another user's id; ";
      continue;
    }
    EXPECT_EQ(r->exitCode, 0) << r->out;
    EXPECT_NE(r->out.find("  1 files checked."), std::string::npos) << r->out;
    EXPECT_NE(r->out.find("Scanning finished!"), std::string::npos) << r->out;
    const auto lines = Lines(r->out);
    const auto said = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("[!]", 0) == 0;
    });
    if (c.reason.empty()) {
      EXPECT_EQ(said, lines.end()) << r->out;
      const auto log = Lines(ReadFile(dir / "run/vexmor.log"));
      ASSERT_EQ(log.size(), 6u) << ReadFile(dir / "run/vexmor.log");
      EXPECT_EQ(log[1], "----> Command line parameters: >>> |" + dir / "tree" + "|" + c.option +
                            "| <<<");
      continue;
    }
    // One line, before the walk's first frame.
    if (said == lines.end()) {
      ADD_FAILURE() << "no line tells the log is not written\n" << r->out;
      continue;
    }
    EXPECT_EQ(*said, "[!] Can not create the log file vexmor.log: " + c.reason);
    EXPECT_EQ(std::count_if(said, lines.end(),
                            [](const std::string& line) { return line.rfind("[!]", 0) == 0; }),
              1)
        << r->out;
    EXPECT_EQ(said[1].rfind("----=[ " + dir / "tree", 0), 0u) << r->out;
    // What stood under the name is left as it was, under each of its names.
    EXPECT_EQ(std::filesystem::symlink_status(dir / "run/vexmor.log").type(), kindBefore);
    if (kindBefore == std::filesystem::file_type::regular) {
      EXPECT_EQ(ReadFile(dir / "run/vexmor.log"), older);
      EXPECT_EQ(ReadFile(dir / "snap.log"), older);
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// The regular files in `folder`, by name.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  return names;
}

struct QuarantineCase {
  const char* what;
  // Folders relative to the temporary folder: where the run starts, and where the quarantine
  // folder really is.
  const char* start;
  std::vector<std::string> args;
  const char* quarantine;
  std::function<void(const TempDir&)> plant = [](const TempDir&) {};
};

// Two samples, t/a.img and t/sub/b.img, are copied into the quarantine folder and leave the tree,
// whichever way the folder was named; a quarantine folder inside the tree is not walked, so each
// sample is moved once.
TEST(RunQuarantine, TheFolderIsTakenByItsFullRealPathFromTheStartFolder) {
  const QuarantineCase cases[] = {
      {"a relative folder, the tree named from the start folder", "", {"t", "-move=q"}, "q"},
      {"a relative folder inside the walked tree", "t", {".", "-move=q"}, "t/q"},
      {"delete with a copy into a relative folder", "", {"t", "-del", "-copy=q"}, "q"},
      {"a folder named through a level that goes back up", "t", {".", "-move=sub/../q"}, "t/q"},
      {"a link to a folder inside the tree",
       "",
       {"t", "-move=ql"},
       "t/q",
       [](const TempDir& d) {
         MakeDirs(d / "t/q");
         ASSERT_EQ(symlink((d / "t/q").c_str(), (d / "ql").c_str()), 0);
       }},
  };
  for (const QuarantineCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeDirs(dir / "t/sub");
    WriteFile(dir / "t/a.img", BrainSample());
    WriteFile(dir / "t/sub/b.img", BrainSample());
    c.plant(dir);
    const std::string start = *c.start == 0 ? dir.path() : dir / c.start;
    const std::string q = dir / c.quarantine;

    const auto r = RunProgram(c.args, start, ProgramEnv(dir));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Path to quarantine: >>>" + q + "<<<   Copy="), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("," + q + "\n"), std::string::npos) << "in the excluded paths\n" << r.out;
    EXPECT_EQ(r.out.find("[!] CopyFile"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  2 files checked."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  2 suspicious,   2 deleted/moved!"), std::string::npos) << r.out;

    // The walk meets the samples in the file system's order, which gives the counters.
    std::vector<std::string> copies;
    for (const std::string& name : FilesIn(q)) {
      EXPECT_EQ(ReadFile(q + "/" + name), BrainSample()) << name;
      copies.push_back(std::regex_replace(name, std::regex("__000[12]\\."), "__N."));
    }
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies,
              (std::vector<std::string>{"Boot.Brain__a.img__N.img", "Boot.Brain__b.img__N.img"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "t/a.img"));
    EXPECT_FALSE(std::filesystem::exists(dir / "t/sub/b.img"));
  }
}

// The lines a run shows between the report line of the file shown as `name` and the statistics'
// banner.
std::vector<std::string> LinesAfterTheReportOf(const std::string& out, const std::string& name) {
  const auto lines = Lines(out);
  auto at = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.starts_with(name + " "); });
  if (at == lines.end()) return {"<no report line>"};
  const auto end = std::find_if(at, lines.end(), [](const std::string& line) {
    return line.starts_with("----=[ Vexmor Scan Statistics ]=");
  });
  return {at + 1, end};
}

// A quarantine folder that cannot be created (a file holds its name in the start folder) is
// still named from the start folder: the copies fail there and the samples stay, with -move as
// with -del beside the copy, rather than being moved into a folder of the same name inside the
// walked tree or deleted without their copy. The copy's failure is all that is shown of them.
TEST(RunQuarantine, AFolderThatCannotBeCreatedIsStillNamedFromTheStartFolder) {
  const struct {
    std::vector<std::string> args;
    const char* flags;
  } cases[] = {
      {{"t", "-move=q"}, "Copy=FALSE Move=TRUE"},
      {{"t", "-copy=q", "-del"}, "Copy=TRUE Move=FALSE"},
      {{"t", "-move=q", "-del"}, "Copy=FALSE Move=TRUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    TempDir dir;
    MakeDirs(dir / "t/q");
    WriteFile(dir / "t/a.img", BrainSample());
    WriteFile(dir / "q", "a file, not a folder");

    const auto r = RunProgram(c.args, dir.path(), ProgramEnv(dir));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Path to quarantine: >>>" + dir / "q" + "<<<   " + c.flags + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(LinesAfterTheReportOf(r.out, dir / "t/a.img"),
              (std::vector<std::string>{
                  "",
                  "[!] CopyFile >>>>>> FATAL:  [EFileError] error raised, with message: Cannot "
                  "create file \"" +
                      dir / "q/Boot.Brain__a.img__0001.img\". Not a directory",
                  ""}))
        << r.out;
    EXPECT_NE(r.out.find("  1 suspicious,   0 deleted/moved!"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir / "t/a.img"), BrainSample());
    EXPECT_TRUE(FilesIn(dir / "t/q").empty());
  }
}

// The quarantine folder's path may be longer than the 255 characters of a shown line, and than
// the longest path the system takes in one piece: the line is cut, the copies still land in the
// folder named, from the start folder, and it is not walked.
TEST(RunQuarantine, CopiesLandInTheFolderNamedWhateverTheLengthOfItsPath) {
  const struct {
    const char* what;
    std::size_t length;
    bool longHome;  // else a long start folder
    std::vector<std::string> args;
  } cases[] = {
      {"a relative folder from a start folder of 307 characters", 307, false, {"t", "-copy=q"}},
      {"the default folder in a home folder of 307 characters", 307, true, {"t", "-copy"}},
      {"a folder inside the walked tree", 307, false, {".", "-move=q"}},
      {"a relative folder from a start folder of 4,500 characters", 4500, false, {"t", "-move=q"}},
      {"the default folder in a home folder of 4,500 characters", 4500, true, {"t", "-move"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto env = ProgramEnv(dir);
    const std::string deep = testsupport::FolderOfLength(dir / "l", c.length);
    // The deep folder by a short name of its own, for the test's own look into it.
    const int deepFolder = testsupport::OpenFolderByLevels(deep);
    ASSERT_GE(deepFolder, 0);
    const std::string deepAlias = "/proc/self/fd/" + std::to_string(deepFolder);
    const std::string start = c.longHome ? dir.path() : deep;
    const std::string startAlias = c.longHome ? dir.path() : deepAlias;
    if (c.longHome) env["HOME"] = deep;
    MakeDirs(startAlias + "/t/sub");
    WriteFile(startAlias + "/t/a.img", BrainSample());
    WriteFile(startAlias + "/t/sub/b.img", BrainSample());
    WriteFile(startAlias + "/t/c.img", BrainSample());
    const bool inTree = c.args[0] == ".";
    const std::string runIn = inTree ? start + "/t" : start;
    const std::string q = c.longHome ? deep + "/found_vexmor" : runIn + "/q";
    const std::string qAlias =
        c.longHome ? deepAlias + "/found_vexmor" : startAlias + (inTree ? "/t/q" : "/q");
    const bool move = c.args[1].rfind("-move", 0) == 0;

    const auto r = RunProgram(c.args, runIn, env);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string shown = ("Path to quarantine: >>>" + q).substr(0, 255) + "\n";
    EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[!] CopyFile"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  3 files checked."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("  3 suspicious, ") + (move ? "  3" : "  0") +
                         " deleted/moved!"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(FilesIn(qAlias).size(), 3u);
    for (const std::string& name : FilesIn(qAlias)) {
      EXPECT_EQ(ReadFile(qAlias + "/" + name), BrainSample());
    }
    EXPECT_EQ(testsupport::FileExists(startAlias + "/t/a.img"), !move);
    if (!inTree) {
      EXPECT_FALSE(std::filesystem::exists(startAlias + "/t/q"));
    }
    close(deepFolder);
  }
}

// What a terminal got, without colour and attribute escapes.
std::string WithoutColours(const std::string& out) {
  return std::regex_replace(out, std::regex("\x1b\\[[0-9;]*m"), "");
}

// What a terminal got, without progress lines (a text, clear to the end of the line and a
// carriage return that is not a line end) and without clear-to-end-of-line escapes.
std::string WithoutLineControl(const std::string& out) {
  const std::string noProgress =
      std::regex_replace(out, std::regex("[^\r\n\x1b]*\x1b\\[K\r(?!\n)"), "");
  return std::regex_replace(noProgress, std::regex("\x1b\\[K"), "");
}

// The run's times, which differ from run to run, made equal.
std::string WithoutTimes(const std::string& out) {
  return std::regex_replace(out, std::regex("Start: [^\r\n]*"), "Start: -");
}

struct TerminalCase {
  const char* what;
  std::map<std::string, std::string> env;
  bool colours;
  bool lineControl;
};

// The same run on a terminal under each setting gets the same text; only the escapes that the
// setting rules out (and with clearing to the end of the line, the progress lines) are missing.
TEST(RunTerminal, DumbTerminalsAndNoColorGetPlainText) {
  const TerminalCase cases[] = {
      {"TERM=xterm-256color", {{"TERM", "xterm-256color"}}, true, true},
      {"NO_COLOR set but empty", {{"TERM", "xterm"}, {"NO_COLOR", ""}}, true, true},
      {"NO_COLOR=1", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, false, true},
      {"NO_COLOR=0", {{"NO_COLOR", "0"}}, false, true},
      {"TERM=dumb", {{"TERM", "dumb"}}, false, false},
      {"TERM=dumb and NO_COLOR=1", {{"TERM", "dumb"}, {"NO_COLOR", "1"}}, false, false},
  };
  TempDir dir;
  MakeDirs(dir / "t/skip");
  WriteFile(dir / "t/brain.img", BrainSample());
  WriteFile(dir / "t/clean.txt", "nothing to see here");
  const std::vector<std::string> args{"t", "-xdir=" + dir / "t/skip"};
  const std::regex colour("\x1b\\[[0-9;]*m");
  const std::string progress = "clean.txt\x1b[K\r";

  // Without TERM and NO_COLOR the terminal gets every kind of escape, and a progress line.
  const auto full = testsupport::RunOnTerminal(args, dir.path(), ProgramEnv(dir));
  ASSERT_EQ(full.exitCode, 0) << full.out;
  ASSERT_NE(full.out.find("Boot.Brain"), std::string::npos) << full.out;
  ASSERT_NE(full.out.find("\x1b[K[!] Hint: Directory"), std::string::npos) << full.out;
  ASSERT_TRUE(std::regex_search(full.out, colour)) << full.out;
  ASSERT_NE(full.out.find(progress), std::string::npos) << full.out;

  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto env = ProgramEnv(dir);
    env.insert(c.env.begin(), c.env.end());
    const auto r = testsupport::RunOnTerminal(args, dir.path(), env);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(std::regex_search(r.out, colour), c.colours) << r.out;
    EXPECT_EQ(r.out.find("\x1b[K") != std::string::npos, c.lineControl) << r.out;
    EXPECT_EQ(r.out.find(progress) != std::string::npos, c.lineControl) << r.out;
    if (!c.colours && !c.lineControl) {
      EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    }

    std::string expected = full.out;
    if (!c.colours) expected = WithoutColours(expected);
    if (!c.lineControl) expected = WithoutLineControl(expected);
    EXPECT_EQ(WithoutTimes(r.out), WithoutTimes(expected));
  }
}

}  // namespace
