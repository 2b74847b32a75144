// The command line and its options variable, with the exclude list built from "-xdir=". The
// input is split at its 0 bytes: the first part is the value of the options variable, the others
// are the arguments. The hidden exit (exit code 142) is an expected way out; any other exit is a
// finding. The exclude list must read its own text back to the same items.
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/exclude_list.h"
#include "app/kommando.h"
#include "core/console_utils.h"
#include "core/constant.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "platform/process.h"

// The hidden exit plays tones and waits for seconds before it ends the program; here every
// wait returns at once, so that an input that takes it costs no more than any other.
extern "C" int nanosleep(const struct timespec*, struct timespec* rem) {
  if (rem != nullptr) *rem = timespec{};
  return 0;
}

namespace {

constexpr const char* kVariable = "VEXMOR";
// Options the program asks for.
constexpr const char* kOptions[] = {"version", "?",      "H",    "del",    "log",
                                    "logall",  "logdel", "Warn", "noheur", "debug",
                                    "nofile",  "dep",    "copy", "move",   "xdir"};
// More arguments than a shell passes in practice; the joined line keeps 255 characters anyway.
constexpr std::size_t kMaxArguments = 64;

std::vector<std::string> SplitAtZero(std::string_view all) {
  std::vector<std::string> parts;
  while (parts.size() <= kMaxArguments) {
    const std::size_t cut = all.find('\0');
    parts.emplace_back(all.substr(0, cut));
    if (cut == std::string_view::npos) break;
    all.remove_prefix(cut + 1);
  }
  return parts;
}

// True when `text` holds `word` in any case.
bool HoldsWord(std::string_view text, std::string_view word) {
  std::string upper(text);
  for (char& c : upper) c = UpCaseChar(c);
  return upper.find(word) != std::string::npos;
}

void Ask(const CommandLine& cl) {
  for (const char* option : kOptions) {
    cl.HasOption(option);
    cl.OptionValue(option);
  }
  for (int n = 0; n <= cl.ItemCount + 1 && n <= 255; ++n) cl.Item(static_cast<std::uint8_t>(n));
  for (int n = 0; n <= cl.PathCount + 1 && n <= 255; ++n) cl.Path(static_cast<std::uint8_t>(n));
}

void CheckExcludeList(const Text& xdir, const std::string& raw) {
  for (const std::string& text : {xdir.str(), raw}) {
    ExcludeListT list;
    ExcludeListAdd(list, text);
    const std::string written = ExcludeListText(list);
    // A list of one empty item writes an empty text, which adds nothing.
    if (written.empty()) continue;
    ExcludeListT again;
    ExcludeListAdd(again, written);
    if (again.items != list.items) {
      fuzzsupport::Finding("the exclude list text \"" + written + "\" reads back differently");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::Setup(argc, argv, false);
  ProgramPath = Text("/opt/vexmor/vexmor");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ExitWatch watch;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts = SplitAtZero(all);
  // putenv keeps the text itself (setenv would keep every value ever set); the entry goes
  // before its text changes.
  static std::string assignment;
  unsetenv(kVariable);
  assignment = std::string(kVariable) + "=" + parts[0];
  putenv(assignment.data());
  std::vector<char*> argv{const_cast<char*>("vexmor")};
  for (std::size_t i = 1; i < parts.size(); ++i) argv.push_back(parts[i].data());
  argv.push_back(nullptr);
  ProcessInit(static_cast<int>(argv.size() - 1), argv.data());

  CommandLine* cl = nullptr;
  try {
    cl = CommandLine::Init();
  } catch (const fuzzsupport::ExitTaken& e) {
    fuzzsupport::ExpectExitIn(e.code, {142}, "the command line");
    if (!HoldsWord(all, kHiddenWordA) || !HoldsWord(all, kHiddenWordB)) {
      fuzzsupport::Finding("the hidden exit without both of its words");
    }
    return 0;
  }
  Ask(*cl);
  const Text xdir = cl->OptionValue("xdir");
  cl->Done();
  CheckExcludeList(xdir, std::string(all));
  return 0;
}
