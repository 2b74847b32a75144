/*
 * Tests the loader of the DOS signature extension file. Each test writes the file into the
 * temporary work folder, runs LoadDOSSignatureExtension or InitDOSSignatures with console output
 * captured, and checks the rows added after the built-in ones or what a later scan reports. Table
 * rows are numbered from 1, so the built-in rows take 1 to kBuiltInCount and the file's first line
 * becomes row kBuiltInCount + 1 (9 in the expected messages). Files that must end the process are
 * loaded in a child process, and the test compares its exit code and output. The tests near the
 * end load the file shipped in data/.
 */
#include "sigdb/dos_signature_ext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/constant.h"
#include "dos_sig_test_support.h"
#include "test_support.h"

using dos_sig_test::kBuiltInCount;
using dos_sig_test::StoredPattern;
using testsupport::ConsoleOutputOf;

namespace {

// A record in its columns: `pattern` from column 1, `name` from column 30.
std::string Record(std::string_view pattern, std::string_view name) {
  // Pads the pattern to 29 characters so the name starts in column 30: "B44ECD21" gets 21 blanks.
  // A pattern of 29 or more characters is kept whole, which pushes the name further right.
  std::string line(pattern);
  line.resize(std::max<std::size_t>(line.size(), 29), ' ');
  return line + std::string(name);
}

// `text` placed so that it begins in column `column`.
std::string At(std::size_t column, std::string_view text, std::string line = {}) {
  // Pads `line` to column - 1 characters. If `line` is already longer, `text` is appended at its
  // end rather than at `column`.
  line.resize(std::max(line.size(), column - 1), ' ');
  return line + std::string(text);
}

// Ends every line with LF, the last one included; an empty list gives an empty file.
std::string Lines(const std::vector<std::string>& lines) {
  std::string file;
  for (const std::string& line : lines) file += line + "\n";
  return file;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// The rows after the built-in ones, as pattern hex and name.
Rows ExtensionRows() {
  Rows rows;
  // Runs to wDosSigs inclusive. When nothing was added, the loop does not run and the result is
  // empty.
  for (int row = kBuiltInCount + 1; row <= wDosSigs; ++row) {
    rows.emplace_back(StoredPattern(row), SigName[row].str());
  }
  return rows;
}

// Distinct 4-byte patterns that begin no built-in row and hold none.
std::string GeneratedRecord(int n) {
  // Six zero-padded hexadecimal digits after "AA" give 4 bytes, so n = 9 becomes pattern
  // "AA000009" with the name "Gen.9".
  return Record("AA" + HexStr(static_cast<std::uint32_t>(n), 6).str(), "Gen." + std::to_string(n));
}

class DosSignatureExtension : public dos_sig_test::TempDirTest {
 protected:
  // Loads the extension file and returns what was written to the console.
  static std::string Load() { return ConsoleOutputOf(LoadDOSSignatureExtension); }
};

// With no file there is one error line and no exit, and the table keeps exactly the built-in rows.
TEST_F(DosSignatureExtension, AMissingFileIsReportedByOneLineAndAddsNothing) {
  EXPECT_EQ(Load(), "[!] ERROR: Can not load DOS signature ext. file: sorvane.dse\n");
  EXPECT_EQ(wDosSigs, kBuiltInCount);
}

TEST_F(DosSignatureExtension, StartUpWithoutTheFileScansWithTheBuiltInRows) {
  EXPECT_EQ(ConsoleOutputOf(InitDOSSignatures),
            "[!] ERROR: Can not load DOS signature ext. file: sorvane.dse\n");
  EXPECT_EQ(wDosSigs, kBuiltInCount);
  // Brain's stored name begins with ".", so the scan reports it with the "Boot." prefix.
  const ScanBuffer buf = testsupport::ScanBlock(64, "0081C30002E2F4A113042D0700");
  Text result;
  DOSSignatureScan(result, buf, 8192);
  EXPECT_EQ(result, "Boot.Brain");
}

TEST_F(DosSignatureExtension, StartUpAddsTheFilesRowsAndIndexesThem) {
  WriteExtensionFile(Lines({Record("B44ECD21", "Test.A")}));
  // No output means the file was read; "DOS.Test.A" from the scan shows that start-up indexed the
  // new row.
  EXPECT_EQ(ConsoleOutputOf(InitDOSSignatures), "");
  EXPECT_EQ(ExtensionRows(), (Rows{{"B44ECD21", "Test.A"}}));
  const ScanBuffer buf = testsupport::ScanBlock(200, "B44ECD21");
  Text result;
  DOSSignatureScan(result, buf, 8192);
  EXPECT_EQ(result, "DOS.Test.A");
}

TEST_F(DosSignatureExtension, ReadsFixedColumnsCommentsAndTrims) {
  // Worked example for the "cut after column 28" case: columns 1-28 hold "B4 4E CD 21 00 11 22 33
  // 44 5". Those 19 digits lose the odd last one, leaving the 9 bytes B44ECD210011223344.
  const struct {
    const char* what;
    std::string file;
    Rows expected;
  } kCases[] = {
      {"pattern in columns 1-8, name from column 30",
       Lines({Record("B44ECD21", "Test.A")}),
       {{"B44ECD21", "Test.A"}}},
      {"blanks between pairs", Lines({Record("B4 4E CD 21", "Test.A")}), {{"B44ECD21", "Test.A"}}},
      {"lower case", Lines({Record("b44ecd21", "Test.A")}), {{"B44ECD21", "Test.A"}}},
      {"columns count after leading blanks",
       Lines({"     " + Record("B44ECD21", "Test.A")}),
       {{"B44ECD21", "Test.A"}}},
      {"a pattern is cut after column 28, blanks included",
       Lines({Record("B4 4E CD 21 00 11 22 33 44 55", "Wide")}),
       {{"B44ECD210011223344", "Wide"}}},
      {"a \";\" in column 1", Lines({Record(";B44ECD21", "Test.A")}), {}},
      {"a \";\" in column 28", Lines({Record(At(28, ";", "B44ECD21"), "Test.A")}), {}},
      {"a \";\" in the separator column 29",
       Lines({At(30, "Test.A", At(29, ";", "B44ECD21"))}),
       {{"B44ECD21", "Test.A"}}},
      {"a \";\" in the name", Lines({Record("B44ECD21", "Test;A")}), {{"B44ECD21", "Test;A"}}},
      {"a name from column 29 loses its first character",
       Lines({At(29, "XTest.A", "B44ECD21")}),
       {{"B44ECD21", "Test.A"}}},
      {"a name before column 29 joins the pattern",
       Lines({At(21, "Dead", "B44ECD21")}),
       {{"B44ECD21DEAD", ""}}},
      {"a line shorter than 30 columns has an empty name",
       Lines({At(29, "X", "B44ECD21")}),
       {{"B44ECD21", ""}}},
      {"the name is trimmed at both ends",
       Lines({Record("B44ECD21", "   Test.A   ")}),
       {{"B44ECD21", "Test.A"}}},
      {"the name keeps 24 characters",
       Lines({Record("B44ECD21", "ABCDEFGHIJKLMNOPQRSTUVWXYZ")}),
       {{"B44ECD21", "ABCDEFGHIJKLMNOPQRSTUVWX"}}},
      {"columns from 58 on are ignored",
       Lines({At(58, "Rest", Record("B44ECD21", "Test.A"))}),
       {{"B44ECD21", "Test.A"}}},
      {"the name field ends at column 57",
       Lines({Record("B44ECD21", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234")}),
       {{"B44ECD21", "ABCDEFGHIJKLMNOPQRSTUVWX"}}},
      {"empty and blank lines", Lines({"", "      "}), {}},
      {"a line of one TAB is a row of length 0", Lines({"\t"}), {{"", ""}}},
      {"an odd last digit is dropped", Lines({Record("B44ECD2", "Odd")}), {{"B44ECD", "Odd"}}},
      {"trailing TABs in the pattern columns",
       Lines({Record("B44ECD21\t\t", "Tab")}),
       {{"B44ECD21", "Tab"}}},
      {"a pattern of TABs alone is a row of length 0",
       Lines({Record("\t\t", "Empty")}),
       {{"", "Empty"}}},
      {"rows in file order, CR LF line ends",
       "B44ECD21                     First\r\nCD21B44E                     Second\r\n",
       {{"B44ECD21", "First"}, {"CD21B44E", "Second"}}},
      {"the file ends at byte 1A",
       Lines({Record("B44ECD21", "First")}) + "\x1A" + Lines({Record("CD21B44E", "Second")}),
       {{"B44ECD21", "First"}}},
      {"a line is cut at 255 characters before its leading blanks are dropped",
       Lines({std::string(240, ' ') + Record("B44ECD21", "Test.A")}),
       {{"B44ECD21", ""}}},
  };
  // Every case expects silent output, including cases that add no row. The 255-character case
  // works out as follows: 240 blanks plus 35 characters is 275, and the cut keeps 240 blanks and
  // "B44ECD21" with 7 blanks. Dropping the blanks leaves a line shorter than 30 columns, so the
  // name is empty.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once per test, so each case restores the built-in rows itself. Without this, rows
    // from earlier cases would trip the duplicate check.
    dos_sig_test::LoadBuiltInRows();
    WriteExtensionFile(c.file);
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(ExtensionRows(), c.expected);
  }
}

TEST_F(DosSignatureExtension, AcceptsAPrefixOfALongerEarlierRow) {
  // The first 10 bytes of the 14-byte Vienna.VHP.C, and a row that an earlier one begins with
  // where that row's further bytes are not 0.
  WriteExtensionFile(Lines({Record("4FCD217302EBA28B4475", "Part.A"), Record("B44ECD21", "Long"),
                            Record("B44E", "Short")}));
  EXPECT_EQ(Load(), "");
  // Prefixes are refused only when the longer row's further bytes are 0, as the death test below
  // shows. Here all three rows stay, in file order.
  EXPECT_EQ(ExtensionRows(),
            (Rows{{"4FCD217302EBA28B4475", "Part.A"}, {"B44ECD21", "Long"}, {"B44E", "Short"}}));
}

TEST_F(DosSignatureExtension, FillsTheTableToItsLastRow) {
  std::string file;
  // Fills rows kBuiltInCount + 1 to MaxDosSigs - 1, the last slot the loader accepts without
  // ending the process.
  for (int w = kBuiltInCount + 1; w <= MaxDosSigs - 1; ++w) file += GeneratedRecord(w) + "\n";
  WriteExtensionFile(file);
  EXPECT_EQ(Load(), "");
  EXPECT_EQ(wDosSigs, MaxDosSigs - 1);
  EXPECT_EQ(SigName[MaxDosSigs - 1].str(), "Gen." + std::to_string(MaxDosSigs - 1));
}

// --- Ending the process ---

class DosSignatureExtensionDeathTest : public DosSignatureExtension {
 protected:
  // Loads the extension file in a child process that must end with `code`; returns what the
  // child wrote.
  static std::string LoadExpectingExit(int code) {
    // The child's changes to the table never reach this process, so the parent keeps the built-in
    // rows between cases.
    return testsupport::OutputOfExit(LoadDOSSignatureExtension, code);
  }

  // Each case's file must end the program with `code` after `header` and the case's lines.
  struct ExitCase {
    const char* what;
    std::vector<std::string> lines;
    std::string expected;
  };
  // Each case overwrites the same file. No reload is needed between cases because every load runs
  // in a child process.
  void ExpectEachFileToExit(const std::vector<ExitCase>& cases, int code,
                            const std::string& header) {
    for (const ExitCase& c : cases) {
      SCOPED_TRACE(c.what);
      WriteExtensionFile(Lines(c.lines));
      EXPECT_EQ(LoadExpectingExit(code), header + c.expected);
    }
  }
};

// Ends with exit code 2 and reports only the first pair found. "#1" is the earlier row, and the
// pattern printed is that row's pattern: Honey's 12 bytes in the second case, and B44E00000000 in
// the fourth. A row of length 0 matches any later row, so its printed pattern is empty.
TEST_F(DosSignatureExtensionDeathTest, DuplicatePatternsEndTheProgram) {
  ExpectEachFileToExit(
      {
          {"a row equal to a built-in row",
           {Record("4FCD217302EBA28B4475241F3C1F", "Dup.A")},
           "#1=4  #2=9\nVienna.VHP.C <> Dup.A\n4FCD217302EBA28B4475241F3C1F\n"},
          {"a row that begins with a built-in row's whole pattern",
           {Record("E800000E0E1F0789E58B76000102", "Dup.B")},
           "#1=6  #2=9\nHoney <> Dup.B\nE800000E0E1F0789E58B7600\n"},
          {"two equal rows of the file",
           {Record("B4 4E CD 21", "Ext.A"), Record("b44ecd21", "Ext.B")},
           "#1=9  #2=10\nExt.A <> Ext.B\nB44ECD21\n"},
          {"a shorter row after one whose further bytes are 0",
           {Record("B44E00000000", "Ext.A"), Record("B44E", "Ext.B")},
           "#1=9  #2=10\nExt.A <> Ext.B\nB44E00000000\n"},
          {"a row of one digit followed by any row",
           {Record("B", "Ext.A"), Record("CD21", "Ext.B")},
           "#1=9  #2=10\nExt.A <> Ext.B\n\n"},
          {"a pattern of TABs alone followed by any row",
           {Record("\t", "Ext.A"), Record("CD21", "Ext.B")},
           "#1=9  #2=10\nExt.A <> Ext.B\n\n"},
          {"the first pair by the earlier row, then the later",
           {Record("B44E", "X.1"), Record("CD21", "Y.1"), Record("CD21", "Y.2"),
            Record("B44E", "X.2")},
           "#1=9  #2=12\nX.1 <> X.2\nB44E\n"},
      },
      2, "----=[ DSE: Dupes found ]=--------\n\n");
}

TEST_F(DosSignatureExtensionDeathTest, TheDuplicateCheckRunsOnlyWhenTheFileWasOpened) {
  // A repeated row already in the table: found by the check after a file of comments alone,
  // and not looked for when there is no file.
  AddDOSSignature("0032E4CD155E1AC08DBC13002CAC", "Again");
  // With no file, the duplicate row added just above goes unnoticed and the process goes on.
  EXPECT_EQ(Load(), "[!] ERROR: Can not load DOS signature ext. file: sorvane.dse\n");

  // A ";" in column 28 makes a comment line, so this file adds no row, yet opening it is enough to
  // run the check that finds rows 1 and 9.
  WriteExtensionFile(Lines({"; only comments", "", At(28, "; in column 28")}));
  EXPECT_EQ(LoadExpectingExit(2),
            "----=[ DSE: Dupes found ]=--------\n\n#1=1  #2=9\n.Deadboot.A <> Again\n"
            "0032E4CD155E1AC08DBC13002CAC\n");
}

// Exit code 1. The message shows the pattern columns as written and the whole name, and "Nr." is
// the row the line would have taken: 9, or 10 for the file's second line. A leading TAB is not
// dropped the way leading blanks are.
TEST_F(DosSignatureExtensionDeathTest, ARowThatIsNotHexadecimalEndsTheProgram) {
  ExpectEachFileToExit(
      {
          {"a TAB between pairs",
           {Record("B4\t4E", "Tab.A")},
           "SIG=B4\t4E  Name=Tab.A  Nr.: 9\nPos= 4, Err=2, Program terminated!\n"},
          {"a leading TAB stays in column 1",
           {std::string(1, '\t').append(Record("B44E", "Tab.B"))},
           "SIG=\tB44E  Name=Tab.B  Nr.: 9\nPos= 2, Err=2, Program terminated!\n"},
          {"a bad second digit in a later row; the whole name shown",
           {Record("B44ECD21", "Good"), Record("CD2G", "ABCDEFGHIJKLMNOPQRSTUVWXYZ")},
           "SIG=CD2G  Name=ABCDEFGHIJKLMNOPQRSTUVWXYZ  Nr.: 10\nPos= 4, Err=3, Program "
           "terminated!\n"},
      },
      1,
      "--=[ DOS Signature Extension ]=------------------------\n"
      "ERROR: Wrong Signature in the file sorvane.ext/dse!\n");
}

TEST_F(DosSignatureExtensionDeathTest, OneRowMoreThanTheTableHoldsEndsTheProgram) {
  std::string file;
  // One row more than in FillsTheTableToItsLastRow. The message shows 5850 with the name of the
  // last row stored, Gen.5849.
  for (int w = kBuiltInCount + 1; w <= MaxDosSigs; ++w) file += GeneratedRecord(w) + "\n";
  WriteExtensionFile(file);
  EXPECT_EQ(LoadExpectingExit(1),
            "--=[ WAY TOO MUCH DOS SIGNATURES! ]=------------------------\n5850: Gen.5849\n");
}

// --- The shipped file ---

std::string ShippedFile() {
  // Finds data/sorvane.dse next to this source file's tests/ folder.
  const auto path =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "sorvane.dse";
  const std::string text = testsupport::ReadFile(path.string());
  // An empty or unreadable file fails the test but is still returned, so the checks below still
  // run.
  EXPECT_FALSE(text.empty()) << path;
  return text;
}

TEST_F(DosSignatureExtension, TheShippedFileAddsNoRowAndPassesTheCheck) {
  WriteExtensionFile(ShippedFile());
  // The shipped file adds no row, and its load passes the duplicate check over the built-in rows,
  // with no output.
  EXPECT_EQ(ConsoleOutputOf(InitDOSSignatures), "");
  EXPECT_EQ(wDosSigs, kBuiltInCount);
}

TEST_F(DosSignatureExtension, TheShippedExampleBecomesTheRowItDescribes) {
  // The example line's ";" stands in column 28; a blank there makes it the row Test.A.
  std::string text = ShippedFile();
  // If the text is absent, npos + 1 wraps to 0, which the next line catches.
  const std::size_t example = text.find("\nB4 4E CD 21") + 1;
  ASSERT_NE(example, 0u);
  // Index 27 is column 28, where a ";" turns the line into a comment.
  ASSERT_EQ(text[example + 27], ';');
  text[example + 27] = ' ';
  WriteExtensionFile(text);
  EXPECT_EQ(Load(), "");
  EXPECT_EQ(ExtensionRows(), (Rows{{"B44ECD21", "Test.A"}}));
}

}  // namespace
