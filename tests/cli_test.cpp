// End-to-end tests: the built program run on small trees made in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::Lines;
using testsupport::MakeDirs;
using testsupport::ProgramEnv;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Banner(const std::string& msg) {
  std::string b = "----=[ " + msg + " ]=----";
  if (b.size() < 78) b += std::string(78 - b.size(), '-');
  return b;
}

const std::vector<std::string> kHead = {
    "",
    Banner("Vexmor"),
    "Vexmor, Heuristic Multi-Platform Virus Scanner-Version 4.36.2-35.049-Linux-x86_64",
};

// The lines of a run from the "Command line parameters" line on.
std::vector<std::string> After(const std::vector<std::string>& lines, const std::string& start) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(start, 0) == 0) return {lines.begin() + static_cast<long>(i), lines.end()};
  }
  return {};
}

TEST(Program, HelpWhenNoPathOrAskedFor) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-?"}, {"-h"}, {"-help", "x"}, {"-hx"}, {"x", "-H"}}) {
    const auto r = RunProgram(args, dir.path(), ProgramEnv(dir));
    EXPECT_EQ(r.exitCode, 0);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 24u) << r.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), kHead);
    EXPECT_EQ(lines[4], "Vexmor uses also heuristic detection, so false positives may occur!");
    EXPECT_EQ(lines[5], "CLI scanner to detect DOS multipartite viruses as well as ");
    EXPECT_EQ(lines[9], Banner("Usage and parameters"));
    EXPECT_EQ(lines[11], "usage: vexmor [drive:][\\path(s)] [/-options] [-?|-h]");
    EXPECT_EQ(lines[17], "-log|-logall|-logdel  Create a log file (vexmor.log) with (all) files found");
    EXPECT_EQ(lines[20], "-copy=X  -move=X   Copy/move suspicious files to quarantine folder \"X\"");
    EXPECT_EQ(lines[21], "-xdir=\"dir1,dir2\"  Exclude directories from scanning");
    EXPECT_EQ(lines[22], "");
    EXPECT_EQ(lines[23], "  ");
    EXPECT_EQ(r.out.find("\x1b"), std::string::npos) << "no escapes when redirected";
  }
}

TEST(Program, VersionWinsOverHelp) {
  TempDir dir;
  const auto r = RunProgram({"-version", "-h"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 7);
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), kHead);
}

TEST(Program, EmptyRunStatistics) {
  TempDir dir;
  MakeDirs(dir / "tree");
  const auto r = RunProgram({"tree"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0);
  const auto lines = After(Lines(r.out), "Command line parameters:");
  ASSERT_EQ(lines.size(), 9u) << r.out;
  EXPECT_EQ(lines[0], "Command line parameters: >>>|tree|<<<");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2].substr(0, 7), "----=[ ");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], Banner("Vexmor Scan Statistics"));
  EXPECT_EQ(lines[5],
            "  0 files checked.   1 MB scanned.   0 directories.   0 suspicious,   0 deleted/moved!");
  EXPECT_TRUE(std::regex_match(
      lines[6], std::regex(R"(Start: \d{1,2}\.\d{1,2}\.\d{4} \d\d:\d\d   End: \d{1,2}\.\d{1,2}\.\d{4} \d\d:\d\d   Total: 00:00:\d\d)")))
      << lines[6];
  EXPECT_EQ(lines[7], Banner("Scanning finished! Have a virus free time!"));
  EXPECT_EQ(lines[8], "");
}

