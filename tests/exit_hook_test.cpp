// The exit hook: every way out of the program calls it first. A hook that throws turns the exit
// into an exception (what the fuzz targets use), one that returns lets the exit go ahead, and
// without one the process ends as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "core/console_utils.h"
#include "core/pattern_search.h"
#include "platform/console.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

struct ExitCode {
  int code;
};

[[noreturn]] void ThrowCode(int code) { throw ExitCode{code}; }

void ReportAndReturn(int code) {
  std::fprintf(stderr, "hook saw %d\n", code);
  std::fflush(stderr);
}

// The code that `body` hands a throwing hook, or -1 when it returns normally.
int CodeThrownBy(const std::function<void()>& body) {
  SetExitHook(ThrowCode);
  int code = -1;
  try {
    body();
  } catch (const ExitCode& e) {
    code = e.code;
  }
  SetExitHook(nullptr);
  return code;
}

TEST(ExitHook, AThrowingHookTurnsEachWayOutIntoAnException) {
  const ScanBuffer buf = testsupport::ScanBlock(0, "90 B8 00 01");
  const struct {
    const char* what;
    std::function<void()> body;
    int code;
  } kCases[] = {
      {"ProcessExit", [] { ProcessExit(43); }, 43},
      {"HaltProgram", [] { HaltProgram(9); }, 9},
      {"HaltProgram 0", [] { HaltProgram(0); }, 0},
      {"the pattern search's internal error",
       [&buf] {
         std::uint16_t pos = 0;
         FCFraq(buf, 0, "b8zz01", 0xB8, 4, pos);
       },
       2},
      {"RunExitHook alone", [] { RunExitHook(142); }, 142},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string out;
    ConsoleCaptureTo(&out);
    EXPECT_EQ(CodeThrownBy(c.body), c.code);
    ConsoleCaptureTo(nullptr);
  }
}

TEST(ExitHookDeathTest, AHookThatReturnsLetsTheExitGoAhead) {
  EXPECT_EXIT(
      {
        SetExitHook(ReportAndReturn);
        ProcessExit(42);
      },
      ::testing::ExitedWithCode(42), "hook saw 42");
  EXPECT_EXIT(
      {
        SetExitHook(ReportAndReturn);
        std::uint16_t pos = 0;
        FCFraq(testsupport::ScanBlock(0, "B8 00"), 0, "b8zz", 0xB8, 4, pos);
      },
      ::testing::ExitedWithCode(2), "hook saw 2");
}

TEST(ExitHookDeathTest, WithoutAHookTheProcessEnds) {
  EXPECT_EXIT(ProcessExit(43), ::testing::ExitedWithCode(43), "");
}

}  // namespace
