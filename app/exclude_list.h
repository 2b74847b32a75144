// The exclude list: folders left out of the walk, kept sorted without regard to case, duplicates
// ignored.
#pragma once

#include <string>
#include <vector>

// How an item leaves folders out.
enum class ExcludeKind : char {
  // Every folder whose name begins with the item, without regard to case: "/data/perf" also
  // leaves out /DATA/PerfLogsOld, and "/x/y/" what lies below /x/y but not /x/y itself.
  Prefix,
  // Exactly the folder the item names and what lies below it, in the case the file system has:
  // the system's own folders ("/dev" leaves out /dev/shm but neither /devel nor /DEV) and the
  // quarantine folder (".../q" leaves out .../q/sub but neither .../quotes nor .../q.old).
  Folder,
  // No folder: the item is only shown (a folder that is left out by what it is, not by name).
  ShownOnly,
};

struct ExcludeListT {
  std::vector<std::string> items;
  // The kind of each item, in the same order.
  std::vector<ExcludeKind> kinds;
};

// Splits `text` into items at commas and, outside double quotes, at blanks and control
// characters; a quoted item may hold a doubled quote for one quote. Adds each new item as a
// prefix; an item of the same letters in any case that is there already as another kind
// becomes a prefix, which leaves out at least as much.
void ExcludeListAdd(ExcludeListT& list, const std::string& text);
// Splits `text` as ExcludeListAdd does and adds each item as TakeExcludeItem takes it from the
// current folder: the items of a -xdir value, taken once at start-up.
void ExcludeListAddTaken(ExcludeListT& list, const std::string& text);

// An item as the list holds it: its text and how it leaves folders out.
struct TakenExcludeItem {
  std::string item;
  ExcludeKind kind = ExcludeKind::Prefix;
};
// Takes one item that the user gave for the folder meant, from the current folder:
// - a full path already resolved (absolute, no link on its way, no ".", "..", "//" or closing
//   separator) stays as it is, a prefix (the root "/" too);
// - any other item that leads to an existing folder (relative, "~" or "~/..." for the profile
//   folder, through a link, with ".", "..", "//" or a closing separator) becomes that folder's
//   full name, an item of exactly that folder and what lies below it;
// - an item that leads to no folder (missing, a file), or to one whose full name cannot be
//   asked, stays a prefix of its text: "~" replaced by the profile folder, and a relative text
//   joined with the current folder's name (kept as it is where that cannot be asked);
// - an empty item stays empty, a prefix that leaves out nothing.
TakenExcludeItem TakeExcludeItem(const std::string& given);
// Adds `item` whole, whatever characters it holds, as an item of `kind`, unless it is there
// already or a prefix of the same letters in any case is.
void ExcludeListAddItem(ExcludeListT& list, const std::string& item, ExcludeKind kind);
// The first item in list order that leaves out the folder `dir`; nullptr when none does.
const std::string* ExcludeListMatch(const ExcludeListT& list, const std::string& dir);
// The items in list order joined by ",", each item that holds a blank, a control character,
// a comma or a double quote enclosed in double quotes.
std::string ExcludeListText(const ExcludeListT& list);
void ExcludeListClear(ExcludeListT& list);