TEST(Program, CountsFilesBytesAndDirectories) {
  TempDir dir;
  MakeDirs(dir / "tree/a/b");
  WriteFile(dir / "tree/one", "123456");
  WriteFile(dir / "tree/a/b/two", std::string(2000, 'x'));
  const auto r = RunProgram({"tree"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("  2 files checked.   1 MB scanned.   2 directories.   0 suspicious,"),
            std::string::npos)
      << r.out;
  const std::string banner = Banner(dir / "tree");
  EXPECT_NE(r.out.find("\n" + (banner.size() > 78 ? std::string("----=[ ") : banner)),
            std::string::npos);
}

TEST(Program, RelativePathsAreTakenFromThePreviousOne) {
  TempDir dir;
  MakeDirs(dir / "a/b");
  WriteFile(dir / "a/b/f", "1234567");
  const auto r = RunProgram({"a", "b", "-log"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // a holds one directory and one file, then b (inside a) the file again.
  EXPECT_NE(r.out.find("  2 files checked.   1 MB scanned.   1 directories."), std::string::npos)
      << r.out;
  // The log stays in the start folder.
  EXPECT_TRUE(testsupport::FileExists(dir / "vexmor.log"));
}

TEST(Program, PathThatCannotBeEnteredEndsWithExitCode6) {
  TempDir dir;
  MakeDirs(dir / "good");
  const auto r = RunProgram({"good", "../missing", "-log"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 6);
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], Banner("Fatal Error"));
  EXPECT_EQ(lines.back(), "[!] Can not changedir to ../missing");
  EXPECT_EQ(r.out.find("Scan Statistics"), std::string::npos);
  const auto log = Lines(ReadFile(dir / "vexmor.log"));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], Banner("Vexmor 4.36.2-35.049-Linux-x86_64 (Multipartite Virus Scanner) Log File"));
  EXPECT_EQ(log[1], "----> Command line parameters: >>> |good|../missing|-log| <<<");
}

TEST(Program, LogFileLines) {
  TempDir dir;
  MakeDirs(dir / "tree/sub");
  WriteFile(dir / "tree/sub/f", "1234567");
  const auto r = RunProgram({"tree", "-logall"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0);
  const std::string raw = ReadFile(dir / "vexmor.log");
  EXPECT_NE(raw.find("\r\n"), std::string::npos) << "lines end in CR LF";
  const auto log = Lines(raw);
  ASSERT_EQ(log.size(), 6u) << raw;
  EXPECT_EQ(log[1], "----> Command line parameters: >>> |tree|-logall| <<<");
  EXPECT_EQ(log[2], "");
  EXPECT_EQ(log[3], "---->   1 files checked.   1 MB scanned.   0 suspicious,   0 deleted/moved!");
  EXPECT_EQ(log[4].substr(0, 13), "----> Start: ");
  EXPECT_EQ(log[5], Banner("Good Bye!"));
}

TEST(Program, LogOptionsAndLogdel) {
  TempDir dir;
  MakeDirs(dir / "tree");
  WriteFile(dir / "vexmor.log", "old content that is longer than a header line would be\n");
  EXPECT_EQ(RunProgram({"tree", "-logall", "-log-"}, dir.path(), ProgramEnv(dir)).exitCode, 0);
  EXPECT_EQ(Lines(ReadFile(dir / "vexmor.log"))[0].substr(0, 11), "old content");
  EXPECT_EQ(RunProgram({"tree", "-logdel"}, dir.path(), ProgramEnv(dir)).exitCode, 0);
  EXPECT_EQ(Lines(ReadFile(dir / "vexmor.log")).size(), 6u);

  // A vexmor.log known by another name too (a snapshot made with hard links shares it) gets a
  // file of its own: the other name keeps the older log, and the run says nothing of it.
  const std::string older = "an older run's log, kept in a snapshot\r\n";
  for (const char* option : {"-log", "-logall"}) {
    SCOPED_TRACE(option);
    std::filesystem::remove(dir / "vexmor.log");
    MakeDirs(dir / "snap");
    WriteFile(dir / "snap/vexmor.log", older);
    std::filesystem::create_hard_link(dir / "snap/vexmor.log", dir / "vexmor.log");
    const auto r = RunProgram({"tree", option}, dir.path(), ProgramEnv(dir));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("[!]"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir / "snap/vexmor.log"), older);
    const auto log = Lines(ReadFile(dir / "vexmor.log"));
    ASSERT_EQ(log.size(), 6u) << ReadFile(dir / "vexmor.log");
    EXPECT_EQ(log[1], "----> Command line parameters: >>> |tree|" + std::string(option) + "| <<<");
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "vexmor.log"), 1u);
  }
}

