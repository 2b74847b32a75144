// The exclude list: directory prefixes, kept sorted without regard to case, duplicates ignored.
#pragma once

#include <string>
#include <vector>

struct ExcludeListT {
  std::vector<std::string> items;
};

// Splits `text` into items at commas and, outside double quotes, at blanks and control
// characters; a quoted item may hold a doubled quote for one quote. Adds each new item.
void ExcludeListAdd(ExcludeListT& list, const std::string& text);
// The items in list order joined by ",", each item that holds a blank, a control character,
// a comma or a double quote enclosed in double quotes.
std::string ExcludeListText(const ExcludeListT& list);
void ExcludeListClear(ExcludeListT& list);
