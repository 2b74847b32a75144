// Failures that nothing caught, as the operating system and the processor deliver them, and the
// raw reads of the crash report: back traces and the chain of saved frame pointers.
#pragma once

#include <cstdint>

// Addresses of a back trace that the crash report lists at most.
inline constexpr int kMaxBackTraceFrames = 64;

// What a fatal signal says went wrong.
enum class FatalFault {
  AccessViolation,     // a read or write of memory that is not there (or not allowed)
  DivByZero,           // integer division by zero
  IntOverflow,         // integer overflow trap
  MathError,           // any other arithmetic fault (floating point)
  IllegalInstruction,  // an instruction the processor cannot execute
  Abort,               // the process aborted itself
};

// Receives a fatal fault: the code address that faulted and the back trace of its callers
// (`frameCount` addresses in `frames`). Runs inside the signal handler and does not return.
using FatalFaultHook = void (*)(FatalFault fault, std::uintptr_t address, std::int32_t frameCount,
                                const std::uintptr_t* frames);

// Installs `hook` for the fatal signals (on a stack of its own, so that a stack overflow is
// reported too) and readies the back trace and the frame walk for use inside a signal handler.
void InstallFatalFaultHook(FatalFaultHook hook);
// Sets the fatal signals back to their default action, so that a fault during a report ends
// the process at once instead of reporting again.
void ResetFatalFaultHandlers();

// The back trace of an uncaught C++ exception, taken inside the terminate handler: `address`
// gets the code address of the throw, `frames` up to `capacity` addresses of its callers; the
// result is their number.
std::int32_t CaptureThrowTrace(std::uintptr_t& address, std::uintptr_t* frames,
                               std::int32_t capacity);

// A frame's saved links: the caller's frame and the address to which the frame returns.
struct FrameLink {
  std::uintptr_t callerFrame = 0;
  std::uintptr_t returnAddress = 0;
};

// The frame of the routine that calls this one.
std::uintptr_t CallerFrame();
// Reads the links of `frame`. False, without reading, when `frame` cannot be a frame of this
// thread's stack (misaligned, outside the stack, or not mapped), so the read cannot fault.
bool ReadFrameLink(std::uintptr_t frame, FrameLink& link);
