#include "app/crash_report.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/exception.h"
#include "core/limits.h"
#include "test_support.h"

namespace {

using testsupport::ConsoleOutputOf;

using Lines = std::vector<std::string>;

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::regex kHex16("[0-9A-F]{16}");
const std::regex kWalkLine("  \\$[0-9A-F]{16}\r");

// Bytes of code within which an address counts as inside a small routine, sanitizer
// instrumentation included.
constexpr std::uintptr_t kRoutineSpan = 1024;

std::uintptr_t ParseHex(const std::string& digits) {
  return static_cast<std::uintptr_t>(std::stoull(digits, nullptr, 16));
}

// What a whole report told, once its shape was checked.
struct Report {
  std::string addr;             // the 16 digits of the failure's code address
  std::int32_t frameCount = 0;  // back-trace lines
  int walkLines = 0;            // whole lines of the frame-pointer walk
};

// Checks every line of a report whose failure line is `failure` (followed by an empty line
// when the object is of class Exception).
Report ExpectReport(const Lines& lines, const std::string& failure, bool isException) {
  Report r;
  std::size_t k = 0;
  auto next = [&]() -> std::string { return k < lines.size() ? lines[k++] : "<missing>"; };
  std::smatch m;
  const std::string first = next();
  const std::regex kHead("An unhandled exception occurred at \\$([0-9A-F]{16}) :");
  EXPECT_TRUE(std::regex_match(first, m, kHead)) << first;
  if (!m.empty()) r.addr = m[1];
  EXPECT_EQ(next(), failure);
  if (isException) {
    EXPECT_EQ(next(), "");
  }
  EXPECT_EQ(next(), "  $" + r.addr);
  EXPECT_EQ(next(), "");
  const std::string framePrefix = "-->   $";
  while (k < lines.size() && lines[k].rfind(std::to_string(r.frameCount) + framePrefix, 0) == 0) {
    const std::string digits = lines[k++].substr(std::to_string(r.frameCount).size() + 7);
    EXPECT_TRUE(std::regex_match(digits, kHex16)) << digits;
    EXPECT_EQ(next(), "");
    ++r.frameCount;
  }
  EXPECT_EQ(next(), "");
  EXPECT_EQ(next(), "");
  EXPECT_EQ(next(), "");  // the walk's own first line
  while (k < lines.size() && std::regex_match(lines[k], kWalkLine)) {
    ++k;
    ++r.walkLines;
  }
  // The walk's line end: after a whole last line an empty line, after the cut a partial one.
  const std::string end = next();
  EXPECT_TRUE(end.empty() || (r.walkLines == 12 && end == "  $")) << end;
  EXPECT_EQ(next(), "Bye!");
  EXPECT_EQ(next(), "");
  EXPECT_EQ(k, lines.size()) << "lines after the end";
  return r;
}

// --- The report itself, written in this process ------------------------------------------------

void ReportWithoutFrames() {
  ReportUnhandledException({"EFileError", true, "gone"}, 0xDEADBEEF, 0, nullptr);
}

TEST(CrashReport, NoFramesGoesStraightToTheEmptyLines) {
  const Lines lines = SplitLines(ConsoleOutputOf(ReportWithoutFrames));
  const Lines head = {"An unhandled exception occurred at $00000000DEADBEEF :",
                      "ClassName=EFileError : Message=gone",
                      "",
                      "  $00000000DEADBEEF",
                      "",
                      "",
                      "",
                      ""};
  ASSERT_GT(lines.size(), head.size() + 3);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(head.size())), head);
  // The walk begins in the report, so it has at least that line.
  EXPECT_TRUE(std::regex_match(lines[head.size()], kWalkLine)) << lines[head.size()];
  EXPECT_EQ(lines[lines.size() - 2], "Bye!");
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(ExpectReport(lines, "ClassName=EFileError : Message=gone", true).frameCount, 0);
}

void ReportWithFrames() {
  static constexpr std::uintptr_t kFrames[] = {0x10, 0xABCDEF0123456789};
  ReportUnhandledException({"int", false, ""}, 0x401000, 2, kFrames);
}

