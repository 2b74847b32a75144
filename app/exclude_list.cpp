#include "app/exclude_list.h"

#include <algorithm>

#include "core/constant.h"
#include "platform/filesys.h"

namespace {

bool IsSplitChar(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool NeedsQuotes(const std::string& item) {
  return std::any_of(item.begin(), item.end(),
                     [](char c) { return IsSplitChar(c) || c == ',' || c == '"'; });
}

// Inserts `item` as `kind` at its place in the case-insensitive order unless it is there
// already. A prefix given for an item that is there as another kind makes it a prefix.
void InsertSorted(ExcludeListT& list, const std::string& item, ExcludeKind kind) {
  const std::string key = UpperName(item);
  auto pos =
      std::lower_bound(list.items.begin(), list.items.end(), key,
                       [](const std::string& a, const std::string& k) { return UpperName(a) < k; });
  const auto at = static_cast<std::size_t>(pos - list.items.begin());
  if (pos != list.items.end() && UpperName(*pos) == key) {
    if (kind == ExcludeKind::Prefix) list.kinds[at] = kind;
    return;
  }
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
    case ExcludeKind::Folder:
      return dir.compare(0, item.size(), item) == 0 &&
             (dir.size() == item.size() || dir[item.size()] == kPathSep);
    case ExcludeKind::ShownOnly:
      return false;
  }
  return false;
}

}  // namespace

void ExcludeListAdd(ExcludeListT& list, const std::string& text) {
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
    InsertSorted(list, item, ExcludeKind::Prefix);
    while (i < n && IsSplitChar(text[i])) ++i;
    if (i >= n) break;
    if (text[i] == ',') {
      ++i;
      if (i >= n) {
        InsertSorted(list, std::string(), ExcludeKind::Prefix);
        break;
      }
    }
  }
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
