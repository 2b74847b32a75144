/*
 * Tests how CommandLine::Init turns the program's arguments and an options variable from the
 * environment into one bar-framed line, and how its item, path and option queries read that line.
 * The fixture sets the variables, passes argv through ProcessInit and captures console output only
 * while Init runs, so warnings land in out_. Each Make must be paired with Done before the next
 * Make. The looped tests call Done themselves and null cl_, so TearDown releases only the last
 * line and then restores ProgramPath.
 */
#include "app/kommando.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/console_utils.h"
#include "platform/console.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

// Builds the command line of a program at `program` with `args`, the environment variables of
// `env` set for the time of the call, and the console output captured.
class CommandLineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Looped tests null cl_ after their own Done, so each line is released exactly once.
    if (cl_ != nullptr) cl_->Done();
    ProgramPath = saved_;
  }

  CommandLine& Make(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {},
                    const std::string& program = "/opt/scan/vexmor") {
    // The variables are set before ProcessInit and Init, because Init reads the options variable
    // while it builds the line.
    for (const auto& [name, value] : env) env_.Set(name, value);
    // The program path goes first as argv[0]; Path(0) returns it, and FallbackVariableNames shows
    // that it also decides which variable is read.
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of storage, so storage must not grow while argv is in use.
    for (auto& s : storage) argv.push_back(s.data());
    ProcessInit(static_cast<int>(argv.size()), argv.data());
    ProgramPath = Text(program);
    // Capture runs only around Init, so out_ holds just what Init printed, such as the long-line
    // warning.
    ConsoleCaptureTo(&out_);
    cl_ = CommandLine::Init();
    ConsoleCaptureTo(nullptr);
    return *cl_;
  }

  CommandLine* cl_ = nullptr;
  std::string out_;
  testsupport::ScopedEnv env_;
  // Taken when the fixture is built, before any Make sets ProgramPath, so TearDown puts back the
  // value the test found.
  Text saved_ = ProgramPath;
};

TEST_F(CommandLineTest, NothingGivenIsOneBar) {
  CommandLine& cl = Make({});
  // With no items the line is a single bar, and Path past PathCount reads as empty.
  EXPECT_EQ(*cl.Line, "|");
  EXPECT_EQ(cl.ItemCount, 0);
  EXPECT_EQ(cl.PathCount, 0);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(cl.Path(1), "");
}

TEST_F(CommandLineTest, EnvironmentWordsComeFirst) {
  CommandLine& cl = Make({"/data/x"}, {{"VEXMOR", "  -log   /mnt/c  "}});
  // The words are split on runs of blanks and put before the arguments. Path counts only items
  // that are not options, so Path(1) is /mnt/c while Item(1) is -log.
  EXPECT_EQ(*cl.Line, "|-log|/mnt/c|/data/x|");
  EXPECT_EQ(cl.ItemCount, 3);
  EXPECT_EQ(cl.PathCount, 2);
  EXPECT_EQ(cl.Path(1), "/mnt/c");
  EXPECT_EQ(cl.Path(2), "/data/x");
  EXPECT_EQ(cl.Path(3), "");
  EXPECT_EQ(cl.Item(1), "-log");
  EXPECT_EQ(cl.Item(3), "/data/x");
  EXPECT_EQ(cl.Item(4), "");
  EXPECT_EQ(cl.Item(0), "");
  EXPECT_EQ(cl.Path(0), "/opt/scan/vexmor");
  EXPECT_TRUE(cl.HasOption("log"));
}

TEST_F(CommandLineTest, BlankVariableCountsAsSetAndAddsNothing) {
  // A VEXMOR that is set but blank ends the lookup, so VEXMOR_FB is never read.
  CommandLine& cl = Make({"a"}, {{"VEXMOR", "   "}, {"VEXMOR_FB", "-del"}});
  EXPECT_EQ(*cl.Line, "|a|");
  EXPECT_FALSE(cl.HasOption("del"));
}

