#include "app/walk.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "app/main_program.h"
#include "core/constant.h"
#include "platform/console.h"
#include "support/walked_file.h"
#include "test_support.h"

namespace {

using testsupport::ConsoleOutputOf;
using testsupport::FolderOfLength;
using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WalkedFile;
using testsupport::WriteFile;

// Verdicts handed to the walk in place of the scanner, by file name.
std::map<std::string, std::string> g_verdicts;
std::vector<std::string> g_scanned;

void FakeScanner(Text& result, FileToScan& file, std::uint64_t) {
  g_scanned.push_back(file.fullName);
  const auto it = g_verdicts.find(file.fullName);
  result = it == g_verdicts.end() ? Text() : Text(it->second);
}

// The copy routines take the copy's folder open and its name in it; these take a whole path.
Directory FolderOfPath(const std::string& target) {
  Directory folder;
  folder.Open(std::filesystem::path(target).parent_path().string());
  return folder;
}

std::string NameOfPath(const std::string& target) {
  return std::filesystem::path(target).filename().string();
}

CopyOutcome CopyTo(FileToScan& file, const std::string& target) {
  return CopyFile(file, FolderOfPath(target), NameOfPath(target), target);
}

CopyOutcome CopyCheckedTo(FileToScan& file, const std::string& target) {
  return CopyFileChecked(file, FolderOfPath(target), NameOfPath(target), target);
}

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_verdicts.clear();
    g_scanned.clear();
    ScanOptions = ScanOptionsT{};
    ScanCounters = ScanCountersT{};
    ExcludeListClear(ExcludeList);
    QuarantinePath.clear();
    QuarantineFolder.Close();
    NameColumnWidth = 45;
    ScanFileRoutine = FakeScanner;
    testsupport::MakeDirs(dir_ / "tree");
  }
  void TearDown() override {
    ScanFileRoutine = savedScanner_;
    CopyCreateHook = nullptr;
    ScanLogClose();
    ConsoleCaptureTo(nullptr);
  }

  // Runs ProcessFile on one file of the tree and gives what the console got.
  std::string Process(const std::string& name, const std::string& content,
                      const std::string& verdict) {
    const std::string full = dir_ / ("tree/" + name);
    WriteFile(full, content);
    if (!verdict.empty()) g_verdicts[full] = verdict;
    WalkedFile walked(full);
    return ConsoleOutputOf([&] { ProcessFile(walked.file, content.size()); });
  }

  TempDir dir_;
  const FileScanner savedScanner_ = ScanFileRoutine;
};

TEST_F(WalkTest, SixByteFilesAreCountedButNeverScanned) {
  Process("six", "123456", "Would.Be.Found");
  Process("seven", "1234567", "");
  EXPECT_EQ(ScanCounters.FileCount, 2);
  EXPECT_EQ(ScanCounters.ByteCount.Bytes(), 13u);
  ASSERT_EQ(g_scanned.size(), 1u);
  EXPECT_EQ(g_scanned[0], dir_ / "tree/seven");
  EXPECT_EQ(ScanCounters.SuspiciousCount, 0);
}

