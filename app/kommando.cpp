#include "app/kommando.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "core/console_utils.h"
#include "core/constant.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

// The name of the options environment variable, and its fallback when that one is empty.
Text OptionsVariableName() { return UpperStr(FileBaseName(ProgramPath)); }

Text FallbackVariableName(const Text& name) {
  std::size_t p = name.find('-');
  p = (p == std::string::npos || p == 0) ? 9 : p + 1;
  return name.substr(0, p - 1);
}

// The options variable's value, whole: the line is measured after it is joined.
std::string ReadOptionsVariable() {
  const Text name = OptionsVariableName();
  std::string value = GetEnvironment(name.str());
  if (value.empty()) value = GetEnvironment(FallbackVariableName(name).str());
  return value;
}

// Runs of bars become one bar: the empty items between them are dropped.
void CollapseBars(std::string& line) {
  std::string r;
  r.reserve(line.size());
  for (char c : line) {
    if (c != '|' || r.empty() || r.back() != '|') r.push_back(c);
  }
  line = std::move(r);
}

// Keeps `item` as the command line's first item that holds a bar, unless one was kept before.
void NoteBarItem(CommandLine& cl, std::string_view item) {
  if (!cl.BarItem && item.find('|') != std::string_view::npos) cl.BarItem = std::string(item);
}

}  // namespace

CommandLine* CommandLine::Init() {
  // Owned here until it is returned, so that a way out that unwinds (see SetExitHook) frees it.
  auto cl = std::make_unique<CommandLine>();
  cl->Line = std::make_unique<Text>();
  Text& line = *cl->Line;

  // The line is joined whole from its items first, then measured and cut: what the cut would
  // drop is never dropped unseen.
  std::string value(TrimmedWhole(ReadOptionsVariable()));
  for (std::size_t from = 0; from <= value.size();) {
    const std::size_t blank = std::min(value.find(' ', from), value.size());
    NoteBarItem(*cl, std::string_view(value).substr(from, blank - from));
    from = blank + 1;
  }
  std::replace(value.begin(), value.end(), ' ', '|');
  std::string joined = "|" + value;
  if (!value.empty()) joined += '|';
  for (const std::string& arg : ProcessArguments()) {
    NoteBarItem(*cl, arg);
    const std::string_view a = TrimmedWhole(arg);
    if (!a.empty()) {
      joined += a;
      joined += '|';
    }
  }
  CollapseBars(joined);
  joined = std::string(TrimmedWhole(joined));
  cl->JoinedLength = joined.size();
  if (cl->JoinedLength > kCommandLineWarnLength) {
    ConsoleWriteLine("[!] WARNING:  Commandline exceeds internal buffer!");
  }
  line = Text(joined);

  if (line != "|") {
    // Counts items and path arguments; the last character is never examined, and a quoted
    // text hides its bars from the count.
    for (std::size_t i = 1; i < line.size();) {
      char c = line.at1(i);
      if ((c == '-' || IsOptionPrefix(c)) && i > 1 && line.at1(i - 1) == '|') line.set(i - 1, '-');
      c = line.at1(i);
      if (c == '"') {
        const std::size_t close = line.find('"', i);
        if (close == std::string::npos) break;
        i = close + 1;
        c = line.at1(i);
      }
      if (c == '|') {
        ++cl->ItemCount;
        const char next = i < line.size() ? line.at1(i + 1) : '\0';
        if (i < line.size() && !IsOptionPrefix(next) && next != '-' && next != ' ') {
          ++cl->PathCount;
        }
      }
      ++i;
    }
  }
  line = LTrim(RTrim(line));

  if (cl->HasOption(kHiddenWordA) && cl->HasOption(kHiddenWordB)) {
    PlayTone(1000, 3000);
    ConsoleWriteLine(BannerLine("KELD WYQ ruleZ u dudeZ! But not bad 4 ya' :-)"));
    PlayTone(2000, 3000);
    ConsoleWriteLine("Entering the secret area ...");
    ConsoleWriteLine("kommando: command-line unit, revision 1.2");
    ConsoleDelay(5555);
    HaltProgram(142);
  }
  return cl.release();
}

void CommandLine::Done() {
  Line.reset();
  ItemCount = 0;
  PathCount = 0;
  delete this;
}

bool CommandLine::HasOption(const Text& name) const {
  const Text key = UpperStr(Text("|-") + name);
  const Text upper = UpperStr(*Line);
  bool given = upper.contains(key);
  if (upper.contains(key + "-")) given = false;
  if (upper.contains(key + "+")) given = true;
  return given;
}

Text CommandLine::Item(std::uint8_t n) const {
  Text t = *Line + "|";
  const int times = n == 0 ? 256 : n;
  for (int k = 0; k < times; ++k) {
    const std::size_t bar = t.find('|');
    if (bar == std::string::npos) break;
    t = t.substr(bar + 1);
  }
  const std::size_t bar = t.find('|');
  Text r = bar == std::string::npos ? Text() : t.substr(0, bar);
  return UpperItems ? UpperStr(r) : r;
}

Text CommandLine::Path(std::uint8_t n) const {
  if (n == 0) return ProgramPath;
  int counted = 0;
  for (int k = 1; k <= 255; ++k) {
    const Text item = Item(static_cast<std::uint8_t>(k));
    if (item.empty()) return Text();
    if (item[0] == '-' || IsOptionPrefix(item[0])) continue;
    if (++counted == n) return UpperItems ? UpperStr(item) : item;
  }
  return Text();
}

Text CommandLine::OptionValue(const Text& name) const {
  if (!HasOption(name)) return Text();
  const Text colon = UpperStr(name + ":");
  const Text equals = UpperStr(name + "=");
  int k = 1;
  for (; k <= ItemCount; ++k) {
    const Text u = UpperStr(Item(static_cast<std::uint8_t>(k)));
    if (u.find(colon) == 1 || u.find(equals) == 1) break;
  }
  Text v = k <= 255 ? Item(static_cast<std::uint8_t>(k)) : Text();
  if (UpperItems) v = UpperStr(v);
  std::size_t p = v.find('=');
  if (p == std::string::npos) p = v.find(':');
  // p is 0-based here: "above 2" in 1-based counting is above 1.
  if (p == std::string::npos || p + 1 <= 2) return Text();
  return v.substr(p + 1);
}
