// What every fuzz target shares: a private working folder, the console kept off the terminal,
// and the program's ways out turned into an exception that ends one input only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace fuzzsupport {

// Thrown by the exit hook in place of ending the process.
struct ExitTaken {
  int code;
};

// Start-up of a target: a fresh working folder that the process enters (removed at exit),
// standard input from /dev/null (a fatal screen that waits for ENTER returns at once), console
// output captured and dropped, and the throwing exit hook. With `withDataFiles` the data files
// of the build (signature-name files and the extension file) are copied into the folder.
// The paths among `argv` (the inputs, and the values of libFuzzer's path flags) are made
// absolute first, as libFuzzer reads and writes them after the start-up.
void Setup(int* argc, char*** argv, bool withDataFiles);

// Writes `bytes` into `name` in the working folder, replacing it.
void WriteWorkFile(const std::string& name, const std::uint8_t* bytes, std::size_t size);
void WriteWorkFile(const std::string& name, std::string_view bytes);
void RemoveWorkFile(const std::string& name);

// Watches one input's run for a way out; made at the start of each input, it also drops the
// console output of the previous one. The hook records every exit code it is called with, also
// when a caller catches the exception (the single-file scanner catches everything).
class ExitWatch {
 public:
  ExitWatch();
  bool Taken() const;
  int Code() const;
};

// Reports a finding and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Finding(const std::string& what);

// Aborts unless `code` is one of `allowed`.
void ExpectExitIn(int code, std::initializer_list<int> allowed, std::string_view target);

}  // namespace fuzzsupport