TEST_F(WalkTest, ResultKindsDecideWhatIsReported) {
  struct Case {
    std::string verdict;
    bool warn;
    bool logAll;
    bool reported;
    std::string logLine;  // empty: none
  };
  const Case cases[] = {
      {"", false, true, false, ""},
      {"[empty]", false, true, false, ""},
      {"Warning: Corrupted_MSDOS-EXE-Head", false, false, false, ""},
      {"Warning: Corrupted_MSDOS-EXE-Head", false, true, false, ";- OK? -"},
      {"Note: Extension_EXE.PE", true, true, true, ";Note: Extension_EXE.PE"},
      {"note: lower case is a finding", false, false, true, ";note: lower case is a finding"},
      {"DOS.Trivial (Trivial.42)", false, false, true, ";DOS.Trivial (Trivial.42)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SetUp();
    ScanOptions.LogEnabled = true;
    ScanOptions.ShowWarnings = c.warn;
    ScanOptions.LogAll = c.logAll;
    const std::string log = dir_ / ("log" + std::to_string(n++));
    ASSERT_TRUE(ScanLogCreate(log));
    const std::string out = Process("f.com", "content!", c.verdict);
    ScanLogClose();
    EXPECT_EQ(ScanCounters.SuspiciousCount, c.reported ? 1 : 0) << c.verdict;
    EXPECT_EQ(out.find(c.verdict) != std::string::npos && !c.verdict.empty(), c.reported)
        << c.verdict;
    const std::string expected = c.logLine.empty() ? "" : dir_ / "tree/f.com" + c.logLine + "\r\n";
    EXPECT_EQ(ReadFile(log), expected) << c.verdict;
  }
}

TEST_F(WalkTest, ReportLineHasAFixedNameColumn) {
  const std::string out = Process("game.com", "content!", "DOS.Test.A");
  const std::string name = dir_ / "tree/game.com";
  ASSERT_LE(name.size(), 45u);
  EXPECT_EQ(out, name + std::string(50 - name.size(), ' ') + "DOS.Test.A\n");

  NameColumnWidth = 120;
  const std::string wide = Process("game2.com", "content!", "X");
  const std::string name2 = dir_ / "tree/game2.com";
  EXPECT_EQ(wide, name2 + std::string(125 - name2.size(), ' ') + "X\n");

  // A name cut inside a letter, at its 255th character or where the column's tail begins: the
  // letter is left out whole and the verdict keeps its column.
  NameColumnWidth = 45;
  const std::string tree = dir_ / "tree/";
  const std::string head = tree.substr(0, 3) + "..";
  const struct {
    std::string letter;
    std::size_t before;  // bytes of the letter before the cut
  } cuts[] = {
      {"\xe2\x9b\x80", 0},     {"\xe2\x9b\x80", 1},     {"\xe2\x9b\x80", 2},
      {"\xe2\x9b\x80", 3},     {"\xd0\x96", 1},         {"\xf0\x9f\x98\x80", 1},
      {"\xf0\x9f\x98\x80", 2}, {"\xf0\x9f\x98\x80", 3},
  };
  for (const auto& c : cuts) {
    const std::size_t size = c.letter.size();
    const bool whole = c.before == size;
    const std::string column255 =
        whole ? head + std::string(40 - size, 'f') + c.letter : head + std::string(40, 'f');
    const std::string name255 = std::string(255 - tree.size() - c.before, 'f') + c.letter + "z.com";
    EXPECT_EQ(Process(name255, "content!", "DOS.Test.A"), column255 + "     DOS.Test.A\n")
        << column255;
    if (c.before == 0 || whole) continue;
    // The column's last 40 characters begin inside the letter.
    const std::string kept(40 - (size - c.before), 'k');
    EXPECT_EQ(Process("h" + c.letter + kept, "content!", "DOS.Test.A"),
              head + kept + std::string(50 - head.size() - kept.size(), ' ') + "DOS.Test.A\n")
        << kept.size();
  }
}

// A column too narrow to shorten a name into cuts the name itself, before the letter that
// straddles the cut; the verdict keeps its column.
TEST_F(WalkTest, ANarrowColumnCutsTheNameBeforeALetter) {
  NameColumnWidth = 5;
  WriteFile(dir_ / "tree/narrow", "content!");
  const std::string narrowName = "narrow";
  Directory treeFolder;
  ASSERT_TRUE(treeFolder.Open(dir_ / "tree"));
  const struct {
    std::string name;
    std::string column;
  } narrow[] = {
      {"/abcdefgh\xd0\x96xyz", "/abcdefgh "},
      {"/abcdefg\xe2\x9b\x80xyz", "/abcdefg  "},
      {"/abcdef\xf0\x9f\x98\x80xyz", "/abcdef   "},
  };
  for (const auto& c : narrow) {
    // The name shown is the one given here; the file is the one in the tree.
    FileToScan file{FileLocation{&treeFolder, narrowName, false}, c.name, {}, {}};
    g_verdicts.emplace(c.name, "N");
    EXPECT_EQ(ConsoleOutputOf([&] { ProcessFile(file, 8); }), c.column + "N\n") << c.column;
  }
}

TEST_F(WalkTest, QuarantineCopyKeepsBytesTimeAndModeUnderItsName) {
  ScanOptions.QuarantineCopy = true;
  HoldQuarantineFolder(dir_ / "q");
  const std::string full = dir_ / "tree/GAME.COM";
  WriteFile(full, "MZ-bytes");
  chmod(full.c_str(), 0640);
  timespec times[2] = {{0, UTIME_OMIT}, {946684800, 0}};
  utimensat(AT_FDCWD, full.c_str(), times, 0);
  g_verdicts[full] = "Heuristic: DOS.File(75%)";
  std::string out;
  ConsoleCaptureTo(&out);
  WalkedFile game(full);
  ProcessFile(game.file, 8);
  for (int i = 2; i <= 10; ++i) {
    const std::string other = dir_ / ("tree/f" + std::to_string(i));
    WriteFile(other, "payload" + std::to_string(i));
    g_verdicts[other] = "X";
    WalkedFile walked(other);
    ProcessFile(walked.file, 8);
  }
  ConsoleCaptureTo(nullptr);
  const std::string copy = dir_ / "q/HeuristicDOS.File75__GAME.COM__0001.COM";
  EXPECT_EQ(ReadFile(copy), "MZ-bytes");
  struct stat st {};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 946684800);
  EXPECT_EQ(ReadFile(dir_ / "q/X__f10__000A"), "payload10");
  EXPECT_TRUE(testsupport::FileExists(full));
  EXPECT_EQ(ScanCounters.DeletedCount, 0);
}

// A sample in quarantine is data: the copy keeps the read and write bits of the file and
// never a set-id, sticky or execute bit, whoever made it.
TEST_F(WalkTest, QuarantineCopyKeepsOnlyTheReadAndWriteBits) {
  const struct {
    unsigned source;
    unsigned copy;
  } cases[] = {{04755, 0644}, {02711, 0600}, {01777, 0666},
               {0755, 0644},  {0444, 0444},  {0600, 0600}};
  ScanOptions.QuarantineCopy = true;
  HoldQuarantineFolder(dir_ / "q");
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "f" + std::to_string(n++) + ".com";
    const std::string full = dir_ / ("tree/" + name);
    WriteFile(full, "sample " + name);
    ASSERT_EQ(chmod(full.c_str(), c.source), 0);
    struct stat st {};
    ASSERT_EQ(stat(full.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 07777, c.source) << "the source's mode could not be set";
    g_verdicts[full] = "V.M";
    WalkedFile walked(full);
    ConsoleOutputOf([&] { ProcessFile(walked.file, 16); });
    const std::string copy = dir_ / ("q/V.M__" + name + "__" + HexStr(n, 4).str() + ".com");
    EXPECT_EQ(ReadFile(copy), "sample " + name);
    ASSERT_EQ(stat(copy.c_str(), &st), 0) << copy;
    EXPECT_EQ(st.st_mode & 07777, c.copy) << std::oct << c.source;
  }
}

