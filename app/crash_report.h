// The program's own report of a failure that nothing caught: what failed, where, the back
// trace and a walk of the saved frame pointers, written to standard output; then the process
// ends with exit code 217.
#pragma once

#include <cstdint>
#include <string>

#include "core/exception.h"
#include "core/text.h"

// Exit code of a process that ended with the crash report.
inline constexpr int kCrashExitCode = 217;

// Failures that the processor reports, as fatal signals.
class EAccessViolation : public Exception {
 public:
  using Exception::Exception;
};
class EDivByZero : public Exception {
 public:
  using Exception::Exception;
};
class EIntOverflow : public Exception {
 public:
  using Exception::Exception;
};
class EMathError : public Exception {
 public:
  using Exception::Exception;
};
class EIllegalInstruction : public Exception {
 public:
  using Exception::Exception;
};
// The process aborted itself, or was told to terminate with no exception in flight.
class EAbort : public Exception {
 public:
  using Exception::Exception;
};

// A failure object as the report tells it: its class name and, for the common failure class
// and its descendants, its message.
struct FailureObject {
  std::string className;
  bool isException = false;
  std::string message;
};

// The failure object of an Exception or a descendant.
FailureObject DescribeException(const Exception& e);

// "  $" and `address` as 16 upper-case hexadecimal digits.
Text BackTraceText(std::uintptr_t address);

// Writes the report of `obj`, raised at `addr`, with the back trace `frames[0..frameCount)`.
void ReportUnhandledException(const FailureObject& obj, std::uintptr_t addr,
                              std::int32_t frameCount, const std::uintptr_t* frames);

// Writes an empty line and the walk of the frame-pointer chain from this routine's own frame.
void DumpCallStack();

// The walk of the frame-pointer chain from `frame`: one back-trace line (ended by a carriage
// return and a line feed) per return address, at most kMaxDumpFrames of them, while the chain
// rises on the stack; cut at 255 characters. A frame that cannot be read ends the walk.
Text FrameChainText(std::uintptr_t frame);

// Makes the crash report the process's handler for uncaught exceptions and fatal signals.
// The main routine's first step.
void InstallCrashReport();
