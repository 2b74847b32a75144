#include "app/exclude_list.h"

#include <gtest/gtest.h>

namespace {

struct ExcludeCase {
  std::vector<std::string> added;
  std::vector<std::string> items;
  std::string text;
};

TEST(ExcludeList, SplitsSortsQuotesAndIgnoresDuplicates) {
  const ExcludeCase cases[] = {
      {{""}, {}, ""},
      {{"b,a"}, {"a", "b"}, "a,b"},
      {{"a b\tc"}, {"a", "b", "c"}, "a,b,c"},
      {{"\"with blank\""}, {"with blank"}, "\"with blank\""},
      {{"\"say \"\"hi\"\"\""}, {"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"B", "b", "a"}, {"a", "B"}, "a,B"},
      {{"a,,b"}, {"", "a", "b"}, ",a,b"},
      {{",a"}, {"", "a"}, ",a"},
      {{"a,"}, {"", "a"}, ",a"},
      {{"/tmp/x,/Tmp/Y"}, {"/tmp/x", "/Tmp/Y"}, "/tmp/x,/Tmp/Y"},
      {{"\"c,d\""}, {"c,d"}, "\"c,d\""},
  };
  for (const ExcludeCase& c : cases) {
    ExcludeListT list;
    for (const std::string& t : c.added) ExcludeListAdd(list, t);
    EXPECT_EQ(list.items, c.items) << c.added[0];
    EXPECT_EQ(ExcludeListText(list), c.text) << c.added[0];
  }
}

}  // namespace
