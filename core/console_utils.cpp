#include "core/console_utils.h"

#include <vector>

#include "core/constant.h"
#include "platform/console.h"
#include "platform/filesys.h"
#include "platform/process.h"

Text ProgramPath;

namespace {

// The directory the program was started in: where the data-file search begins, whatever
// directory the walk has entered since.
std::string g_dataSearchStart;
// A start directory that has no name (its file system was detached, or it was removed) is held
// open instead, from start-up on: relative names of the search are taken from it. When it
// could not be opened they lead nowhere, never to the directory that is current then.
bool g_startNameless = false;
Directory g_namelessStart;

bool IsRelative(const std::string& name) { return !name.empty() && name[0] != kPathSep; }

// `name` taken from the start directory when it is relative (before start-up: from the current
// directory). A relative name stays relative when the start directory has no name.
std::string FromStartDir(const std::string& name) {
  if (!IsRelative(name) || g_dataSearchStart.empty()) return name;
  const char last = g_dataSearchStart.back();
  return last == kPathSep ? g_dataSearchStart + name : g_dataSearchStart + kPathSep + name;
}

// The name a hit is given by: its full path, or the relative name in a nameless start directory.
std::string FoundName(const std::string& hit) {
  return g_startNameless && IsRelative(hit) ? hit : ExpandPath(hit);
}

// Takes the current directory as the start directory: by its name, or held open when it has
// none.
void TakeDataSearchStart() {
  SetDataSearchStart(CurrentDirectory());
  if (!g_dataSearchStart.empty()) return;
  g_startNameless = true;
  // Held only to pass through it: its data files are opened relative to it, which needs no right
  // to list it.
  g_namelessStart.Hold(".");
}

bool HasWildcard(const Text& name) { return name.contains("?") || name.contains("*"); }

// Looks for `name` in each entry of a search list; an empty entry stands for the name itself.
bool SearchList(const Text& list, const Text& name, std::string& hit) {
  std::string_view rest = list;
  while (true) {
    const std::size_t cut = rest.find(kListSep);
    std::string dir(rest.substr(0, cut));
    std::string candidate = name.str();
    if (!dir.empty()) {
      const char last = dir.back();
      candidate =
          (last == kPathSep || last == ':') ? dir + name.str() : dir + kPathSep + name.str();
    }
    candidate = FromStartDir(candidate);
    if (IsRegularFile(DataFileAt(candidate))) {
      hit = candidate;
      return true;
    }
    if (cut == std::string_view::npos) return false;
    rest.remove_prefix(cut + 1);
  }
}

// The second list: the system's data folders, then the values of windir and NWDOSCFG.
Text SystemSearchList() {
  Text list;
  for (const std::string& dir : SystemDataDirs()) list += dir + kListSep;
  return list + GetEnvironment("windir") + kListSep + GetEnvironment("NWDOSCFG");
}

}  // namespace

void InitUtilities() {
  ProgramPath = Text(ExpandPath(ProcessProgramPath()));
  TakeDataSearchStart();
  if (ConsoleCursorColumn() != 1) ConsoleWriteLine();
  IoResult();
  if (ConsoleWidth() > kMaxConsoleWidth) {
    ConsoleWriteLine();
    ConsoleWriteLine("[!] WARNING:  Your terminal resolution (width=" +
                     std::to_string(ConsoleWidth()) + ") is not supported by this program");
    ConsoleWriteLine(
        "and may produce strange program outputs or malfunction! Please reduce to 254 chars!");
    ConsoleWriteLine();
  }
}

Text ShortenPath(const Text& path, std::uint8_t width) {
  if (width >= path.size() || width <= 7) return path;
  // The window of the tail and the place of its separator are counted in bytes, as the column
  // is; a cut that lands inside a UTF-8 letter leaves the whole letter out, so the line never
  // gets longer.
  const std::string_view p = path;
  const std::size_t window = p.size() - (width - 4u);
  const std::size_t sep = p.find(kPathSep, window);
  std::size_t from = 0;
  if (width - 4u >= 32 && sep != std::string_view::npos && sep - window + 1 >= 2 &&
      sep - window + 1 <= 16) {
    from = sep;
  } else {
    from = TailCutAtLetter(p, p.size() - (width - 5u));
  }
  return Text(p.substr(0, FrontCutAtLetter(p, 3))) + ".." + p.substr(from);
}

