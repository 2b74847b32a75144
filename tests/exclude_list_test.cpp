#include "app/exclude_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace {

using testsupport::MakeDirs;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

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

// Which item leaves out a folder: a prefix item every folder whose name begins with it, in any
// case; a folder item (the system's folders, the quarantine folder) exactly that folder and what
// lies below it, in the file system's case; an item that is only shown, none.
TEST(ExcludeList, EachKindOfItemLeavesOutItsOwnFolders) {
  ExcludeListT list;
  for (const char* folder : {"/dev", "/proc", "/sys", "/t/q", "/home/u/found_vexmor"}) {
    ExcludeListAddItem(list, folder, ExcludeKind::Folder);
  }
  ExcludeListAdd(list, "/data/perf,/x/y/,/t/r");
  ExcludeListAddItem(list, "q", ExcludeKind::ShownOnly);
  const struct {
    const char* dir;
    const char* item;  // nullptr: not left out
  } cases[] = {
      {"/dev", "/dev"},
      {"/dev/shm/x", "/dev"},
      {"/proc/1/fd", "/proc"},
      {"/sys", "/sys"},
      {"/devel", nullptr},
      {"/devx/sub", nullptr},
      {"/DEV", nullptr},
      {"/system", nullptr},
      {"/Sys2", nullptr},
      {"/processing", nullptr},
      {"/data/PerfLogsOld", "/data/perf"},
      {"/DATA/perf", "/data/perf"},
      {"/x/y", nullptr},
      {"/x/y/z", "/x/y/"},
      {"q", nullptr},
      {"q/sub", nullptr},
      {"/t/q", "/t/q"},
      {"/t/q/sub", "/t/q"},
      {"/t/quotes", nullptr},
      {"/t/q.old", nullptr},
      {"/t/Q2", nullptr},
      {"/t/Q", nullptr},
      {"/t/rest", "/t/r"},
      {"/home/u/found_vexmor", "/home/u/found_vexmor"},
      {"/home/u/found_vexmor/a/b", "/home/u/found_vexmor"},
      {"/home/u/found_vexmor.old", nullptr},
      {"/home/u/found_vexmorX", nullptr},
  };
  for (const auto& c : cases) {
    const std::string* item = ExcludeListMatch(list, c.dir);
    if (c.item == nullptr) {
      EXPECT_EQ(item, nullptr) << c.dir << " left out by " << *item;
    } else {
      ASSERT_NE(item, nullptr) << c.dir;
      EXPECT_EQ(*item, c.item) << c.dir;
    }
  }
  // Every item is shown, whatever its kind.
  EXPECT_EQ(ExcludeListText(list),
            "/data/perf,/dev,/home/u/found_vexmor,/proc,/sys,/t/q,/t/r,/x/y/,q");
}

// A prefix given for an item that is there as a folder item leaves out what the prefix does;
// a folder item given for a prefix that is there changes nothing.
TEST(ExcludeList, APrefixOfTheSameNameWins) {
  ExcludeListT list;
  ExcludeListAddItem(list, "/dev", ExcludeKind::Folder);
  ExcludeListAdd(list, "/DEV");
  ExcludeListAddItem(list, "/a", ExcludeKind::Prefix);
  ExcludeListAddItem(list, "/a", ExcludeKind::Folder);
  EXPECT_EQ(list.items, (std::vector<std::string>{"/a", "/dev"}));
  for (const char* dir : {"/devel", "/DEV/x", "/ab"}) {
    EXPECT_NE(ExcludeListMatch(list, dir), nullptr) << dir;
  }
}

// Folder items name folders in the file system's case: one that differs from another only in
// case is a folder of its own. The root as a folder item leaves out every folder.
TEST(ExcludeList, FolderItemsKeepTheirCase) {
  ExcludeListT list;
  ExcludeListAddItem(list, "/dev", ExcludeKind::Folder);
  ExcludeListAddItem(list, "/DEV", ExcludeKind::Folder);
  ExcludeListAddItem(list, "/dev", ExcludeKind::Folder);
  EXPECT_EQ(ExcludeListText(list), "/DEV,/dev");
  for (const char* dir : {"/dev/x", "/DEV/x"}) {
    const std::string* item = ExcludeListMatch(list, dir);
    ASSERT_NE(item, nullptr) << dir;
    EXPECT_EQ(*item, std::string(dir).substr(0, 4));
  }
  EXPECT_EQ(ExcludeListMatch(list, "/Dev"), nullptr);

  ExcludeListT root;
  ExcludeListAddItem(root, "/", ExcludeKind::Folder);
  for (const char* dir : {"", "/a", "/a/b"}) {
    EXPECT_NE(ExcludeListMatch(root, dir), nullptr) << dir;
  }
}