TEST(Program, ExcludeHintForAnExcludedPathArgument) {
  TempDir dir;
  MakeDirs(dir / "tree/inner");
  WriteFile(dir / "tree/inner/f", "1234567");
  const auto r = RunProgram({"tree", "-xdir=" + dir / "tree/in"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("[!] Hint: Directory " + dir / "tree/inner" +
                       " not scanned, found in the exclude list: " + dir / "tree/in\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  0 files checked.   1 MB scanned.   1 directories."), std::string::npos);
}

// A cleaning run never deletes the samples kept in the default quarantine folder: with -del it is
// left out as the run's quarantine folder is, beside another one given with -copy, and named in
// the hint and the exclude list. A folder beside it whose name begins the same is cleaned; it is
// never made for this; without -del it is scanned as any folder.
TEST(Program, DelLeavesTheDefaultQuarantineFolderAlone) {
  TempDir dir;
  const std::string kept = dir / "home/found_vexmor";
  const std::string sample = kept + "/Boot.Brain__a.img__0001.img";
  const std::string hint = "[!] Hint: Directory " + kept +
                           " not scanned, found in the exclude list: " + kept + "\n";
  const struct {
    std::vector<std::string> args;
    bool made;           // found_vexmor exists before the run
    std::string line;    // a line the output holds
    std::string counts;  // findings and deletions of the statistics line
  } cases[] = {
      {{"home", "-del"}, true, hint, "  1 suspicious,   1 deleted/moved!"},
      {{"home", "-del", "-copy=" + dir / "q"},
       true,
       "Excluded paths: /dev,/proc,/sys," + kept + "," + dir / "q" + "\n",
       "  1 suspicious,   1 deleted/moved!"},
      {{"home/found_vexmor", "-del"}, true, hint, "  0 suspicious,   0 deleted/moved!"},
      {{"home", "-move", "-del"}, true, hint, "  1 suspicious,   1 deleted/moved!"},
      {{"home"}, true, "", "  2 suspicious,   0 deleted/moved!"},
      {{"home", "-del"}, false, "", "  1 suspicious,   1 deleted/moved!"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir / "home");
    MakeDirs(dir / "home/x");
    WriteFile(dir / "home/x/a.img", testsupport::BrainSample());
    if (c.made) {
      MakeDirs(kept);
      WriteFile(sample, testsupport::BrainSample());
    }
    std::string run;
    for (const std::string& a : c.args) run += a + " ";
    const auto r = RunProgram(c.args, dir.path(), ProgramEnv(dir));
    EXPECT_EQ(r.exitCode, 0) << run;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << run << "\n" << r.out;
    EXPECT_NE(r.out.find(c.counts), std::string::npos) << run << "\n" << r.out;
    EXPECT_EQ(testsupport::FileExists(sample), c.made) << run;
    if (!c.made) {
      EXPECT_FALSE(std::filesystem::exists(kept)) << run;
    }
  }
}

TEST(Program, QuarantineFolderLines) {
  TempDir dir;
  MakeDirs(dir / "tree");
  MakeDirs(dir / "home");
  const auto r = RunProgram({"tree", "-copy=" + dir / "q1", "-move", "-xdir=/a,/b"}, dir.path(),
                            ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0);
  const std::string q = dir / "home/found_vexmor";
  EXPECT_NE(r.out.find("Path to quarantine: >>>" + q + "<<<   Copy=TRUE Move=TRUE\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Excluded paths: /a,/b,/dev,/proc,/sys," + q + "\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(std::filesystem::is_directory(q));

  const auto plain = RunProgram({"tree", "-xdir=/a"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(plain.out.find("Excluded paths"), std::string::npos);
  EXPECT_EQ(plain.out.find("Path to quarantine"), std::string::npos);

  // Control characters in the names of the header lines are written escaped: they neither drive
  // the terminal nor split a line.
  const struct {
    std::string copy;
    std::string xdir;
    std::string shownCopy;
    std::string shownXdir;
    std::string excluded;
  } escaped[] = {
      {dir / "q\x1b[7mx", "/no\x1b/where", dir / "q\\x1B[7mx", "/no\\x1B/where",
       "/dev,/no,/proc,/sys,\"" + dir / "q\\x1B[7mx\",/where"},
      {dir / "q\nnew", "/a\r/b", dir / "q\\x0Anew", "/a\\x0D/b",
       "/a,/b,/dev,/proc,/sys,\"" + dir / "q\\x0Anew\""},
  };
  for (const auto& e : escaped) {
    const auto run =
        RunProgram({"tree", "-copy=" + e.copy, "-xdir=" + e.xdir}, dir.path(), ProgramEnv(dir));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.find_first_of("\x1b\r"), std::string::npos) << run.out;
    const auto lines = Lines(run.out);
    for (const std::string& line : {"Command line parameters: >>>|tree|-copy=" + e.shownCopy +
                                        "|-xdir=" + e.shownXdir + "|<<<",
                                    "Path to quarantine: >>>" + e.shownCopy +
                                        "<<<   Copy=TRUE Move=FALSE",
                                    "Excluded paths: " + e.excluded}) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n"
                                                                          << run.out;
    }
  }

  // The line's 255 characters cut the folder's name inside a letter, or next to one: the letter
  // is shown whole or not at all. The same for the command line's line.
  const struct {
    std::string letter;
    std::size_t before;  // bytes of the letter before the cut
  } cuts[] = {
      {"\xe2\x9b\x80", 0}, {"\xe2\x9b\x80", 1},     {"\xe2\x9b\x80", 2},     {"\xe2\x9b\x80", 3},
      {"\xd0\x96", 1},     {"\xf0\x9f\x98\x80", 1}, {"\xf0\x9f\x98\x80", 3},
  };
  for (const std::string& head : {"Path to quarantine: >>>" + dir.path() + "/",
                                  "Command line parameters: >>>|tree|-copy=" + dir.path() + "/"}) {
    for (const auto& c : cuts) {
      const std::string name(255 - head.size() - c.before, 'q');
      const auto run = RunProgram({"tree", "-copy=" + dir / (name + c.letter + "z")}, dir.path(),
                                  ProgramEnv(dir));
      EXPECT_EQ(run.exitCode, 0);
      const auto lines = Lines(run.out);
      const std::string shown = head + name + (c.before == c.letter.size() ? c.letter : "");
      EXPECT_NE(std::find(lines.begin(), lines.end(), shown), lines.end()) << c.before << "\n"
                                                                           << run.out;
    }
  }
}

// The banner of a path argument shows its name shortened to 50 characters, from the first 255:
// a letter that either cut lands inside is left out whole.
TEST(Program, BannerOfAPathArgumentShowsWholeLetters) {
  TempDir dir;
  const std::string front = dir.path().substr(0, 3) + "..";
  const struct {
    std::string letter;
    std::size_t before;  // bytes of the letter before the cut
  } cuts[] = {
      {"\xd0\x96", 1},
      {"\xe2\x9b\x80", 1},
      {"\xe2\x9b\x80", 2},
      {"\xf0\x9f\x98\x80", 3},
  };
  for (const auto& c : cuts) {
    // The last 45 characters begin inside the letter.
    const std::string kept(45 - (c.letter.size() - c.before), 'k');
    const std::string tail = "t" + c.letter + kept;
    MakeDirs(dir / tail);
    const auto tailRun = RunProgram({tail}, dir.path(), ProgramEnv(dir));
    EXPECT_EQ(tailRun.exitCode, 0);
    const auto tailLines = Lines(tailRun.out);
    EXPECT_NE(std::find(tailLines.begin(), tailLines.end(), Banner(front + kept)), tailLines.end())
        << tailRun.out;

    // The 255th character of the name falls inside the letter.
    const std::string level(150, 'a');
    const std::string deep =
        std::string(255 - dir.path().size() - 2 - level.size() - c.before, 'd');
    const std::string path = level + "/" + deep + c.letter + "zz";
    MakeDirs(dir / path);
    const auto deepRun = RunProgram({path}, dir.path(), ProgramEnv(dir));
    EXPECT_EQ(deepRun.exitCode, 0);
    const auto deepLines = Lines(deepRun.out);
    EXPECT_NE(std::find(deepLines.begin(), deepLines.end(), Banner(front + std::string(45, 'd'))),
              deepLines.end())
        << deepRun.out;
  }
}

TEST(Program, OptionsFromTheEnvironmentVariable) {
  TempDir dir;
  MakeDirs(dir / "tree");
  auto env = ProgramEnv(dir);
  env["VEXMOR"] = "-log tree";
  const auto r = RunProgram({}, dir.path(), env);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Command line parameters: >>>|-log|tree|<<<"), std::string::npos);
  EXPECT_TRUE(testsupport::FileExists(dir / "vexmor.log"));
}

// The line that the command line makes of its items, as the run joins it.
std::string JoinedLine(const std::string& variableWords, const std::vector<std::string>& args) {
  std::string line = "|";
  if (!variableWords.empty()) line += variableWords + "|";
  for (const std::string& a : args) line += a + "|";
  return line;
}

// A command line that the 255-character line cannot hold as it was given, an item that holds
// the line's own separator, or -xdir without its folders: the run refuses the whole line after
// the title lines, before anything else it asks for (-version, the help). Nothing is scanned,
// deleted, copied or moved; neither the log nor a quarantine folder is made.
TEST(Program, ACommandLineThatCannotBeHeldRunsNoneOfIt) {
  TempDir dir;
  const std::string home = dir / "home";
  MakeDirs(home);
  // A folder of 130 characters, with a sample and an excluded folder holding one.
  const std::string t = testsupport::FolderOfLength(dir / "t", 130);
  MakeDirs(t + "/keep");
  const std::string longPath = testsupport::FolderOfLength(dir / "p", 260);
  for (const std::string& folder :
       {t, t + "/keep", longPath, dir / "a", dir / "a/b", dir / "b", dir / "a|b", dir / "\"q",
        dir / "tree", dir / "tree/keep", dir / "x"}) {
    MakeDirs(folder);
    WriteFile(folder + "/s.com", testsupport::BrainSample());
  }
  const std::string tooLong = "[!] The command line has ";
  const std::string tooLongEnd =
      " characters, more than its 255: nothing was scanned. Give shorter paths (start in a "
      "folder nearer to them) or fewer paths per run.";
  const std::string bar =
      "[!] A \"|\" cannot be given in a path or an option (enter the folder and give \".\", or "
      "give a link to it whose name holds none), nothing was scanned: ";
  const std::string xdir =
      "[!] -xdir is given without its folders: nothing was scanned. Write -xdir=DIR[,DIR...], "
      "with no blank before the folder.";
  const std::string q = dir / "q";
  const std::string pad(140, 'z');
  const std::string rel254 = std::string(200, 'p') + "/" + std::string(53, 'r');
  MakeDirs(dir / rel254);
  WriteFile(dir / rel254 + "/s.com", testsupport::BrainSample());

  struct Row {
    std::string what;
    std::string variable;  // the options variable's words, one blank between them
    std::vector<std::string> args;
    std::string message;  // the last line
  };
  auto longLine = [&](const std::string& variable, const std::vector<std::string>& args) {
    return tooLong + std::to_string(JoinedLine(variable, args).size()) + tooLongEnd;
  };
  const std::vector<std::string> xdirPast = {t, "-del", "-log", "-xdir=" + t + "/keep"};
  const std::string xdirPastWords = t + " -del -log -xdir=" + t + "/keep";
  const std::vector<std::string> movePast = {t, "-move=" + q + pad};
  const std::vector<std::string> pathsPast = {"-del", "-log", "-xdir=" + q + pad + pad, "tree",
                                              "x"};
  const std::vector<std::string> onePathPast = {"-del", longPath};
  const std::vector<std::string> barToo = {t, "-del", "a|b", "-xdir=" + t};
  const Row rows[] = {
      {"an -xdir item past the 255th character", "", xdirPast, longLine("", xdirPast)},
      {"the same in the options variable", xdirPastWords, {}, longLine(xdirPastWords, {})},
      {"-move=DIR past the 255th character", "", movePast, longLine("", movePast)},
      {"every path past the 255th character", "", pathsPast, longLine("", pathsPast)},
      {"one path longer than the line", "", onePathPast, longLine("", onePathPast)},
      {"a path of 254 characters", "", {rel254}, longLine("", {rel254})},
      {"a long line holding a bar too", "", barToo, longLine("", barToo)},
      {"a bar in a path argument", "", {"a|b", "-del"}, bar + "a|b"},
      {"a bar in an option's value", "", {"tree", "-del", "-xdir=" + dir / "tree/keep|x"},
       bar + "-xdir=" + dir / "tree/keep|x"},
      {"a bar in a quoted item", "", {"\"q|r\"", "-del"}, bar + "\"q|r\""},
      {"a bar in a word of the options variable", "-del a|b", {}, bar + "a|b"},
      {"a bar with its control characters", "", {"a|\x1b[7m", "-del"}, bar + "a|\\x1B[7m"},
      {"a bar before a bare -xdir", "", {"a|b", "-xdir", "-version"}, bar + "a|b"},
      {"-xdir and its folder apart", "", {"tree", "-xdir", "tree/keep", "-del"}, xdir},
      {"-xdir with nothing behind its =", "", {"tree", "-xdir=", "-del"}, xdir},
      {"a word beginning with -xdir", "", {"tree", "-xdirty", "-del"}, xdir},
      {"-xdir alone, before -version and the help", "", {"-xdir", "-version", "-h"}, xdir},
  };
  for (const Row& row : rows) {
    auto env = ProgramEnv(dir);
    if (!row.variable.empty()) env["VEXMOR"] = row.variable;
    const auto r = RunProgram(row.args, dir.path(), env);
    EXPECT_EQ(r.exitCode, 6) << row.what << "\n" << r.out;
    const auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 6u) << row.what << "\n" << r.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), kHead) << row.what;
    EXPECT_EQ(lines[lines.size() - 2], Banner("Fatal Error")) << row.what << "\n" << r.out;
    EXPECT_EQ(lines.back(), row.message.substr(0, 255)) << row.what;
    // Only the warning of a long line stands between the title lines and the refusal.
    EXPECT_EQ(lines.size(), row.message.rfind(tooLong, 0) == 0 ? 7u : 6u) << row.what << "\n"
                                                                          << r.out;
    for (const std::string& folder :
         {t, t + "/keep", longPath, dir / "a", dir / "a/b", dir / "b", dir / "a|b", dir / "\"q",
          dir / "tree", dir / "tree/keep", dir / "x", dir / rel254}) {
      EXPECT_TRUE(testsupport::FileExists(folder + "/s.com")) << row.what << ": " << folder;
    }
    EXPECT_FALSE(testsupport::FileExists(dir / "vexmor.log")) << row.what;
    EXPECT_FALSE(testsupport::FileExists(q + pad)) << row.what;
    EXPECT_FALSE(testsupport::FileExists(home + "/found_vexmor")) << row.what;
  }
}