TEST_F(CommandLineTest, FallbackVariableNames) {
  struct Case {
    std::string program, variable;
  };
  const Case cases[] = {
      {"/x/vexmor-old", "VEXMOR"},
      {"/x/averylongname", "AVERYLON"},
      {"/x/-dash", "-DASH"},
      {"/x/short", "SHORT"},
  };
  for (const Case& c : cases) {
    // In each case, the variable named is the one that program's name makes Init read.
    Make({}, {{c.variable, "-logall"}}, c.program);
    EXPECT_TRUE(cl_->HasOption("logall")) << c.program;
    cl_->Done();
    cl_ = nullptr;
    // Unset so that no later case sees this variable.
    unsetenv(c.variable.c_str());
  }
}

TEST_F(CommandLineTest, OptionsAndOverrides) {
  struct Case {
    std::vector<std::string> args;
    std::string option;
    bool given;
  };
  // Options match by prefix and ignore case, so -logall also gives log. A trailing minus cancels
  // an option and a later plus restores it. Only a leading dash marks an option.
  const Case cases[] = {
      {{"-logall"}, "log", true},
      {{"-logall"}, "logall", true},
      {{"-logall", "-log-"}, "log", false},
      {{"-logall", "-log-"}, "logall", true},
      {{"-log-", "-log+"}, "log", true},
      {{"-help"}, "H", true},
      {{"-Hx"}, "h", true},
      {{"-DEL"}, "del", true},
      {{"/DEL"}, "del", false},  // an absolute path here, not an option
      {{"x-del"}, "del", false},
      {{"-warn"}, "Warn", true},
  };
  for (const Case& c : cases) {
    Make(c.args);
    EXPECT_EQ(cl_->HasOption(Text(c.option)), c.given) << c.args[0] << " " << c.option;
    cl_->Done();
    cl_ = nullptr;
  }
}

TEST_F(CommandLineTest, SlashArgumentIsAPath) {
  CommandLine& cl = Make({"/DEL", "-log"});
  EXPECT_EQ(cl.PathCount, 1);
  EXPECT_EQ(cl.Path(1), "/DEL");
}

TEST_F(CommandLineTest, OptionValues) {
  struct Case {
    std::vector<std::string> args;
    std::string option, value;
  };
  // The value follows an = or : placed right after the name, and keeps its case, so -copyx=/q
  // gives nothing for copy. After a colon, a later = starts the value, as D:\a=b shows.
  const Case cases[] = {
      {{"-copy"}, "copy", ""},
      {{"-COPY=/q/r"}, "copy", "/q/r"},
      {{"-copy:/q/r"}, "copy", "/q/r"},
      {{"-copyx=/q"}, "copy", ""},
      {{"-copy:D:\\a=b"}, "copy", "b"},
      {{"-copy=D:\\a=b"}, "copy", "D:\\a=b"},
      {{"-xdir=/a,/b"}, "xdir", "/a,/b"},
      {{"-move=/Keep/Case"}, "move", "/Keep/Case"},
      {{"-copy=/q", "-copy-"}, "copy", ""},
  };
  for (const Case& c : cases) {
    Make(c.args);
    EXPECT_EQ(cl_->OptionValue(Text(c.option)), c.value) << c.args[0];
    cl_->Done();
    cl_ = nullptr;
  }
}

TEST_F(CommandLineTest, BlanksInsideAnArgumentStayBarsSplit) {
  // Blanks inside an argument stay, and empty or blank arguments add nothing. A bar inside an
  // argument splits it into two items.
  CommandLine& cl = Make({"my folder", "a|b", "", "  "});
  EXPECT_EQ(*cl.Line, "|my folder|a|b|");
  EXPECT_EQ(cl.ItemCount, 3);
  EXPECT_EQ(cl.PathCount, 3);
  EXPECT_EQ(cl.Path(1), "my folder");
  EXPECT_EQ(cl.BarItem, "a|b");
}