void ReportWithNegativeFrameCount() {
  static constexpr std::uintptr_t kFrames[] = {0x10};
  ReportUnhandledException({"int", false, ""}, 0x401000, -1, kFrames);
}

TEST(CrashReport, ListsEachFrameWithItsNumber) {
  const Lines lines = SplitLines(ConsoleOutputOf(ReportWithFrames));
  const Lines head = {"An unhandled exception occurred at $0000000000401000 :",
                      "Exception object int is not of class Exception.",
                      "  $0000000000401000",
                      "",
                      "0-->   $0000000000000010",
                      "",
                      "1-->   $ABCDEF0123456789",
                      "",
                      "",
                      ""};
  ASSERT_GT(lines.size(), head.size());
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(head.size())), head);
  EXPECT_EQ(
      ExpectReport(lines, "Exception object int is not of class Exception.", false).frameCount, 2);
  EXPECT_EQ(ExpectReport(SplitLines(ConsoleOutputOf(ReportWithNegativeFrameCount)),
                         "Exception object int is not of class Exception.", false)
                .frameCount,
            0);
}

// --- The walk of the frame-pointer chain -------------------------------------------------------

// Frames laid out in an array on this thread's stack, linked as frame pointers link them: each
// frame holds its caller's frame, then its return address. Higher indexes lie higher.
struct FakeFrames {
  std::array<std::uintptr_t, 2 * 32> words{};
  std::uintptr_t Frame(int i) { return reinterpret_cast<std::uintptr_t>(&words[2 * i]); }
  void Link(int i, std::uintptr_t caller, std::uintptr_t returnAddress) {
    words[2 * i] = caller;
    words[2 * i + 1] = returnAddress;
  }
};

std::string WalkLines(std::initializer_list<std::uintptr_t> addresses) {
  std::string text;
  for (const std::uintptr_t a : addresses) text += BackTraceText(a).str() + "\r\n";
  return text;
}

TEST(FrameChainText, FollowsTheChainUntilItsEnd) {
  FakeFrames f;
  f.Link(0, f.Frame(1), 0x1000);
  f.Link(1, f.Frame(3), 0x1001);
  f.Link(3, 0, 0x1003);
  EXPECT_EQ(FrameChainText(f.Frame(0)).str(), WalkLines({0x1000, 0x1001, 0x1003}));
}

TEST(FrameChainText, CutsALongChainAt255Characters) {
  FakeFrames f;
  for (int i = 0; i < 31; ++i) f.Link(i, f.Frame(i + 1), 0x2000 + static_cast<unsigned>(i));
  std::string twelve;
  for (unsigned i = 0; i < 12; ++i) twelve += WalkLines({0x2000 + i});
  EXPECT_EQ(FrameChainText(f.Frame(0)).str(), twelve + "  $");
}

TEST(FrameChainText, StopsWhenTheChainDoesNotRise) {
  FakeFrames f;
  f.Link(0, f.Frame(1), 0x1000);
  f.Link(1, f.Frame(0), 0x1001);  // back down
  f.Link(2, f.Frame(2), 0x1002);  // itself
  EXPECT_EQ(FrameChainText(f.Frame(0)).str(), WalkLines({0x1000, 0x1001}));
  EXPECT_EQ(FrameChainText(f.Frame(2)).str(), WalkLines({0x1002}));
}

TEST(FrameChainText, StopsAtAMissingReturnAddress) {
  FakeFrames f;
  f.Link(0, f.Frame(1), 0);
  f.Link(1, 0, 0x1001);
  EXPECT_EQ(FrameChainText(f.Frame(0)).str(), "");
  EXPECT_EQ(FrameChainText(0).str(), "");
}

