#include "app/exclude_list.h"

#include <algorithm>
#include <string_view>

#include "core/constant.h"
#include "platform/filesys.h"
#include "platform/process.h"

namespace {

bool IsSplitChar(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool NeedsQuotes(const std::string& item) {
  return std::any_of(item.begin(), item.end(),
                     [](char c) { return IsSplitChar(c) || c == ',' || c == '"'; });
}

// Inserts `item` as `kind` at its place in the case-insensitive order unless it is there
// already. A prefix leaves out every folder that an item of the same letters in any case
// leaves out: a prefix given for such an item makes it a prefix, and nothing is added beside a
// prefix. Items of the other kinds name folders in the file system's case, so two of them that
// differ in case are two items.
void InsertSorted(ExcludeListT& list, const std::string& item, ExcludeKind kind) {
  const std::string key = UpperName(item);
  auto pos =
      std::lower_bound(list.items.begin(), list.items.end(), key,
                       [](const std::string& a, const std::string& k) { return UpperName(a) < k; });
  for (auto same = pos; same != list.items.end() && UpperName(*same) == key; ++same) {
    const auto at = static_cast<std::size_t>(same - list.items.begin());
    if (kind == ExcludeKind::Prefix) {
      list.kinds[at] = kind;
      return;
    }
    if (list.kinds[at] == ExcludeKind::Prefix) return;
    if (*same == item) {
      if (kind == ExcludeKind::Folder) list.kinds[at] = kind;
      return;
    }
  }
  const auto at = static_cast<std::size_t>(pos - list.items.begin());
  list.items.insert(pos, item);
  list.kinds.insert(list.kinds.begin() + static_cast<std::ptrdiff_t>(at), kind);
}

// True when the item `item` of kind `kind` leaves out `dir`, whose upper-case form is `upper`.
bool Covers(const std::string& item, ExcludeKind kind, const std::string& dir,
            const std::string& upper) {
  if (item.empty()) return false;
  switch (kind) {
    case ExcludeKind::Prefix: {
      const std::string key = UpperName(item);
      return upper.compare(0, key.size(), key) == 0;
    }
    case ExcludeKind::Folder: {
      // A closing separator is not part of the folder's name: "/" is the root, below which
      // every folder lies (the walk names the root itself "").
      std::size_t length = item.size();
      if (item[length - 1] == kPathSep) --length;
      return dir.compare(0, length, item, 0, length) == 0 &&
             (dir.size() == length || dir[length] == kPathSep);
    }
    case ExcludeKind::ShownOnly:
      return false;
  }
  return false;
}

// Calls `add` with each item of `text`: split at commas and, outside double quotes, at blanks
// and control characters; a quoted item may hold a doubled quote for one quote. A comma at
// either end gives an empty item.
template <typename Add>
void SplitItems(const std::string& text, Add add) {
  if (text.empty()) return;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    // One item: a quoted text, or the characters up to a comma, blank or control character.
    std::string item;
    while (i < n && IsSplitChar(text[i])) ++i;
    if (i < n && text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(text[i++]);
      }
    } else {
      while (i < n && text[i] != ',' && !IsSplitChar(text[i])) item.push_back(text[i++]);
    }
    add(item);
    while (i < n && IsSplitChar(text[i])) ++i;
    if (i >= n) break;
    if (text[i] == ',') {
      ++i;
      if (i >= n) {
        add(std::string());
        break;
      }
    }
  }
}

// True when `path` is written as a full path in its plain form: absolute, with no empty, "." or
// ".." level and no closing separator (the root "/" alone is plain).
bool IsResolvedForm(const std::string& path) {
  if (path.empty() || path[0] != kPathSep) return false;
  if (path.size() == 1) return true;
  std::size_t from = 1;
  while (true) {
    const std::size_t end = std::min(path.find(kPathSep, from), path.size());
    const std::string_view level(path.data() + from, end - from);
    if (level.empty() || level == "." || level == "..") return false;
    if (end == path.size()) return true;
    from = end + 1;
  }
}

// `path` with a leading "~" (alone or before a separator) replaced by the profile folder; as it
// is where it has none or no profile folder is known.
std::string WithProfileFolder(const std::string& path) {
  if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != kPathSep)) return path;
  const std::string profile = UserProfileDir();
  if (profile.empty()) return path;
  // The root as the profile folder gives "/x" for "~/x", not "//x".
  if (profile.size() == 1 && path.size() > 1) return path.substr(1);
  return profile + path.substr(1);
}

// Sets `full` to the full name of the folder `path` leads to (from the current folder, links
// followed), asked of the folder itself as the quarantine folder's is. False when `path` leads
// to no folder or its name cannot be asked.
bool FolderFullName(const std::string& path, std::string& full) {
  Directory folder;
  if (folder.Hold(path)) full = folder.FullName();
  IoResult();
  return !full.empty();
}

}  // namespace

void ExcludeListAdd(ExcludeListT& list, const std::string& text) {
  SplitItems(text, [&](const std::string& item) { InsertSorted(list, item, ExcludeKind::Prefix); });
}

void ExcludeListAddTaken(ExcludeListT& list, const std::string& text) {
  SplitItems(text, [&](const std::string& item) {
    const TakenExcludeItem taken = TakeExcludeItem(item);
    InsertSorted(list, taken.item, taken.kind);
  });
}

TakenExcludeItem TakeExcludeItem(const std::string& given) {
  if (given.empty()) return {};
  if (IsResolvedForm(given)) {
    // Only a link on the way makes the folder's full name differ from the text.
    std::string full;
    if (!FolderFullName(given, full) || full == given) return {given, ExcludeKind::Prefix};
    return {full, ExcludeKind::Folder};
  }
  const std::string path = WithProfileFolder(given);
  if (std::string full; FolderFullName(path, full)) return {full, ExcludeKind::Folder};
  if (!path.empty() && path[0] == kPathSep) return {path, ExcludeKind::Prefix};
  const std::string current = CurrentDirectory();
  IoResult();
  if (current.empty()) return {path, ExcludeKind::Prefix};
  return {current == std::string(1, kPathSep) ? current + path : current + kPathSep + path,
          ExcludeKind::Prefix};
}

void ExcludeListAddItem(ExcludeListT& list, const std::string& item, ExcludeKind kind) {
  InsertSorted(list, item, kind);
}

const std::string* ExcludeListMatch(const ExcludeListT& list, const std::string& dir) {
  // Whole names on both sides: the quarantine folder's item may be longer than a text.
  const std::string upper = UpperName(dir);
  for (std::size_t k = 0; k < list.items.size(); ++k) {
    if (Covers(list.items[k], list.kinds[k], dir, upper)) return &list.items[k];
  }
  return nullptr;
}

std::string ExcludeListText(const ExcludeListT& list) {
  std::string r;
  for (std::size_t k = 0; k < list.items.size(); ++k) {
    if (k > 0) r += ',';
    const std::string& item = list.items[k];
    if (!NeedsQuotes(item)) {
      r += item;
      continue;
    }
    r += '"';
    for (char c : item) {
      if (c == '"') r += '"';
      r += c;
    }
    r += '"';
  }
  return r;
}

void ExcludeListClear(ExcludeListT& list) {
  list.items.clear();
  list.kinds.clear();
}
