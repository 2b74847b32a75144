#include "app/crash_report.h"

#include <cxxabi.h>

#include <array>
#include <exception>
#include <typeinfo>

#include "core/constant.h"
#include "core/limits.h"
#include "platform/console.h"
#include "platform/crash.h"
#include "platform/process.h"

// In the sanitizer build the address sanitizer would take the fatal signals for a report of
// its own; the program's crash report handles them instead, there as everywhere.
#if defined(__SANITIZE_ADDRESS__)
#define VEXMOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXMOR_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef VEXMOR_ADDRESS_SANITIZER
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
         "allow_user_segv_handler=1";
}
#endif

namespace {

// A code address as 16 upper-case hexadecimal digits.
Text AddressHex(std::uintptr_t address) {
  const auto wide = static_cast<std::uint64_t>(address);
  return HexStr(static_cast<std::uint32_t>(wide >> 32), 8) +
         HexStr(static_cast<std::uint32_t>(wide), 8);
}

[[noreturn]] void EndWithReport(const FailureObject& obj, std::uintptr_t addr,
                                std::int32_t frameCount, const std::uintptr_t* frames) {
  ReportUnhandledException(obj, addr, frameCount, frames);
  ConsoleFlush();
  ProcessExit(kCrashExitCode);
}

// The exception in flight, told by rethrowing it. The standard library's failures carry a
// message as the program's own do, and count with them.
FailureObject DescribeCurrentException() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return DescribeException(EAbort("Terminated with no exception in flight"));
  try {
    std::rethrow_exception(current);
  } catch (const Exception& e) {
    return DescribeException(e);
  } catch (const std::exception& e) {
    return {FailureKindName(e), true, e.what()};
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return {type != nullptr ? ClassNameOf(*type) : std::string("(foreign)"), false, {}};
  }
}

// The terminate handler: an exception that nothing caught.
void OnTerminate() {
  ResetFatalFaultHandlers();
  try {
    std::uintptr_t addr = 0;
    std::array<std::uintptr_t, kMaxBackTraceFrames> frames{};
    const std::int32_t count = CaptureThrowTrace(addr, frames.data(), kMaxBackTraceFrames);
    EndWithReport(DescribeCurrentException(), addr, count, frames.data());
  } catch (...) {
    ProcessExit(kCrashExitCode);
  }
}

FailureObject DescribeFault(FatalFault fault) {
  switch (fault) {
    case FatalFault::AccessViolation:
      return DescribeException(EAccessViolation("Access violation"));
    case FatalFault::DivByZero:
      return DescribeException(EDivByZero("Division by zero"));
    case FatalFault::IntOverflow:
      return DescribeException(EIntOverflow("Arithmetic overflow"));
    case FatalFault::MathError:
      return DescribeException(EMathError("Arithmetic error"));
    case FatalFault::IllegalInstruction:
      return DescribeException(EIllegalInstruction("Illegal instruction"));
    case FatalFault::Abort:
      break;
  }
  return DescribeException(EAbort("Aborted"));
}

// The fatal-signal hook: a fault of the processor or an abort.
void OnFatalFault(FatalFault fault, std::uintptr_t address, std::int32_t frameCount,
                  const std::uintptr_t* frames) {
  try {
    EndWithReport(DescribeFault(fault), address, frameCount, frames);
  } catch (...) {
    ProcessExit(kCrashExitCode);
  }
}

}  // namespace

FailureObject DescribeException(const Exception& e) {
  return {FailureKindName(e), true, e.Message()};
}

Text BackTraceText(std::uintptr_t address) { return "  $" + AddressHex(address); }

void ReportUnhandledException(const FailureObject& obj, std::uintptr_t addr,
                              std::int32_t frameCount, const std::uintptr_t* frames) {
  ConsoleWriteLine("An unhandled exception occurred at $" + AddressHex(addr) + " :");
  if (obj.isException) {
    ConsoleWriteLine(
        Text::WholeLetters("ClassName=" + obj.className + " : Message=" + obj.message));
    ConsoleWriteLine();
  } else {
    ConsoleWriteLine("Exception object " + obj.className + " is not of class Exception.");
  }
  ConsoleWriteLine(BackTraceText(addr));
  ConsoleWriteLine();
  for (std::int32_t i = 0; i < frameCount; ++i) {
    ConsoleWriteLine(std::to_string(i) + "--> " + BackTraceText(frames[i]).str());
    ConsoleWriteLine();
  }
  ConsoleWriteLine();
  ConsoleWriteLine();
  DumpCallStack();
  ConsoleWriteLine("Bye!");
  ConsoleWriteLine();
}

// Not inlined: the walk starts at this routine's own frame, whose return address lies in the
// report.
[[gnu::noinline]] void DumpCallStack() {
  const Text t = FrameChainText(CallerFrame());
  ConsoleWriteLine();
  ConsoleWriteLine(t);
}

Text FrameChainText(std::uintptr_t frame) {
  Text t;
  for (int line = 1; frame != 0; ++line) {
    FrameLink link;
    if (!ReadFrameLink(frame, link) || link.returnAddress == 0) break;
    t += BackTraceText(link.returnAddress) + "\r\n";
    // The chain must rise on the stack; a caller frame of none is no higher.
    if (line == kMaxDumpFrames || link.callerFrame <= frame) break;
    frame = link.callerFrame;
  }
  return t;
}

void InstallCrashReport() {
  std::set_terminate(OnTerminate);
  InstallFatalFaultHook(OnFatalFault);
}
