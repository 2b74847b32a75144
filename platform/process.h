// Process and environment services, and the platform's own choices that the core reads.
#pragma once

#include <string>
#include <vector>

// Records the program's arguments (argv[1..]) and its own path; called once from main().
void ProcessInit(int argc, char** argv);
// The running program's full path.
std::string ProcessProgramPath();
const std::vector<std::string>& ProcessArguments();
// The value of an environment variable; empty when it is missing.
std::string GetEnvironment(const std::string& name);
// The user's profile folder, without a closing separator.
std::string UserProfileDir();
// Ends the process with `code` after flushing standard output; does not return.
[[noreturn]] void ProcessExit(int code);

// A routine that every way out of the process calls first, with the exit code. The program sets
// none. A harness that feeds many inputs to one process sets one that throws, so that an input
// that ends the program ends that input only; a hook that returns lets the exit go ahead.
using ExitHook = void (*)(int code);
void SetExitHook(ExitHook hook);
// Calls the hook, when one is set, with `code`; returns when there is none.
void RunExitHook(int code);

// Interrupts (SIGINT, SIGTERM, SIGHUP, SIGQUIT) that arrive between HoldInterrupts and
// ReleaseInterrupts wait until the release, so that what the program does in between (a
// finding's copy, delete and log record) is done whole.
void HoldInterrupts();
void ReleaseInterrupts();
// True when an interrupt arrived while held and waits for the release.
bool InterruptPending();

// The name of a data file beside the program that carries the program's own name with another
// extension.
std::string ProgramCompanionFile(const std::string& programPath, const std::string& extension);

// Words of the version text.
const char* PlatformWord();
const char* ProcessorWord();

// Folders that are never walked, nor anything below them (pseudo file systems on this platform).
std::vector<std::string> SystemExcludeDirs();

// The fixed folders searched for data files after the PATH list, before the values of
// `windir` and `NWDOSCFG`.
std::vector<std::string> SystemDataDirs();

// True when an argument names an option ("-" only here: "/x" is an absolute path).
bool IsOptionPrefix(char c);
