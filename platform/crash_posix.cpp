// Fatal signals, back traces and frame-pointer reads for POSIX systems with the GNU C library.
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/crash.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The signal handler runs on a stack of its own, so that a stack overflow is reported too; the
// report formats text and runs the unwinder, which wants room.
constexpr std::size_t kSignalStackSize = 256 * 1024;
alignas(16) char g_signalStack[kSignalStackSize];

// The raw back trace holds the report's frames plus the handler's and the throw machinery's.
constexpr int kRawTraceSlots = kMaxBackTraceFrames + 32;

FatalFaultHook g_hook = nullptr;

struct AddressRange {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
  // True when the `size` bytes at `address` lie inside the range.
  bool Holds(std::uintptr_t address, std::size_t size) const {
    return address >= low && address <= high && high - address >= size;
  }
};

// This thread's stack, read once per thread: the first read may allocate, so installing the
// hook reads it ahead for the main thread, before any signal can arrive.
thread_local AddressRange t_stack;
thread_local bool t_stackKnown = false;

AddressRange ThreadStack() {
  if (!t_stackKnown) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* base = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attr, &base, &size) == 0) {
        const auto low = reinterpret_cast<std::uintptr_t>(base);
        t_stack = {low, low + size};
      }
      pthread_attr_destroy(&attr);
    }
    t_stackKnown = true;
  }
  return t_stack;
}

AddressRange SignalStack() {
  const auto low = reinterpret_cast<std::uintptr_t>(g_signalStack);
  return {low, low + kSignalStackSize};
}

std::uintptr_t PageSize() {
  static const auto size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// True unless the page that holds `address` is not mapped. mincore() tells without touching
// the page; a system that refuses the question leaves the stack bounds as the only check.
bool Mapped(std::uintptr_t address) {
  unsigned char resident = 0;
  void* page = reinterpret_cast<void*>(address & ~(PageSize() - 1));
  return mincore(page, 1, &resident) == 0 || errno != ENOMEM;
}

FatalFault FaultOf(int signo, int code) {
  switch (signo) {
    case SIGSEGV:
    case SIGBUS:
      return FatalFault::AccessViolation;
    case SIGFPE:
      if (code == FPE_INTDIV) return FatalFault::DivByZero;
      if (code == FPE_INTOVF) return FatalFault::IntOverflow;
      return FatalFault::MathError;
    case SIGILL:
      return FatalFault::IllegalInstruction;
    default:
      return FatalFault::Abort;
  }
}

// The code address at which the signal interrupted the program.
std::uintptr_t InterruptedAddress(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// Copies raw[first..n) into `frames`, at most `capacity` of them; returns their number.
std::int32_t CopyFrames(void* const* raw, int first, int n, std::uintptr_t* frames,
                        std::int32_t capacity) {
  std::int32_t count = 0;
  for (int i = first; i < n && count < capacity; ++i) {
    frames[count++] = reinterpret_cast<std::uintptr_t>(raw[i]);
  }
  return count;
}

void OnFatalSignal(int signo, siginfo_t* info, void* context) {
  // A fault inside the report ends the process with the default action.
  ResetFatalFaultHandlers();
  const std::uintptr_t address = InterruptedAddress(context);
  void* raw[kRawTraceSlots];
  const int n = backtrace(raw, kRawTraceSlots);
  // The trace begins in this handler; the report lists the callers of the faulting address.
  // When the unwinder did not pass through it, only this handler and the signal return are
  // left out.
  int first = 0;
  while (first < n && reinterpret_cast<std::uintptr_t>(raw[first]) != address) ++first;
  first = first < n ? first + 1 : std::min(n, 2);
  std::uintptr_t frames[kMaxBackTraceFrames];
  const std::int32_t count = CopyFrames(raw, first, n, frames, kMaxBackTraceFrames);
  if (g_hook != nullptr) g_hook(FaultOf(signo, info->si_code), address, count, frames);
  // The hook does not return; should it, the signal (blocked until now) takes its default
  // action.
  raise(signo);
}

// True when the return address `address` lies in a routine of the C++ runtime that raises an
// exception. The call before it is looked up: a routine that ends in a call that does not
// return (as the throw ends in terminate) has its return address at the next routine's start.
bool InThrowRoutine(void* address) {
  Dl_info info{};
  const void* call = static_cast<const char*>(address) - 1;
  if (dladdr(call, &info) == 0 || info.dli_sname == nullptr) return false;
  const std::string_view name(info.dli_sname);
  return name.find("__cxa_throw") != std::string_view::npos ||
         name.find("__cxa_rethrow") != std::string_view::npos ||
         name.find("rethrow_exception") != std::string_view::npos;
}

}  // namespace

void InstallFatalFaultHook(FatalFaultHook hook) {
  g_hook = hook;
  // What the handler needs is made ready here: the unwinder behind backtrace() is loaded on
  // its first use, and the stack bounds and the page size are read once.
  void* warm[1];
  backtrace(warm, 1);
  ThreadStack();
  PageSize();

  stack_t stack{};
  stack.ss_sp = g_signalStack;
  stack.ss_size = kSignalStackSize;
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&action.sa_mask);
  for (const int signo : kFatalSignals) sigaction(signo, &action, nullptr);
}

void ResetFatalFaultHandlers() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int signo : kFatalSignals) sigaction(signo, &action, nullptr);
}

std::int32_t CaptureThrowTrace(std::uintptr_t& address, std::uintptr_t* frames,
                               std::int32_t capacity) {
  void* raw[kRawTraceSlots];
  const int n = backtrace(raw, kRawTraceSlots);
  // Above the throw lie the terminate handler and the runtime's unwinding; the throw is the
  // return address just below the nearest run of throw routines (a sanitizer's wrapper of the
  // throw makes a run of two). Without one, as for a terminate call of the program's own, the
  // routine that called the terminate handler stands for it.
  int at = 0;
  while (at < n && !InThrowRoutine(raw[at])) ++at;
  if (at < n) {
    while (at < n && InThrowRoutine(raw[at])) ++at;
  } else {
    at = std::min(n, 1);
  }
  address = at < n ? reinterpret_cast<std::uintptr_t>(raw[at]) : 0;
  return CopyFrames(raw, at + 1, n, frames, capacity);
}

// With frame pointers, a frame begins with the caller's frame pointer, followed by the return
// address (x86, x86_64 and the frame records of AArch64 alike).
__attribute__((noinline)) std::uintptr_t CallerFrame() {
  return *static_cast<const std::uintptr_t*>(__builtin_frame_address(0));
}

// Reads raw stack words that the address sanitizer may know as parts of other frames.
__attribute__((no_sanitize("address"))) bool ReadFrameLink(std::uintptr_t frame, FrameLink& link) {
  constexpr std::size_t kLinkBytes = 2 * sizeof(std::uintptr_t);
  if (frame % alignof(std::uintptr_t) != 0) return false;
  if (!ThreadStack().Holds(frame, kLinkBytes) && !SignalStack().Holds(frame, kLinkBytes)) {
    return false;
  }
  if (!Mapped(frame) || !Mapped(frame + kLinkBytes - 1)) return false;
  const auto* words = reinterpret_cast<const std::uintptr_t*>(frame);
  link.callerFrame = words[0];
  link.returnAddress = words[1];
  return true;
}