TEST_F(WalkTest, MoveDeletesOnlyAfterAGoodCopy) {
  ScanOptions.QuarantineMove = true;
  HoldQuarantineFolder(dir_ / "q");
  Process("a.exe", "virus-a", "V.A");
  EXPECT_FALSE(testsupport::FileExists(dir_ / "tree/a.exe"));
  EXPECT_EQ(ReadFile(dir_ / "q/V.A__a.exe__0001.exe"), "virus-a");

  // A folder that cannot be made: its parent is a file.
  WriteFile(dir_ / "plain", "a file");
  HoldQuarantineFolder(dir_ / "plain/q");
  const std::string out = Process("b.exe", "virus-b", "V.B");
  EXPECT_TRUE(testsupport::FileExists(dir_ / "tree/b.exe"));
  EXPECT_NE(out.find("[!] CopyFile >>>>>> FATAL:  [EFileError] error raised, with message: "
                     "Cannot create file \"" +
                     dir_ / "plain/q/V.B__b.exe__0002.exe\". Not a directory\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(ScanCounters.DeletedCount, 1);
  EXPECT_EQ(ScanCounters.SuspiciousCount, 2);
}

// Beside a quarantine folder, -del deletes a finding only once its copy landed, as -move does:
// a copy that failed leaves the finding where it is, uncounted, and its CopyFile line is all
// that is shown of it. Without a quarantine folder, -del deletes as ever.
TEST_F(WalkTest, DelBesideAQuarantineFolderDeletesOnlyAfterAGoodCopy) {
  enum class Folder { None, Made, HeldByAFile, EveryNameTaken };
  const struct {
    const char* what;
    bool copy, move;
    Folder folder;
    const char* failure;  // the end of the CopyFile line; empty: deleted, nothing shown
  } cases[] = {
      {"-del alone", false, false, Folder::None, ""},
      {"-copy -del, the copy lands", true, false, Folder::Made, ""},
      {"-move -del, the copy lands", false, true, Folder::Made, ""},
      {"-copy -del, a file in the folder's place", true, false, Folder::HeldByAFile,
       ". Not a directory"},
      {"-move -del, a file in the folder's place", false, true, Folder::HeldByAFile,
       ". Not a directory"},
      {"-copy -del, no free name", true, false, Folder::EveryNameTaken, "/tree/c.exe\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    std::filesystem::remove_all(dir_ / "q");
    std::filesystem::remove(dir_ / "plain");
    ScanOptions.DeleteSuspicious = true;
    ScanOptions.QuarantineCopy = c.copy;
    ScanOptions.QuarantineMove = c.move;
    if (c.folder == Folder::HeldByAFile) {
      WriteFile(dir_ / "plain", "a file");
      HoldQuarantineFolder(dir_ / "plain/q");
    } else if (c.folder != Folder::None) {
      HoldQuarantineFolder(dir_ / "q");
    }
    if (c.folder == Folder::EveryNameTaken) {
      for (std::uint32_t n = 1; n <= 4096; ++n) {
        WriteFile(QuarantinePath + "/V.C__c.exe__" + HexStr(n, 4).str() + ".exe", "older");
      }
    }
    const std::string full = dir_ / "tree/c.exe";
    const std::string out = Process("c.exe", "virus-c", "V.C");
    const std::string report = out.substr(0, out.find('\n') + 1);
    EXPECT_EQ(report.find("V.C\n"), report.size() - 4) << out;
    if (*c.failure == 0) {
      EXPECT_FALSE(testsupport::FileExists(full));
      EXPECT_EQ(ScanCounters.DeletedCount, 1);
      EXPECT_EQ(out, report);
      if (c.folder == Folder::Made) {
        EXPECT_EQ(ReadFile(dir_ / "q/V.C__c.exe__0001.exe"), "virus-c");
      }
      continue;
    }
    EXPECT_EQ(ReadFile(full), "virus-c");
    EXPECT_EQ(ScanCounters.DeletedCount, 0);
    EXPECT_EQ(ScanCounters.SuspiciousCount, 1);
    // The report line, then the copy's line alone.
    const std::string rest = out.substr(report.size());
    EXPECT_EQ(rest.find("\n[!] CopyFile >>>>>> FATAL:  [EFileError] error raised, with message: "),
              0u)
        << out;
    const std::string failure = std::string(c.failure) + "\n";
    EXPECT_EQ(rest.rfind(failure), rest.size() - failure.size()) << out;
    EXPECT_EQ(testsupport::CountOf(rest, "\n"), 2u) << out;
  }
}

TEST_F(WalkTest, FailedDeleteIsReported) {
  ScanOptions.DeleteSuspicious = true;
  // A name that cannot be unlinked by anyone, root included: a folder.
  const std::string full = dir_ / "tree/not-a-file";
  testsupport::MakeDirs(full);
  g_verdicts[full] = "V.D";
  WalkedFile walked(full);
  const std::string out = ConsoleOutputOf([&] { ProcessFile(walked.file, 7); });
  EXPECT_NE(out.find("\n[!] FAILED deleting: " + full + "\n"), std::string::npos) << out;
  EXPECT_EQ(ScanCounters.DeletedCount, 0);
  EXPECT_EQ(ScanCounters.SuspiciousCount, 1);
}

TEST_F(WalkTest, SourceEqualToTargetIsNeitherCopiedNorDeleted) {
  const std::string full = dir_ / "tree/same";
  WriteFile(full, "abc");
  WalkedFile same(full);
  EXPECT_EQ(CopyCheckedTo(same.file, full), CopyOutcome::Taken);
  EXPECT_EQ(CopyCheckedTo(same.file, dir_ / "tree/../tree/same"), CopyOutcome::Taken);
  EXPECT_EQ(CopyCheckedTo(same.file, dir_ / "other"), CopyOutcome::Copied);
  EXPECT_EQ(ReadFile(dir_ / "other"), "abc");
}

// A sparse finding's copy holds the same bytes and keeps the holes: it takes no more disk than
// the file, wherever its holes lie.
TEST_F(WalkTest, AQuarantineCopyKeepsTheHolesOfASparseFile) {
  constexpr std::uint64_t kMiB = 1 << 20;
  const struct {
    const char* what;
    std::vector<std::uint64_t> dataAt;  // a 4 KiB block of data at each offset
    std::uint64_t size;
  } cases[] = {
      {"a hole behind a header", {0}, 16 * kMiB},
      {"a hole at the start", {10 * kMiB}, 10 * kMiB + 4096},
      {"holes between blocks", {0, 5 * kMiB, 9 * kMiB}, 12 * kMiB},
      {"no hole", {0}, 4096},
  };
  ScanOptions.QuarantineCopy = true;
  HoldQuarantineFolder(dir_ / "q");
  int n = 0;
  std::string noHoles;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "s" + std::to_string(n++) + ".com";
    const std::string full = dir_ / ("tree/" + name);
    {
      std::ofstream out(full, std::ios::binary);
      for (std::uint64_t at : c.dataAt) {
        out.seekp(static_cast<std::streamoff>(at));
        out << std::string(4096, static_cast<char>('a' + at % 23));
      }
    }
    std::filesystem::resize_file(full, c.size);
    struct stat src {};
    ASSERT_EQ(stat(full.c_str(), &src), 0);
    if (c.dataAt.size() * 4096 < c.size &&
        static_cast<std::uint64_t>(src.st_blocks) * 512 >= c.size) {
      noHoles = "the test's folder keeps no holes";
    }
    g_verdicts[full] = "V.S";
    WalkedFile walked(full);
    const std::string out = ConsoleOutputOf([&] { ProcessFile(walked.file, c.size); });
    const std::string copy = QuarantinePath + "/V.S__" + name + "__" + HexStr(n, 4).str() + ".com";
    EXPECT_EQ(out.find("[!]"), std::string::npos) << out;
    EXPECT_TRUE(ReadFile(copy) == ReadFile(full));
    struct stat dst {};
    ASSERT_EQ(stat(copy.c_str(), &dst), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(dst.st_size), c.size);
    EXPECT_LE(dst.st_blocks, src.st_blocks);
  }
  if (!noHoles.empty()) GTEST_SKIP() << noHoles;
}

TEST_F(WalkTest, LongNamesCutToOneQuarantineNameAreAllKept) {
  ScanOptions.QuarantineMove = true;
  HoldQuarantineFolder(FolderOfLength(dir_ / "q", 244));
  ASSERT_EQ(QuarantinePath.size(), 244u);
  const std::string a = std::string(100, 'a') + "1.com";
  const std::string b = std::string(100, 'a') + "2.com";
  const std::string c = std::string(100, 'a') + "3.com";
  const std::string out =
      Process(a, "first!!", "X") + Process(b, "second!", "X") + Process(c, "third!!", "X");
  EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
  EXPECT_EQ(ScanCounters.DeletedCount, 3);
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(QuarantinePath)) {
    EXPECT_LE(e.path().string().size(), 255u);
    kept.push_back(ReadFile(e.path().string()));
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first!!", "second!", "third!!"}));
}

TEST_F(WalkTest, ASecondRunKeepsTheFirstRunsSample) {
  ScanOptions.QuarantineMove = true;
  HoldQuarantineFolder(dir_ / "q");
  Process("f.com", "first run", "X");
  ScanCounters = ScanCountersT{};
  Process("f.com", "second run", "X");
  EXPECT_EQ(ReadFile(dir_ / "q/X__f.com__0001.com"), "first run");
  EXPECT_EQ(ReadFile(dir_ / "q/X__f.com__0002.com"), "second run");
  EXPECT_FALSE(testsupport::FileExists(dir_ / "tree/f.com"));
}

// The whole path of a copy is cut at 255 characters only while its folder leaves room for the
// counter and the extension; a folder of a longer path gets each finding's whole name.
TEST_F(WalkTest, QuarantineNamesByTheLengthOfTheFolder) {
  const struct {
    std::size_t folder;
    const char* first;
    const char* second;
  } cases[] = {
      {230, "X__f1.com__0001.com", "X__f2.com__0002.com"},
      {244, "X__f1.com_", "X__f2.com_"},
      {250, "X__f1.com__0001.com", "X__f2.com__0002.com"},
      {300, "X__f1.com__0001.com", "X__f2.com__0002.com"},
  };
  for (const auto& c : cases) {
    SetUp();
    ScanOptions.QuarantineMove = true;
    HoldQuarantineFolder(FolderOfLength(dir_ / "q", c.folder));
    ASSERT_EQ(QuarantinePath.size(), c.folder);
    std::string out = Process("f1.com", "sample1", "X");
    out += Process("f2.com", "sample2", "X");
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(QuarantinePath + "/" + c.first), "sample1") << c.folder;
    EXPECT_EQ(ReadFile(QuarantinePath + "/" + c.second), "sample2") << c.folder;
    EXPECT_EQ(ScanCounters.DeletedCount, 2) << c.folder;
    std::filesystem::remove_all(dir_ / "q");
  }
}

TEST_F(WalkTest, NoFreeQuarantineNameLeavesTheOriginal) {
  ScanOptions.QuarantineMove = true;
  HoldQuarantineFolder(dir_ / "q");
  // Every name the finding may take, with each counter value that is tried, holds a sample.
  for (std::uint32_t n = 1; n <= 4096; ++n) {
    WriteFile(QuarantinePath + "/X__f.com__" + HexStr(n, 4).str() + ".com", "older");
  }
  const std::string out = Process("f.com", "sample!", "X");
  EXPECT_NE(out.find("[!] CopyFile >>>>>> FATAL:  [EFileError] error raised, with message: No "
                     "free name in the quarantine folder for \"" +
                     dir_ / "tree/f.com\""),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadFile(QuarantinePath + "/X__f.com__0001.com"), "older");
  EXPECT_EQ(ReadFile(dir_ / "tree/f.com"), "sample!");
  EXPECT_EQ(ScanCounters.DeletedCount, 0);
}

// The name that the seam below took, as another run would, just before the copy's create.
std::string g_takenByAnotherRun;

void TakeTheFirstNameBeforeTheCreate(const Directory& folder, const std::string& name) {
  if (!g_takenByAnotherRun.empty()) return;
  g_takenByAnotherRun = name;
  const int fd = openat(folder.Descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "other run", 9), 9);
  close(fd);
}