// A frame that cannot be read ends the walk without a fault.
TEST(FrameChainText, StopsSilentlyAtAFrameItCannotRead) {
  FakeFrames f;
  f.Link(0, f.Frame(1) + 1, 0x1000);        // misaligned
  f.Link(2, ~std::uintptr_t{0xF}, 0x1002);  // far above the stack
  EXPECT_EQ(FrameChainText(f.Frame(0)).str(), WalkLines({0x1000}));
  EXPECT_EQ(FrameChainText(f.Frame(2)).str(), WalkLines({0x1002}));
  static std::uintptr_t notOnTheStack[2] = {0, 0x1003};
  EXPECT_EQ(FrameChainText(reinterpret_cast<std::uintptr_t>(notOnTheStack)).str(), "");
}

volatile int g_keepFrames = 0;

[[gnu::noinline]] void CallDump() {
  DumpCallStack();
  g_keepFrames = g_keepFrames + 1;  // no tail call: this frame stays on the chain
}

[[gnu::noinline]] void DumpAtDepth(int depth) {
  if (depth == 0) {
    DumpCallStack();
  } else {
    DumpAtDepth(depth - 1);
  }
  g_keepFrames = g_keepFrames + 1;
}

void DumpDeep() { DumpAtDepth(30); }

TEST(DumpCallStack, BeginsAtTheReturnIntoItsCaller) {
  const Lines lines = SplitLines(ConsoleOutputOf(CallDump));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "");
  ASSERT_TRUE(std::regex_match(lines[1], kWalkLine)) << lines[1];
  const std::uintptr_t first = ParseHex(lines[1].substr(3, 16));
  const auto callDump = reinterpret_cast<std::uintptr_t>(&CallDump);
  EXPECT_GT(first, callDump);
  EXPECT_LT(first, callDump + kRoutineSpan);
  EXPECT_EQ(lines.back(), "");
}

TEST(DumpCallStack, WritesTwelveWholeLinesOfALongChain) {
  const std::string out = ConsoleOutputOf(DumpDeep);
  const Lines lines = SplitLines(out);
  ASSERT_EQ(lines.size(), 14u) << out;
  EXPECT_EQ(lines[0], "");
  for (std::size_t i = 1; i <= 12; ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], kWalkLine)) << lines[i];
  }
  EXPECT_EQ(lines[13], "  $");
  EXPECT_EQ(out.size(), 1 + kMaxText + 1);
}

// --- Failures that nothing caught, in a child process ---------------------------------------

// Runs `fail` in a child with the crash report installed; expects the child to end with exit
// code 217 and gives the lines it wrote.
Lines OutputOfFailure(void (*fail)()) {
  return SplitLines(testsupport::OutputOfExit(
      [fail] {
        InstallCrashReport();
        fail();
        std::_Exit(0);
      },
      217));
}

// The test framework catches what its death-test statement throws, so the failure is thrown
// on a thread of its own, where nothing catches it.
void ThrowUncaught(void (*thrower)()) { std::thread(thrower).join(); }

struct UncaughtCase {
  const char* name;
  void (*fail)();
  std::string failureLine;
  bool isException;
};

void PrintTo(const UncaughtCase& c, std::ostream* os) { *os << c.name; }

const std::string kLongMessage(400, 'm');

const UncaughtCase kUncaughtCases[] = {
    {"ExceptionDescendant",
     [] { ThrowUncaught([] { throw EFileError("Cannot open vexmor.log"); }); },
     "ClassName=EFileError : Message=Cannot open vexmor.log", true},
    {"StandardFailure", [] { ThrowUncaught([] { throw std::out_of_range("index 9"); }); },
     "ClassName=std::out_of_range : Message=index 9", true},
    {"NotAnException", [] { ThrowUncaught([] { throw 42; }); },
     "Exception object int is not of class Exception.", false},
    {"LongMessageIsCut", [] { ThrowUncaught([] { throw EFileError(kLongMessage); }); },
     "ClassName=EFileError : Message=" + std::string(255 - 31, 'm'), true},
    {"TerminateWithoutException", [] { std::terminate(); },
     "ClassName=EAbort : Message=Terminated with no exception in flight", true},
};

class UncaughtTest : public ::testing::TestWithParam<UncaughtCase> {};

