#include "app/exclude_list.h"

#include <algorithm>

#include "core/constant.h"

namespace {

bool IsSplitChar(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool NeedsQuotes(const std::string& item) {
  return std::any_of(item.begin(), item.end(),
                     [](char c) { return IsSplitChar(c) || c == ',' || c == '"'; });
}

// Inserts `item` at its place in the case-insensitive order unless it is there already.
void InsertSorted(ExcludeListT& list, const std::string& item) {
  const std::string key = UpperName(item);
  auto pos =
      std::lower_bound(list.items.begin(), list.items.end(), key,
                       [](const std::string& a, const std::string& k) { return UpperName(a) < k; });
  if (pos != list.items.end() && UpperName(*pos) == key) return;
  list.items.insert(pos, item);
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
    InsertSorted(list, item);
    while (i < n && IsSplitChar(text[i])) ++i;
    if (i >= n) break;
    if (text[i] == ',') {
      ++i;
      if (i >= n) {
        InsertSorted(list, std::string());
        break;
      }
    }
  }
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

void ExcludeListClear(ExcludeListT& list) { list.items.clear(); }