int BannerWidth() {
  const int w = MinInt(255, ConsoleWidth()) - 2;
  return w < 16 ? 79 : w;
}

Text BannerLine(const Text& msg) {
  Text r = "----=[ " + msg + " ]=----";
  const auto width = static_cast<std::size_t>(BannerWidth());
  while (r.size() < width) r += '-';
  return r;
}

int CharClassColor(unsigned char c) {
  int color = 7;
  if (c < '0') color = 3;
  if (c >= 91 && c <= 96) color = 11;
  if (c > 'z') color = 9;
  if (c == 254) color = 15;
  return color;
}

void WriteColoredLine(const Text& text) {
  // Each run of one colour is one write, so that a UTF-8 letter (all its bytes above "z") is
  // written whole and the console escapes only what a cut left of one.
  std::string_view rest = text;
  while (!rest.empty()) {
    const int color = CharClassColor(static_cast<unsigned char>(rest[0]));
    std::size_t run = 1;
    while (run < rest.size() && CharClassColor(static_cast<unsigned char>(rest[run])) == color) {
      ++run;
    }
    ConsoleSetColor(color);
    ConsoleWrite(rest.substr(0, run));
    rest.remove_prefix(run);
  }
  ConsoleWriteLine();
  ConsoleSetColor(7);
}

void WritePlainLine(std::string_view text) {
  ConsoleSetColor(7);
  ConsoleWriteLine(text);
}

void FlushKeys() {
  while (ConsoleKeyPressed()) ConsoleReadKey();
}

void PlayTone(std::uint16_t hz, std::uint16_t ms) {
  ConsoleSound(hz);
  ConsoleDelay(ms);
  ConsoleNoSound();
}

void HaltProgram(std::uint8_t code) {
  ConsoleNoSound();
  ProcessExit(code);
}

Text FileBaseName(const Text& path) {
  std::string_view s = path;
  const std::size_t sep = s.find_last_of(kPathSep);
  if (sep != std::string_view::npos) s.remove_prefix(sep + 1);
  const std::size_t dot = s.find_last_of('.');
  if (dot != std::string_view::npos) s = s.substr(0, dot);
  return Text(s);
}

Text ProgramDir(const Text& path) {
  const std::string full = ExpandPath(path.str());
  const std::size_t sep = full.find_last_of(kPathSep);
  std::string dir = sep == std::string::npos ? std::string() : full.substr(0, sep + 1);
  if (dir.empty()) {
    dir = CurrentDirectory();
    if (dir.empty() || dir.back() != kPathSep) dir += kPathSep;
  }
  return Text(dir);
}

bool FindDataFile(const Text& name, Text& found) {
  std::string hit;
  bool ok = false;
  if (!HasWildcard(name)) {
    const Text first = ProgramDir(ProgramPath) + kListSep + GetEnvironment("PATH");
    const std::string own = FromStartDir(name.str());
    ok = IsRegularFile(DataFileAt(own)) || SearchList(first, name, hit) ||
         SearchList(kListSep + SystemSearchList(), name, hit);
    if (ok && hit.empty()) hit = own;
  }
  found = ok ? Text(FoundName(hit)) : name;
  IoResult();
  return ok;
}

FileLocation DataFileAt(const std::string& found) {
  return {g_startNameless && IsRelative(found) ? &g_namelessStart : nullptr, found, true};
}

void SetDataSearchStart(const std::string& dir) {
  g_dataSearchStart = dir;
  g_startNameless = false;
  g_namelessStart.Close();
}

Directory MakeDirPath(std::string_view path) {
  Directory made;
  made.MakeAndOpen(std::string(path));
  IoResult();
  return made;
}