// A name that was free when the copy's name was chosen, and that another run takes before the
// copy is made, moves the copy on to the next name: the other run's file stays, the finding is
// copied, and removed as asked.
TEST_F(WalkTest, ANameTakenJustBeforeTheCreateMovesTheCopyOnToTheNextName) {
  const struct {
    const char* what;
    bool copyAndDel;
  } cases[] = {{"-copy -del", true}, {"-move", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ScanOptions.QuarantineCopy = ScanOptions.DeleteSuspicious = c.copyAndDel;
    ScanOptions.QuarantineMove = !c.copyAndDel;
    HoldQuarantineFolder(dir_ / "q");
    g_takenByAnotherRun.clear();
    CopyCreateHook = TakeTheFirstNameBeforeTheCreate;
    const std::string out = Process("f.com", "sample!", "X");
    CopyCreateHook = nullptr;
    EXPECT_EQ(g_takenByAnotherRun, "X__f.com__0001.com");
    EXPECT_EQ(ReadFile(dir_ / "q/X__f.com__0001.com"), "other run");
    EXPECT_EQ(ReadFile(dir_ / "q/X__f.com__0002.com"), "sample!");
    EXPECT_EQ(out.find("[!]"), std::string::npos) << out;
    EXPECT_EQ(ScanCounters.DeletedCount, 1);
    EXPECT_FALSE(testsupport::FileExists(dir_ / "tree/f.com"));
    std::filesystem::remove_all(dir_ / "q");
  }
}

// In a death-test child: copies `source` while the process may write at most 1,000 bytes to a
// file, so that the copy fails part-way as on a full disk; exits with 0 when the copy failed,
// said so, and left no file behind.
void CopyUnderAFileSizeLimit(const std::string& source, const std::string& target) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{1000, 1000};
  setrlimit(RLIMIT_FSIZE, &limit);
  std::string out;
  ConsoleCaptureTo(&out);
  WalkedFile walked(source);
  const bool copied = CopyTo(walked.file, target) == CopyOutcome::Copied;
  ConsoleCaptureTo(nullptr);
  const bool reported = out.find("[!] CopyFile >>>>>> FATAL:  [EFileError]") != out.npos;
  std::_Exit(!copied && reported && !testsupport::FileExists(target) ? 0 : 1);
}