// An -xdir item names the folder the user meant, however it was written, taken from the current
// folder (the start folder): where it leads to an existing folder by any other way than its
// plain full path, it leaves out exactly that folder and what lies below it, by its full name.
// A plain full path, and an item that leads to no folder, stay prefixes (a relative one joined
// with the current folder). "@" stands for the current folder's full name.
TEST(ExcludeList, AnItemIsTakenForTheFolderItNames) {
  TempDir dir;
  const std::string& t = dir.path();
  MakeDirs(dir / "coll/keep/sub");
  MakeDirs(dir / "home/u/keep");
  MakeDirs(dir / "home/u/my keep");
  WriteFile(dir / "coll/file.txt", "x");
  std::filesystem::create_directory_symlink(dir / "coll", dir / "lnk");
  ScopedEnv env;
  env.Set("HOME", dir / "home/u");
  const struct {
    const char* given;
    const char* taken;
    std::vector<const char*> leftOut;
    std::vector<const char*> scanned;
  } cases[] = {
      // A closing separator, as tab completion writes it.
      {"@/coll/keep/", "@/coll/keep", {"@/coll/keep", "@/coll/keep/sub"}, {"@/coll/keeper"}},
      // Relative, from the current folder.
      {"coll/keep", "@/coll/keep", {"@/coll/keep", "@/coll/keep/sub"}, {"@/coll/keeper"}},
      {".", "@", {"@", "@/coll"}, {"@x", "@x/coll"}},
      // The profile folder, also inside quotes.
      {"~/keep", "@/home/u/keep", {"@/home/u/keep"}, {"@/home/u/keeper"}},
      {"~", "@/home/u", {"@/home/u", "@/home/u/keep"}, {"@/home/u2"}},
      {"\"~/my keep\"", "@/home/u/my keep", {"@/home/u/my keep/x"}, {"@/home/u/my keeper"}},
      // Through a link: the walk meets the folder by its resolved name.
      {"@/lnk/keep", "@/coll/keep", {"@/coll/keep"}, {"@/coll/keeper", "@/lnk/keeper"}},
      {"lnk/keep/", "@/coll/keep", {"@/coll/keep"}, {"@/coll/keeper"}},
      // ".", ".." and "//" levels.
      {"@/coll/keep/sub/..", "@/coll/keep", {"@/coll/keep"}, {"@/coll/keeper"}},
      {"coll/./keep", "@/coll/keep", {"@/coll/keep"}, {"@/coll/keeper"}},
      {"@//coll//keep", "@/coll/keep", {"@/coll/keep"}, {"@/coll/keeper"}},
      // A plain full path stays a prefix, in any case, as does one of no folder.
      {"@/coll/keep", "@/coll/keep", {"@/coll/keep", "@/coll/keeper", "@/COLL/Keep"}, {"@/col"}},
      {"@/coll/kee", "@/coll/kee", {"@/coll/keep", "@/coll/keeper"}, {"@/coll/ke"}},
      // No folder of that name: the text is kept, joined with the current folder.
      {"coll/gone", "@/coll/gone", {"@/coll/gone", "@/coll/goner"}, {"@/coll/keep"}},
      {"coll/gone/", "@/coll/gone/", {"@/coll/gone/x"}, {"@/coll/gone"}},
      {"coll/file.txt", "@/coll/file.txt", {"@/coll/file.txt"}, {"@/coll"}},
      {"~/gone", "@/home/u/gone", {"@/home/u/gone", "@/home/u/goner"}, {"@/home/u"}},
      // Empty items leave out nothing, the current folder neither.
      {",", "", {}, {"@", "@/coll", ""}},
  };
  const auto at = [&t](const char* text) {
    std::string r = text;
    if (r.rfind('@', 0) == 0) r = t + r.substr(1);
    return r;
  };
  for (const auto& c : cases) {
    ExcludeListT list;
    ExcludeListAddTaken(list, at(c.given));
    EXPECT_EQ(list.items, std::vector<std::string>{at(c.taken)}) << c.given;
    for (const char* d : c.leftOut) {
      EXPECT_NE(ExcludeListMatch(list, at(d)), nullptr) << c.given << " scans " << d;
    }
    for (const char* d : c.scanned) {
      EXPECT_EQ(ExcludeListMatch(list, at(d)), nullptr) << c.given << " leaves out " << d;
    }
  }
}

}  // namespace