// A line that fits runs as it did: up to its 255th character, and also where the options
// variable's blanks, merged, make it fit.
TEST(Program, ACommandLineThatFitsRuns) {
  TempDir dir;
  // A path argument of 253 characters: its closing bar is the line's 255th character.
  const std::string rel253 = std::string(200, 'p') + "/" + std::string(52, 'q');
  MakeDirs(dir / rel253);
  WriteFile(dir / rel253 + "/s.com", testsupport::BrainSample());
  const auto r = RunProgram({rel253}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], "[!] WARNING:  Commandline exceeds internal buffer!");
  const std::string echo = "Command line parameters: >>>|" + rel253 + "|<<<";
  EXPECT_NE(std::find(lines.begin(), lines.end(), echo.substr(0, 255)), lines.end()) << r.out;
  EXPECT_NE(r.out.find("  1 files checked.   1 MB scanned.   0 directories.   1 suspicious,"),
            std::string::npos)
      << r.out;

  // 300 blanks in the options variable before an -xdir item: merged, the line is short, and
  // the excluded folder keeps its sample while the other one is cleaned.
  MakeDirs(dir / "tree/keep");
  WriteFile(dir / "tree/s.com", testsupport::BrainSample());
  WriteFile(dir / "tree/keep/s.com", testsupport::BrainSample());
  auto env = ProgramEnv(dir);
  env["VEXMOR"] = "-del" + std::string(300, ' ') + "-xdir=" + dir / "tree/keep";
  const auto merged = RunProgram({"tree"}, dir.path(), env);
  EXPECT_EQ(merged.exitCode, 0) << merged.out;
  EXPECT_EQ(merged.out.find("WARNING"), std::string::npos) << merged.out;
  EXPECT_FALSE(testsupport::FileExists(dir / "tree/s.com"));
  EXPECT_TRUE(testsupport::FileExists(dir / "tree/keep/s.com"));
}

TEST(Program, HiddenExit) {
  TempDir dir;
  const auto r = RunProgram({"-blimpo", "-WODGE"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(r.exitCode, 142);
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  EXPECT_EQ(lines[4], Banner("KELD WYQ ruleZ u dudeZ! But not bad 4 ya' :-)"));
  EXPECT_EQ(lines[5], "Entering the secret area ...");
}

}  // namespace