TEST_F(WalkTest, ACopyThatFailsPartWayLeavesNoFileAndTheOriginal) {
  const std::string source = dir_ / "tree/big.com";
  WriteFile(source, std::string(200000, 'v'));
  const std::string target = dir_ / "partial.com";
  EXPECT_EXIT(CopyUnderAFileSizeLimit(source, target), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(testsupport::FileExists(target));
  EXPECT_EQ(ReadFile(source).size(), 200000u);
}

TEST_F(WalkTest, CopyNeverOverwritesAnExistingFile) {
  const std::string source = dir_ / "tree/s.com";
  const std::string target = dir_ / "t.com";
  WriteFile(source, "new");
  WriteFile(target, "old");
  std::string out;
  ConsoleCaptureTo(&out);
  WalkedFile walked(source);
  EXPECT_EQ(CopyTo(walked.file, target), CopyOutcome::Taken);
  // A taken name is no failure of its own: the caller tries the next one.
  EXPECT_EQ(out.find("[!]"), std::string::npos) << out;
  ConsoleCaptureTo(nullptr);
  EXPECT_EQ(ReadFile(target), "old");
}

// What the seam below puts under a file's name between its scan and its copy.
enum class Swap { LinkToDevZero, Fifo, OtherFile };
Swap g_swap = Swap::OtherFile;

// A scanner that judges as FakeScanner does, then moves the file aside (to its name + ".orig")
// and puts something else under its name.
void SwappingScanner(Text& result, FileToScan& file, std::uint64_t size) {
  FakeScanner(result, file, size);
  const std::string& full = file.fullName;
  ASSERT_EQ(rename(full.c_str(), (full + ".orig").c_str()), 0);
  switch (g_swap) {
    case Swap::LinkToDevZero:
      ASSERT_EQ(symlink("/dev/zero", full.c_str()), 0);
      break;
    case Swap::Fifo:
      ASSERT_EQ(mkfifo(full.c_str(), 0644), 0);
      break;
    case Swap::OtherFile:
      WriteFile(full, "another file");
      break;
  }
}

// The same, after opening the file as the scanner does.
void OpeningSwappingScanner(Text& result, FileToScan& file, std::uint64_t size) {
  ASSERT_TRUE(file.file.Open(file.where));
  SwappingScanner(result, file, size);
}

TEST_F(WalkTest, AFileSwappedBetweenScanAndCopyIsNeitherCopiedNorDeleted) {
  struct Case {
    Swap swap;
    bool opened;  // the scanner opened the file before the swap
    bool del;     // -del -copy instead of -move
    std::string why;
  };
  const std::string swapped = "is no longer the file that was scanned";
  const Case cases[] = {
      {Swap::LinkToDevZero, false, false, "Too many levels of symbolic links"},
      {Swap::Fifo, false, false, "Not a regular file"},
      {Swap::OtherFile, false, false, swapped},
      {Swap::LinkToDevZero, false, true, "Too many levels of symbolic links"},
      {Swap::LinkToDevZero, true, false, swapped},
      {Swap::Fifo, true, false, swapped},
      {Swap::OtherFile, true, true, swapped},
  };
  int n = 0;
  for (const Case& c : cases) {
    SetUp();
    ScanFileRoutine = c.opened ? OpeningSwappingScanner : SwappingScanner;
    g_swap = c.swap;
    ScanOptions.QuarantineMove = !c.del;
    ScanOptions.QuarantineCopy = ScanOptions.DeleteSuspicious = c.del;
    const std::string q = dir_ / ("q" + std::to_string(n));
    HoldQuarantineFolder(q);
    const std::string name = "f" + std::to_string(n++) + ".com";
    const std::string out = Process(name, "the sample", "V.X");
    const std::string full = dir_ / ("tree/" + name);
    EXPECT_TRUE(std::filesystem::is_empty(q)) << c.why;
    EXPECT_EQ(ReadFile(full + ".orig"), "the sample") << c.why;
    EXPECT_TRUE(PathExists(full)) << c.why;  // what was swapped in stays too
    EXPECT_EQ(ScanCounters.DeletedCount, 0) << c.why;
    EXPECT_NE(out.find("[!] CopyFile >>>>>> FATAL:  [EFileError] error raised, with message: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(c.why), std::string::npos) << out;
    // -del beside the copy deletes nothing once the copy failed.
    EXPECT_EQ(out.find("FAILED deleting"), std::string::npos) << out;
  }
}

// How the seams below change a finding after it was opened: during its copy (after the first
// block) or before its removal.
enum class Change { None, Truncate, Append, Rewrite };
Change g_change = Change::None;
std::string g_changed;

void ChangeTheFile() {
  // Past the granularity of the file system's clock, so that even a write that keeps the size
  // leaves other times than the open saw.
  usleep(20000);
  const int fd = open(g_changed.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  switch (g_change) {
    case Change::None:
      break;
    case Change::Truncate:
      ASSERT_EQ(ftruncate(fd, 65536), 0);
      break;
    case Change::Append:
      ASSERT_EQ(pwrite(fd, "8 bytes!", 8, 1000000), 8);
      break;
    case Change::Rewrite:
      ASSERT_EQ(pwrite(fd, "ten bytes!", 10, 500000), 10);
      break;
  }
  close(fd);
}

void ChangeAfterTheFirstBlock(std::uint64_t copied) {
  if (copied <= 262144) ChangeTheFile();
}

// Judges as FakeScanner does, with the file opened as the scanner opens it, then changes it.
void ChangingScanner(Text& result, FileToScan& file, std::uint64_t size) {
  ASSERT_TRUE(file.file.Open(file.where));
  FakeScanner(result, file, size);
  ChangeTheFile();
}

// A finding that changed since it was opened, during its copy or before its removal, stays with
// its new bytes: it is neither counted as deleted or moved nor left as a partial copy.
TEST_F(WalkTest, AFileThatChangedIsNeitherMovedNorDeleted) {
  const std::string sample(1000000, 'v');
  const struct {
    const char* what;
    Change change;
    bool duringCopy;  // else before the removal
    bool copy, move, del;
    std::size_t sizeAfter;
    const char* line;  // empty: the file is moved whole
  } cases[] = {
      {"-move, unchanged", Change::None, true, false, true, false, 0, ""},
      {"-move, truncated during the copy", Change::Truncate, true, false, true, false, 65536,
       "[!] FAILED copying, changed since it was scanned: "},
      {"-move, appended to during the copy", Change::Append, true, false, true, false, 1000008,
       "[!] FAILED copying, changed since it was scanned: "},
      {"-move, rewritten during the copy", Change::Rewrite, true, false, true, false, 1000000,
       "[!] FAILED copying, changed since it was scanned: "},
      {"-copy, appended to during the copy", Change::Append, true, true, false, false, 1000008,
       "[!] FAILED copying, changed since it was scanned: "},
      {"-del, appended to before the removal", Change::Append, false, false, false, true, 1000008,
       "[!] FAILED deleting, changed since it was scanned: "},
      {"-del -copy, rewritten during the copy", Change::Rewrite, true, true, false, true, 1000000,
       "[!] FAILED copying, changed since it was scanned: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ScanOptions.QuarantineCopy = c.copy;
    ScanOptions.QuarantineMove = c.move;
    ScanOptions.DeleteSuspicious = c.del;
    const std::string q = dir_ / ("q" + std::to_string(n));
    HoldQuarantineFolder(q);
    const std::string name = "f" + std::to_string(n++) + ".com";
    g_changed = dir_ / ("tree/" + name);
    g_change = c.change;
    if (c.duringCopy) {
      CopyBlockHook = ChangeAfterTheFirstBlock;
    } else {
      ScanFileRoutine = ChangingScanner;
    }
    const std::string out = Process(name, sample, "V.X");
    CopyBlockHook = nullptr;
    if (*c.line == 0) {
      EXPECT_EQ(ReadFile(q + "/V.X__" + name + "__0001.com"), sample);
      EXPECT_FALSE(testsupport::FileExists(g_changed));
      EXPECT_EQ(ScanCounters.DeletedCount, 1);
      continue;
    }
    EXPECT_NE(out.find(c.line + g_changed + "\n"), std::string::npos) << out;
    // A copy that failed is not followed by a delete, with -del neither.
    if (c.copy || c.move) {
      EXPECT_EQ(out.find("FAILED deleting"), std::string::npos) << out;
    }
    std::error_code missing;
    EXPECT_EQ(std::filesystem::file_size(g_changed, missing), c.sizeAfter) << missing.message();
    EXPECT_TRUE(std::filesystem::is_empty(q));
    EXPECT_EQ(ScanCounters.DeletedCount, 0);
    EXPECT_EQ(ScanCounters.SuspiciousCount, 1);
  }
}

// In a death-test child: moves `full` into the quarantine folder, logging, while a second
// thread sends SIGTERM to this thread as soon as the copy `copy` has begun to fill.
void MoveInterruptedMidCopy(const std::string& full, std::uint64_t size, const std::string& copy,
                            const std::string& log) {
  ScanOptions.QuarantineMove = true;
  ScanOptions.LogEnabled = true;
  if (!ScanLogCreate(log)) std::_Exit(2);
  const pthread_t self = pthread_self();
  std::thread interrupter([&] {
    struct stat st {};
    while (stat(copy.c_str(), &st) != 0 || st.st_size == 0) usleep(50);
    pthread_kill(self, SIGTERM);
  });
  interrupter.detach();
  WalkedFile walked(full);
  std::string out;
  ConsoleCaptureTo(&out);
  ProcessFile(walked.file, size);
  std::_Exit(1);  // the interrupt did not end the run
}

TEST_F(WalkTest, AnInterruptEndsALongCopyAndLeavesTheOriginalAndNoRecord) {
  HoldQuarantineFolder(dir_ / "q");
  const std::string full = dir_ / "tree/big.com";
  // Long enough to be interrupted part-way, and written out: the holes of a sparse file would
  // be passed at once.
  constexpr std::uint64_t kSize = 256u << 20;
  {
    std::ofstream out(full, std::ios::binary);
    const std::string block(1 << 20, 'v');
    for (std::uint64_t i = 0; i < kSize / block.size(); ++i) out << block;
  }
  g_verdicts[full] = "V.Big";
  const std::string copy = dir_ / "q/V.Big__big.com__0001.com";
  const std::string log = dir_ / "scan.log";
  EXPECT_EXIT(MoveInterruptedMidCopy(full, kSize, copy, log), ::testing::KilledBySignal(SIGTERM),
              "");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "q"));
  EXPECT_EQ(std::filesystem::file_size(full), kSize);
  EXPECT_EQ(ReadFile(log), "");
}

TEST_F(WalkTest, ALinkToARegularFileIsScannedAsThatFileAndMovedByItsName) {
  ScanOptions.QuarantineMove = true;
  HoldQuarantineFolder(dir_ / "q");
  const std::string root = dir_ / "tree";
  WriteFile(dir_ / "outside.com", "linked sample");
  ASSERT_EQ(symlink((dir_ / "outside.com").c_str(), (root + "/link.com").c_str()), 0);
  g_verdicts[root + "/link.com"] = "V.L";
  ConsoleOutputOf([&] { ScanDirectory(root); });
  EXPECT_EQ(ReadFile(dir_ / "q/V.L__link.com__0001.com"), "linked sample");
  EXPECT_FALSE(PathExists(root + "/link.com"));
  EXPECT_EQ(ReadFile(dir_ / "outside.com"), "linked sample");
  EXPECT_EQ(ScanCounters.DeletedCount, 1);
}

// What a scanner read, by the name the walk gave: each file of the moved-tree test holds
// "folder=" and the path of its folder in the tree.
std::vector<std::pair<std::string, std::string>> g_read;
std::vector<std::pair<std::string, std::string>> g_moves;

// Reads the file as the walk hands it; at the file "trigger", first moves the folders of
// `g_moves` (from, to), as another program could while the walk is deep in the tree.
void MovingScanner(Text&, FileToScan& file, std::uint64_t) {
  if (file.where.name == "trigger") {
    for (const auto& [from, to] : g_moves) ASSERT_EQ(rename(from.c_str(), to.c_str()), 0) << from;
    g_moves.clear();
    return;
  }
  ASSERT_TRUE(file.file.Open(file.where)) << file.fullName;
  std::string bytes(64, '\0');
  const std::int64_t n = file.file.ReadAt(bytes.data(), bytes.size(), 0);
  g_read.emplace_back(file.fullName, bytes.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0));
}

// Folders moved while the walk is below them: on its way back up the walk takes a folder's ".."
// only when it is the folder it came down through, and reaches the levels above again from the
// root by their names otherwise; a folder that is gone from its place is given up. No file of a
// folder outside the tree is read, not even one that has the name of a file still to be read.
TEST_F(WalkTest, AFolderMovedDuringTheWalkNeverLeadsTheWalkOutOfTheTree) {
  constexpr int kDepth = 9;
  constexpr int kFiles = 8;
  const struct {
    const char* what;
    // Folders (below the tree) moved to a folder beside it that holds files of the same names.
    std::vector<std::string> moved;
    // Folders (below the tree; "" is the tree) whose every file must be read.
    std::vector<std::string> whole;
  } cases[] = {
      {"a folder moved out of the folder above it, which stays",
       {"l1/l2/l3/l4"},
       {"", "l1", "l1/l2", "l1/l2/l3", "l1/l2/l3/l4/l5/l6/l7/l8/l9"}},
      {"the folder above it moved away too, so that it cannot be reached again",
       {"l1/l2/l3/l4", "l1/l2/l3"},
       {"", "l1", "l1/l2", "l1/l2/l3/l4/l5/l6/l7/l8/l9"}},
  };
  ScanFileRoutine = MovingScanner;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_read.clear();
    const std::string root = dir_ / ("tree" + std::to_string(n));
    std::string folder;
    for (int level = 0; level <= kDepth; ++level) {
      if (level > 0) folder += (level > 1 ? "/l" : "l") + std::to_string(level);
      testsupport::MakeDirs(root + "/" + folder);
      for (int i = 0; i < kFiles; ++i) {
        WriteFile(root + "/" + folder + "/x" + std::to_string(i), "folder=" + folder);
      }
    }
    WriteFile(root + "/" + folder + "/trigger", "trigger");
    g_moves.clear();
    for (std::size_t m = 0; m < c.moved.size(); ++m) {
      const std::string away = dir_ / ("away" + std::to_string(n) + "-" + std::to_string(m));
      testsupport::MakeDirs(away);
      for (int i = 0; i < kFiles; ++i) WriteFile(away + "/x" + std::to_string(i), "outside");
      const std::string& from = c.moved[m];
      g_moves.emplace_back(root + "/" + from, away + from.substr(from.find_last_of('/')));
    }
    ++n;
    ConsoleOutputOf([&] { ScanDirectory(root); });
    EXPECT_TRUE(g_moves.empty()) << "the trigger was not reached";
    std::map<std::string, int> times;
    for (const auto& [fullName, bytes] : g_read) {
      ++times[fullName];
      // The file read is the one of that name in the tree as the walk went down.
      const std::string inTree = fullName.substr(root.size() + 1);
      const std::size_t slash = inTree.find_last_of('/');
      EXPECT_EQ(bytes, "folder=" + (slash == std::string::npos ? "" : inTree.substr(0, slash)))
          << fullName;
    }
    for (const std::string& whole : c.whole) {
      for (int i = 0; i < kFiles; ++i) {
        const std::string name =
            root + (whole.empty() ? "" : "/" + whole) + "/x" + std::to_string(i);
        EXPECT_EQ(times[name], 1) << name;
      }
    }
  }
}

TEST_F(WalkTest, QuarantineNameIsCleaned) {
  EXPECT_EQ(QuarantineName("Type_Boot6.[1A2B]: x", "a b?.Com", 26),
            "Type_Boot6.1A2Bx__ab.Com__001A.Com");
  EXPECT_EQ(QuarantineName("N", "noext", 1), "N__noext__0001");
}

TEST_F(WalkTest, WalkCountsDirectoriesAndSkipsLinksAndExcludedOnes) {
  const std::string root = dir_ / "tree";
  testsupport::MakeDirs(root + "/a/b");
  testsupport::MakeDirs(root + "/skip/inner");
  testsupport::MakeDirs(dir_ / "outside");
  WriteFile(root + "/a/b/f1", "1234567");
  WriteFile(root + "/skip/inner/f2", "1234567");
  WriteFile(dir_ / "outside/f3", "1234567");
  symlink((dir_ / "outside").c_str(), (root + "/link").c_str());
  mkfifo((root + "/fifo").c_str(), 0644);
  symlink((dir_ / "nowhere").c_str(), (root + "/dangling").c_str());
  ExcludeListAdd(ExcludeList, root + "/skip");
  const std::string out = ConsoleOutputOf([&] { ScanDirectory(root); });
  EXPECT_EQ(ScanCounters.DirectoryCount, 3);  // a, a/b and skip; not the link
  // f1, and the FIFO and the dangling link as files of size 0, never opened (a FIFO's open
  // would block).
  EXPECT_EQ(ScanCounters.FileCount, 3);
  EXPECT_EQ(ScanCounters.ByteCount.Bytes(), 7u);
  EXPECT_EQ(g_scanned, std::vector<std::string>{root + "/a/b/f1"});
  EXPECT_EQ(out, "[!] Hint: Directory " + root +
                     "/skip not scanned, found in the exclude list: " + root + "/skip\n");
}

// The scanner of the count cases: it removes from the tree `g_countRoot` every entry that is
// not on the way to the file it is handed (so that the first file met is the only one left),
// or only that file itself, before the single-file scanner opens it.
enum class Removal { AllButTheWayToTheFile, TheFileItself };
Removal g_removal = Removal::AllButTheWayToTheFile;
std::string g_countRoot;

void RemovingScanner(Text& result, FileToScan& file, std::uint64_t size) {
  g_scanned.push_back(file.fullName);
  if (g_removal == Removal::TheFileItself) {
    ASSERT_EQ(unlink(file.fullName.c_str()), 0) << file.fullName;
    ZKR_ScanASingleFile(result, file, size);
    return;
  }
  std::vector<std::filesystem::path> others;
  for (const auto& e : std::filesystem::recursive_directory_iterator(g_countRoot)) {
    const std::string p = e.path().string();
    if (p != file.fullName && file.fullName.compare(0, p.size() + 1, p + "/") != 0) {
      others.push_back(e.path());
    }
  }
  for (const auto& p : others) std::filesystem::remove_all(p);
}

struct WalkCounts {
  std::int32_t files = 0;
  std::int32_t directories = 0;
  std::uint64_t bytes = 0;
};

// Walks `root`, in a child process under another user's id when `asOtherUser` holds (this
// process runs as the superuser, whom no permission stops); nothing when the child cannot take
// another user's id.
std::optional<WalkCounts> CountsOfWalk(const std::string& root, bool asOtherUser) {
  if (!asOtherUser) {
    ConsoleOutputOf([&] { ScanDirectory(root); });
    return WalkCounts{ScanCounters.FileCount, ScanCounters.DirectoryCount,
                      ScanCounters.ByteCount.Bytes()};
  }
  const std::string out = testsupport::OutputOfExit(
      [&] {
        constexpr gid_t kNobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
          std::printf("no other user\n");
        } else {
          ConsoleOutputOf([&] { ScanDirectory(root); });
          std::printf("%d %d %llu\n", ScanCounters.FileCount, ScanCounters.DirectoryCount,
                      static_cast<unsigned long long>(ScanCounters.ByteCount.Bytes()));
        }
        std::fflush(stdout);
        std::_Exit(0);
      },
      0);
  WalkCounts c;
  unsigned long long bytes = 0;
  if (std::sscanf(out.c_str(), "%d %d %llu", &c.files, &c.directories, &bytes) != 3) {
    return std::nullopt;
  }
  c.bytes = bytes;
  return c;
}