// The first item that holds a bar is kept as it was given, from the options variable's words
// first, then from the arguments; a line without one keeps none.
TEST_F(CommandLineTest, TheFirstItemThatHoldsABarIsKept) {
  struct Case {
    std::vector<std::string> args;
    std::string variable;
    std::optional<std::string> bar;
  };
  const Case cases[] = {
      {{"a", "-del"}, "-log  x", std::nullopt},
      {{"a|b", "c|d"}, "", "a|b"},
      {{"  t| "}, "", "  t| "},
      {{"|"}, "", "|"},
      {{"\"q|r\""}, "", "\"q|r\""},
      {{"-xdir=/t/keep|x"}, "", "-xdir=/t/keep|x"},
      {{"a|b"}, "-log  -copy=q|r  x", "-copy=q|r"},
  };
  for (const Case& c : cases) {
    Make(c.args, {{"VEXMOR", c.variable}});
    EXPECT_EQ(cl_->BarItem, c.bar) << c.args[0] << " / " << c.variable;
    cl_->Done();
    cl_ = nullptr;
  }
}

TEST_F(CommandLineTest, QuotedBarsAreNotCountedButSplitItems) {
  CommandLine& cl = Make({"\"x|y\"", "z"});
  EXPECT_EQ(cl.ItemCount, 2);
  EXPECT_EQ(cl.Item(1), "\"x");
  EXPECT_EQ(cl.Item(2), "y\"");
}

TEST_F(CommandLineTest, LongLineIsCutAndWarnedOnce) {
  // Joined, this is 1 + 120 + 1 + 120 + 1 + 4 + 1 = 248 characters: above the warning limit but
  // below the 255-character cut.
  CommandLine& cl = Make({std::string(120, 'a'), std::string(120, 'b'), "tail"});
  EXPECT_EQ(cl.Line->size(), 248u);
  EXPECT_EQ(cl.JoinedLength, 248u);
  EXPECT_EQ(out_, "[!] WARNING:  Commandline exceeds internal buffer!\n");

  cl_->Done();
  cl_ = nullptr;
  out_.clear();
  // The whole line is measured before the cut, so that the run can refuse it.
  CommandLine& cut = Make({std::string(200, 'a'), std::string(100, 'b')});
  EXPECT_EQ(cut.Line->size(), 255u);
  EXPECT_EQ(cut.JoinedLength, 303u);
  EXPECT_EQ(cut.ItemCount, 2);
  EXPECT_EQ(cut.PathCount, 2);
  EXPECT_EQ(cut.Path(2), "");  // cut short: no bar behind it
  EXPECT_EQ(out_, "[!] WARNING:  Commandline exceeds internal buffer!\n");

  cl_->Done();
  cl_ = nullptr;
  out_.clear();
  // One long argument is measured whole too, not cut at 255 characters first.
  EXPECT_EQ(Make({std::string(300, 'a')}).JoinedLength, 302u);

  cl_->Done();
  cl_ = nullptr;
  out_.clear();
  // No warning here, so the limit lies between 230 and 248 characters.
  Make({std::string(228, 'a')});  // a Line of exactly 230 characters
  EXPECT_EQ(out_, "");

  cl_->Done();
  cl_ = nullptr;
  out_.clear();
  // The options variable's blanks are merged before the line is measured and cut: the item
  // behind 300 blanks is kept, and the line, short once joined, gives no warning.
  CommandLine& blanks = Make({"tree"}, {{"VEXMOR", "-del" + std::string(300, ' ') + "-xdir=/k"}});
  EXPECT_EQ(*blanks.Line, "|-del|-xdir=/k|tree|");
  EXPECT_EQ(blanks.JoinedLength, 20u);
  EXPECT_EQ(blanks.OptionValue("xdir"), "/k");
  EXPECT_EQ(out_, "");
}

TEST_F(CommandLineTest, HiddenExitNeedsBothWordsUncancelled) {
  // -BLIMPO- cancels one of the two words, so the line is read on and x counts as a path.
  CommandLine& cl = Make({"-blimpo", "-wodge", "-BLIMPO-", "x"});
  EXPECT_EQ(cl.PathCount, 1);
}

}  // namespace