TEST_P(UncaughtTest, ReportsAndEndsWith217) {
  const UncaughtCase& c = GetParam();
  const Report r = ExpectReport(OutputOfFailure(c.fail), c.failureLine, c.isException);
  EXPECT_NE(r.addr, std::string(16, '0'));
  EXPECT_GT(r.frameCount, 0);
  EXPECT_GT(r.walkLines, 0);
}

INSTANTIATE_TEST_SUITE_P(Objects, UncaughtTest, ::testing::ValuesIn(kUncaughtCases),
                         [](const auto& info) { return std::string(info.param.name); });

[[gnu::noinline]] void ThrowFileError() { throw EFileError("Cannot open vexmor.log"); }

void ThrowFileErrorUncaught() { ThrowUncaught(ThrowFileError); }

// The address of an uncaught exception is the throw's, not a place in the exception machinery.
TEST(CrashReportDeathTest, UncaughtExceptionGivesTheThrowAddress) {
  const Report r = ExpectReport(OutputOfFailure(ThrowFileErrorUncaught),
                                "ClassName=EFileError : Message=Cannot open vexmor.log", true);
  ASSERT_FALSE(r.addr.empty());
  const std::uintptr_t addr = ParseHex(r.addr);
  const auto fn = reinterpret_cast<std::uintptr_t>(&ThrowFileError);
  EXPECT_GT(addr, fn);
  EXPECT_LT(addr, fn + kRoutineSpan);
}

// Memory at page 0 is never mapped.
volatile std::uintptr_t g_lowAddress = 16;

[[gnu::noinline]] void StoreToLowPage() {
  *reinterpret_cast<volatile int*>(g_lowAddress) = 1;
  g_keepFrames = g_keepFrames + 1;
}

volatile int g_dividend = 7;
volatile int g_zero = 0;

[[gnu::noinline]] __attribute__((no_sanitize("integer-divide-by-zero"))) void DivideByZero() {
  g_keepFrames = g_dividend / g_zero;
}

volatile int g_depthLimit = -1;

[[gnu::noinline]] int Recurse(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (depth == g_depthLimit) return 0;
  return Recurse(depth + 1) + pad[0];
}

void OverflowTheStack() { g_keepFrames = Recurse(0); }

struct SignalCase {
  const char* name;
  void (*fail)();
  std::string failureLine;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

const SignalCase kSignalCases[] = {
    {"AccessViolation", StoreToLowPage, "ClassName=EAccessViolation : Message=Access violation"},
    {"StackOverflow", OverflowTheStack, "ClassName=EAccessViolation : Message=Access violation"},
    {"IntegerDivision", DivideByZero, "ClassName=EDivByZero : Message=Division by zero"},
    {"RaisedFpe", [] { std::raise(SIGFPE); }, "ClassName=EMathError : Message=Arithmetic error"},
    {"IllegalInstruction", [] { std::raise(SIGILL); },
     "ClassName=EIllegalInstruction : Message=Illegal instruction"},
    {"Abort", [] { std::abort(); }, "ClassName=EAbort : Message=Aborted"},
};

class SignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalTest, ReportsAndEndsWith217) {
  const SignalCase& c = GetParam();
  const Report r = ExpectReport(OutputOfFailure(c.fail), c.failureLine, true);
  EXPECT_NE(r.addr, std::string(16, '0'));
  EXPECT_GT(r.frameCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The address of a fault is the faulting instruction's, not the address it touched.
TEST(CrashReportDeathTest, AccessViolationGivesTheFaultingCodeAddress) {
  const Report r = ExpectReport(OutputOfFailure(StoreToLowPage),
                                "ClassName=EAccessViolation : Message=Access violation", true);
  ASSERT_FALSE(r.addr.empty());
  const std::uintptr_t addr = ParseHex(r.addr);
  const auto fn = reinterpret_cast<std::uintptr_t>(&StoreToLowPage);
  EXPECT_GE(addr, fn);
  EXPECT_LT(addr, fn + kRoutineSpan);
}

}  // namespace