// The counts follow the listing as it stands when each entry's turn comes: an entry removed
// since its folder was listed (its kind, or the file's open, answers "no such file") is not
// counted; in a folder that can be read but not searched, whose entries' kinds cannot be asked,
// the listing's own kind decides, so that its sub-folders count as folders (skipped, as they
// cannot be entered) and only its file as a file.
TEST_F(WalkTest, CountsFollowTheListing) {
  const bool superuser = geteuid() == 0;
  const struct {
    const char* what;
    std::vector<std::string> folders;
    std::vector<std::string> files;  // each of 10 bytes
    FileScanner scanner;
    Removal removal;
    // Mode of the folder "p" of the tree, when it has one: readable but not searchable by the
    // user who walks it (another user, when the tests run as the superuser).
    unsigned unsearchable;
    WalkCounts expected;
  } cases[] = {
      {"entries removed after their folder was listed",
       {"a", "b", "c"},
       {"a/1", "a/2", "a/3", "b/1", "b/2", "c/1"},
       RemovingScanner,
       Removal::AllButTheWayToTheFile,
       0,
       {1, 1, 10}},
      {"files removed just before their open",
       {"a"},
       {"1", "2", "a/1"},
       RemovingScanner,
       Removal::TheFileItself,
       0,
       {0, 1, 0}},
      {"a folder that can be read but not searched",
       {"p", "p/s1", "p/s2", "p/s3"},
       {"p/f"},
       FakeScanner,
       Removal::AllButTheWayToTheFile,
       superuser ? 0744u : 0644u,
       {1, 4, 0}},
  };
  std::string skipped;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ScanFileRoutine = c.scanner;
    g_removal = c.removal;
    const std::string root = dir_ / ("count" + std::to_string(n++));
    g_countRoot = root;
    testsupport::MakeDirs(root);
    for (const std::string& f : c.folders) testsupport::MakeDirs(root + "/" + f);
    for (const std::string& f : c.files) WriteFile(root + "/" + f, "0123456789");
    if (c.unsearchable != 0) {
      // The way to the tree is open to the other user.
      ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
      ASSERT_EQ(chmod(root.c_str(), 0755), 0);
      ASSERT_EQ(chmod((root + "/p").c_str(), c.unsearchable), 0);
    }
    const std::optional<WalkCounts> got = CountsOfWalk(root, c.unsearchable != 0 && superuser);
    if (!got) {
      skipped += std::string(c.what) + ": the test cannot take another user's id; ";
      continue;
    }
    EXPECT_EQ(got->files, c.expected.files);
    EXPECT_EQ(got->directories, c.expected.directories);
    EXPECT_EQ(got->bytes, c.expected.bytes);
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// The system's own folders are left out exactly, with what lies below them; a user's folder whose
// name begins the same way, or that differs in case, is walked.
TEST_F(WalkTest, OnlyTheSystemFoldersAreLeftOut) {
  AddSystemFolders(ExcludeList);
  const struct {
    const char* dir;
    const char* hint;  // the item the hint names; nullptr: walked
  } cases[] = {
      {"/dev", "/dev"},        {"/dev/shm/x", "/dev"}, {"/proc", "/proc"},
      {"/proc/self", "/proc"}, {"/sys", "/sys"},       {"/sys/kernel", "/sys"},
      {"/devel", nullptr},     {"/devx/sub", nullptr}, {"/DEV", nullptr},
      {"/system", nullptr},    {"/Sys2", nullptr},     {"/processing", nullptr},
      {"/home/dev", nullptr},
  };
  for (const auto& c : cases) {
    std::string out;
    ConsoleCaptureTo(&out);
    const bool excluded = IsExcludedDirectory(c.dir);
    ConsoleCaptureTo(nullptr);
    EXPECT_EQ(excluded, c.hint != nullptr) << c.dir;
    if (c.hint == nullptr) {
      EXPECT_EQ(out, "") << c.dir;
    } else {
      EXPECT_NE(out.find(std::string("[!] Hint: Directory ") + c.dir +
                         " not scanned, found in the exclude list: " + c.hint + "\n"),
                std::string::npos)
          << out;
    }
  }
}

TEST_F(WalkTest, ExcludeIsAPlainCaseFoldedPrefix) {
  ExcludeListAdd(ExcludeList, "/DATA/perf,/x/y/");
  std::string out;
  ConsoleCaptureTo(&out);
  EXPECT_TRUE(IsExcludedDirectory("/data/PerfLogsOld"));
  EXPECT_FALSE(IsExcludedDirectory("/x/y"));
  EXPECT_TRUE(IsExcludedDirectory("/x/y/z"));
  EXPECT_FALSE(IsExcludedDirectory("/data"));
  ConsoleCaptureTo(nullptr);
  EXPECT_EQ(Lines(out).size(), 2u);
}

}  // namespace
