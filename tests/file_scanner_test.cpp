#include "app/file_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "alloc_failure.h"
#include "app/main_program.h"
#include "app/walk.h"
#include "core/exception.h"
#include "core/pattern_search.h"
#include "heuristics_dos/tiny_virus.h"
#include "platform/console.h"
#include "platform/filesys.h"
#include "support/signame_fixture.h"
#include "support/walked_file.h"
#include "test_support.h"

namespace {

using testsupport::Lines;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteBytes;

// What a detector saw of one window.
struct Window {
  std::vector<std::uint8_t> bytes;  // the whole block
  std::uint16_t length;
};
std::vector<Window> g_windows;
// Verdict handed out on the window of this number (1-based); 0 for none.
int g_verdictOnWindow = 0;
std::string g_verdict;
int g_throwOnWindow = 0;
bool g_throwForeign = false;

void RecordingDetector(Text& result, ScanBuffer& buffer, std::uint16_t length, std::uint64_t) {
  g_windows.push_back({std::vector<std::uint8_t>(buffer.begin(), buffer.end()), length});
  const int n = static_cast<int>(g_windows.size());
  if (n == g_throwOnWindow) {
    result = "DOS.Partial";
    if (g_throwForeign) throw 42;
    throw EFileError("detector failed");
  }
  if (n == g_verdictOnWindow) result = Text(g_verdict);
}

// Where the hook's search found "B4 4E CD 21" in each window (the position behind it, 0 for none).
std::vector<std::uint16_t> g_found;

void SearchingDetector(Text& result, ScanBuffer& buffer, std::uint16_t length, std::uint64_t size) {
  std::uint16_t pos = 0;
  FCFraq(buffer, 0, "b44ecd21", 0xB4, kScanBufferSize, pos);
  g_found.push_back(pos);
  RecordingDetector(result, buffer, length, size);
}

class FileScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_windows.clear();
    g_verdictOnWindow = g_throwOnWindow = 0;
    g_throwForeign = false;
    ScanOptions = ScanOptionsT{};
    DetectorHook = RecordingDetector;
    // The text detectors of the second window look every file up in the signature files.
    sigtest::WriteShippedSigFiles(dir_.path());
    IoResult();
  }
  void TearDown() override {
    DetectorHook = nullptr;
    ScanLogClose();
    ConsoleCaptureTo(nullptr);
  }

  Text Scan(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    WriteBytes(dir_ / name, bytes);
    Text result;
    ConsoleCaptureTo(&out_);
    ZKR_ScanASingleFile(result, dir_ / name, bytes.size());
    ConsoleCaptureTo(nullptr);
    return result;
  }

  TempDir dir_;
  std::string out_;
};

std::vector<std::uint8_t> Text8(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>('a' + i % 26);
  return v;
}

// An MZ header of 64 bytes: header size, initial CS:IP, relocation-table offset, and the
// new-style header offset at 60.
std::vector<std::uint8_t> Mz(std::uint16_t paragraphs, std::uint16_t cs, std::uint16_t ip,
                             std::uint16_t reloc, std::uint32_t newHeader, std::size_t size) {
  std::vector<std::uint8_t> v(size, 0x90);
  std::fill(v.begin(), v.begin() + 64, 0);
  v[0] = 'M';
  v[1] = 'Z';
  auto put16 = [&v](std::size_t at, std::uint16_t w) {
    v[at] = static_cast<std::uint8_t>(w);
    v[at + 1] = static_cast<std::uint8_t>(w >> 8);
  };
  put16(8, paragraphs);
  put16(20, ip);
  put16(22, cs);
  put16(24, reloc);
  put16(60, static_cast<std::uint16_t>(newHeader));
  put16(62, static_cast<std::uint16_t>(newHeader >> 16));
  return v;
}

TEST_F(FileScannerTest, ShortTextFileIsSeenTwiceWithTheFillBehindIt) {
  const auto bytes = Text8(20);
  EXPECT_EQ(Scan("short.txt", bytes), "");
  ASSERT_EQ(g_windows.size(), 2u);
  for (const Window& w : g_windows) {
    EXPECT_EQ(w.length, 20);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), w.bytes.begin()));
    EXPECT_EQ(w.bytes[20], 0xFF);
    EXPECT_EQ(w.bytes[63], 0xFF);
    EXPECT_EQ(w.bytes[8191], 0xFF);
  }
}

TEST_F(FileScannerTest, UnlocatedLargeFileGetsThreeWindows) {
  auto bytes = Text8(20000);
  bytes[20000 - 4096] = 0x11;
  EXPECT_EQ(Scan("big.txt", bytes), "");
  ASSERT_EQ(g_windows.size(), 3u);
  EXPECT_EQ(g_windows[0].length, 8192);
  EXPECT_EQ(g_windows[1].length, 8192);
  EXPECT_EQ(g_windows[2].length, 4096);
  EXPECT_EQ(g_windows[2].bytes[0], 0x11);
  EXPECT_EQ(g_windows[2].bytes[4096], 0xFF);
}

TEST_F(FileScannerTest, WindowsAcrossAndBehindTheFirst64KiBHoldTheFilesBytes) {
  // Entry point at 65,000: window 1 runs across the first 64 KiB, window 3 lies behind them.
  auto bytes = Mz(4, 4058, 8, 0x1C, 0, 100000);
  for (std::size_t i = 64; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 % 251);
  bytes[0] = 'M';
  EXPECT_EQ(Scan("far.exe", bytes), "");
  ASSERT_EQ(g_windows.size(), 2u);
  EXPECT_EQ(g_windows[0].length, 8192);
  EXPECT_TRUE(
      std::equal(bytes.begin() + 65000, bytes.begin() + 65000 + 8192, g_windows[0].bytes.begin()));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 8192, g_windows[1].bytes.begin()));
}

// The file moved under the scanned file's name at its first window, and where it comes from.
std::string g_swapFrom;
std::string g_swapTo;

void SwappingDetector(Text& result, ScanBuffer& buffer, std::uint16_t length, std::uint64_t size) {
  if (!g_swapFrom.empty()) {
    ASSERT_EQ(rename(g_swapFrom.c_str(), g_swapTo.c_str()), 0);
    g_swapFrom.clear();
  }
  RecordingDetector(result, buffer, length, size);
}

TEST_F(FileScannerTest, EveryDetectorJudgesTheFileTheScannerOpened) {
  // A script that the script detector names, swapped for plain text once the scan has begun:
  // the later windows and the text detectors still read the file that was opened.
  const std::string script = "<script>\nvar m = new CoinHive.Anonymous(\"k\");\n</script>\n";
  testsupport::WriteFile(dir_ / "other.txt", std::string(script.size(), 'x'));
  g_swapFrom = dir_ / "other.txt";
  g_swapTo = dir_ / "miner.htm";
  DetectorHook = SwappingDetector;
  const std::vector<std::uint8_t> bytes(script.begin(), script.end());
  EXPECT_EQ(Scan("miner.htm", bytes), "JScript.CoinHive");
  EXPECT_TRUE(g_swapFrom.empty());
  ASSERT_EQ(g_windows.size(), 2u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), g_windows[1].bytes.begin()));
}

// Each window is searched in the bytes read for it: the position index that a search of the
// window before built is gone with the refill.
TEST_F(FileScannerTest, EveryWindowIsSearchedInItsOwnBytes) {
  DetectorHook = SearchingDetector;
  g_found.clear();
  auto bytes = Text8(20000);
  const std::uint8_t marker[] = {0xB4, 0x4E, 0xCD, 0x21};
  std::copy(std::begin(marker), std::end(marker), bytes.begin() + 100);
  std::copy(std::begin(marker), std::end(marker), bytes.begin() + (20000 - 4096 + 700));
  EXPECT_EQ(Scan("marked.txt", bytes), "");
  ASSERT_EQ(g_windows.size(), 3u);
  EXPECT_EQ(g_found, (std::vector<std::uint16_t>{105, 105, 705}));
}

TEST_F(FileScannerTest, FirstVerdictEndsTheScan) {
  g_verdictOnWindow = 1;
  g_verdict = "DOS.Found";
  EXPECT_EQ(Scan("f.txt", Text8(20000)), "DOS.Found");
  EXPECT_EQ(g_windows.size(), 1u);
  g_windows.clear();
  g_verdictOnWindow = 2;
  EXPECT_EQ(Scan("g.txt", Text8(20000)), "DOS.Found");
  EXPECT_EQ(g_windows.size(), 2u);
}

TEST_F(FileScannerTest, CallAtTheStartGetsTheTailWindowAboveOneBlock) {
  for (std::size_t size : {8192u, 8193u}) {
    g_windows.clear();
    auto bytes = Text8(size);
    bytes[0] = 0xE8;
    bytes[1] = 0x00;
    bytes[2] = 0x00;
    Scan("call.com", bytes);
    EXPECT_EQ(g_windows.size(), size == 8192u ? 2u : 3u) << size;
  }
}

TEST_F(FileScannerTest, HeaderNotes) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string result;
  };
  auto pe = Mz(4, 0, 0, 64, 128, 400);
  pe[128] = 'P';
  pe[129] = 'E';
  pe[130] = pe[131] = 0;
  auto ne = Mz(4, 0, 0, 64, 128, 400);
  ne[128] = 'N';
  ne[129] = 'E';
  auto mzOnly = Mz(4, 0, 0, 64, 128, 400);
  const Case cases[] = {
      {"pe.exe", pe, "Note: Extension_EXE.PE"},
      {"ne.exe", ne, "Note: Extension_EXE.NE"},
      {"far.exe", Mz(4, 0, 0, 64, 0x12345678, 400),
       "Warning: Corrupted_WinPE-Head 0000000012345678"},
      {"reloc.exe", Mz(4, 0, 0, 0x200, 0, 400), "Warning: Corrupted MS-Reloc Table"},
      {"entry.exe", Mz(2, 0x100, 0, 0x1C, 0, 400), "Warning: Corrupted_MSDOS-EXE-Head"},
  };
  for (const Case& c : cases) {
    g_windows.clear();
    EXPECT_EQ(Scan(c.name, c.bytes), c.result) << c.name;
    EXPECT_TRUE(g_windows.empty()) << c.name;
  }
  // A new-style header that is not one of the four kinds is scanned as DOS code.
  EXPECT_EQ(Scan("mz.exe", mzOnly), "");
  ASSERT_FALSE(g_windows.empty());
  EXPECT_EQ(g_windows[0].length, 400 - 64);
}

TEST_F(FileScannerTest, RelocationTableBelow64IsNeverTestedForANewHeader) {
  auto bytes = Mz(4, 0, 0, 0x1C, 128, 400);
  bytes[128] = 'P';
  bytes[129] = 'E';
  EXPECT_EQ(Scan("old.exe", bytes), "");
  EXPECT_FALSE(g_windows.empty());
}

TEST_F(FileScannerTest, LogLinesOfFilesThatCannotBeRead) {
  ScanOptions.LogEnabled = true;
  ASSERT_TRUE(ScanLogCreate(dir_ / "scan.log"));
  Text result;
  // A file removed since it was listed is no longer there to be noted; one that is there but
  // cannot be opened as a file is.
  ZKR_ScanASingleFile(result, dir_ / "missing", 123);
  IoResult();  // as the walk does after every file
  testsupport::MakeDirs(dir_ / "folder");
  ZKR_ScanASingleFile(result, dir_ / "folder", 123);
  IoResult();
  testsupport::WriteFile(dir_ / "empty", "");
  ZKR_ScanASingleFile(result, dir_ / "empty", 0);
  IoResult();
  SetIoFailure(5);
  testsupport::WriteFile(dir_ / "late", "abcdefgh");
  ZKR_ScanASingleFile(result, dir_ / "late", 8);
  ScanLogClose();
  const auto log = Lines(ReadFile(dir_ / "scan.log"));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0],
            "[!] Warning: FopenBin-Error#1 on file: " + dir_ / "folder" + "! Filesize=123");
  EXPECT_EQ(log[1], "[!] Warning: FopenBin-Error#1 on file: " + dir_ / "empty" + "! Filesize=0");
  EXPECT_EQ(log[2], "Warning: IO-Error#1 5 in startup on file: " + dir_ / "late" + "!");
}

TEST_F(FileScannerTest, EmptyFileOfNonZeroSizeIsAReadFailure) {
  // The listing said 10 bytes, but the file is empty by the time it is read.
  ScanOptions.LogEnabled = true;
  ASSERT_TRUE(ScanLogCreate(dir_ / "scan.log"));
  testsupport::WriteFile(dir_ / "shrunk", "");
  Text result;
  ZKR_ScanASingleFile(result, dir_ / "shrunk", 10);
  ScanLogClose();
  EXPECT_EQ(Lines(ReadFile(dir_ / "scan.log")),
            std::vector<std::string>{
                "[!] Warning: File-Read-Access denied on file: " + dir_ / "shrunk" + "!"});
}

TEST_F(FileScannerTest, FailureOfADetectorIsReportedAndTheResultSoFarKept) {
  g_throwOnWindow = 1;
  EXPECT_EQ(Scan("x.txt", Text8(100)), "DOS.Partial");
  EXPECT_EQ(Lines(out_),
            (std::vector<std::string>{
                "", "[!] >>>>>> FATAL:  EFileError error raised, with message: detector failed",
                "[?] @ZKR_ScanASingleFile: Found: \"DOS.Partial\"", "[?] " + dir_ / "x.txt"}));
  out_.clear();
  g_windows.clear();
  g_throwForeign = true;
  EXPECT_EQ(Scan("y.txt", Text8(100)), "DOS.Partial");
  EXPECT_EQ(out_, "[!] Generic/Unhandled error occurred...\n");
}

TEST_F(FileScannerTest, FailedBufferAllocationIsReportedAndTheNextFileIsScanned) {
  const std::string name = dir_ / "a.txt";
  WriteBytes(name, Text8(100));
  Text result;
  ConsoleCaptureTo(&out_);
  alloc_failure::FailNextAllocation();
  ZKR_ScanASingleFile(result, name, 100);
  alloc_failure::Disarm();
  ConsoleCaptureTo(nullptr);
  EXPECT_TRUE(result.empty());
  EXPECT_TRUE(g_windows.empty());
  const auto lines = Lines(out_);
  ASSERT_EQ(lines.size(), 4u) << out_;
  EXPECT_EQ(lines[1].rfind("[!] >>>>>> FATAL:  ", 0), 0u) << out_;
  EXPECT_EQ(lines[3], "[?] " + dir_ / "a.txt");
  g_verdictOnWindow = 1;
  g_verdict = "DOS.Next";
  EXPECT_EQ(Scan("b.txt", Text8(100)), "DOS.Next");
}

TEST_F(FileScannerTest, WalkGoesOnAfterAFailedFile) {
  g_throwOnWindow = 1;
  testsupport::MakeDirs(dir_ / "tree");
  WriteBytes(dir_ / "tree/a", Text8(100));
  ScanCounters = ScanCountersT{};
  ConsoleCaptureTo(&out_);
  testsupport::WalkedFile a(dir_ / "tree/a");
  ProcessFile(a.file, 100);
  g_throwOnWindow = 0;
  g_verdictOnWindow = 2;
  g_verdict = "DOS.Next";
  WriteBytes(dir_ / "tree/b", Text8(100));
  g_windows.clear();
  testsupport::WalkedFile b(dir_ / "tree/b");
  ProcessFile(b.file, 100);
  ConsoleCaptureTo(nullptr);
  EXPECT_EQ(ScanCounters.FileCount, 2);
  EXPECT_EQ(ScanCounters.SuspiciousCount, 2);
  EXPECT_NE(out_.find("DOS.Next"), std::string::npos);
}

TEST_F(FileScannerTest, EntryTraceLines) {
  ScanOptions.EntryTrace = true;
  const auto bytes = Text8(30);
  Scan("t.txt", bytes);
  const auto lines = Lines(out_);
  ASSERT_EQ(lines.size(), 2u) << out_;
  EXPECT_EQ(lines[0],
            "DEP=00000000  6162636465666768696A6B6C6D6E6F7071727374 - Size=0000001E  "
            "6162636465666768696A6B6C6D6E6F7071727374");
  EXPECT_EQ(lines[1], "");

  out_.clear();
  auto pe = Mz(4, 0, 0, 64, 128, 400);
  pe[128] = 'P';
  pe[129] = 'E';
  Scan("pe.exe", pe);
  const auto peLines = Lines(out_);
  ASSERT_EQ(peLines.size(), 2u) << out_;
  EXPECT_EQ(peLines[0].substr(peLines[0].size() - 25), " - Note: Extension_EXE.PE");
  EXPECT_EQ(peLines[1], "Note: Extension_EXE.PE");
}

TEST_F(FileScannerTest, DataFileIsNotScanned) {
  ScanOptions.EntryTrace = true;
  std::vector<std::uint8_t> png(200, 0);
  const std::uint8_t mark[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  std::copy(std::begin(mark), std::end(mark), png.begin());
  EXPECT_EQ(Scan("p.png", png), "");
  EXPECT_TRUE(g_windows.empty());
  EXPECT_EQ(out_, "DEP=FFFFFFFF  89504E470D0A1A0A000000000000000000000000 - \n");
}

}  // namespace

namespace {

// A COM program that opens the tiny-virus heuristic's gate (a *.COM mask) and holds a
// mov bh,3Dh; xchg bx,ax, which the heuristic rewrites, but is not named.
std::vector<std::uint8_t> RewrittenCom() {
  std::vector<std::uint8_t> v(66, 0x90);
  const std::uint8_t code[] = {0xB7, 0x3D, 0x93};
  std::copy(std::begin(code), std::end(code), v.begin() + 10);
  const std::uint8_t mask[] = {'*', '.', 'C', 'O', 'M', 0};
  std::copy(std::begin(mask), std::end(mask), v.begin() + 60);
  return v;
}

TEST_F(FileScannerTest, TinyVirusRewriteStaysInItsWindow) {
  const auto bytes = RewrittenCom();
  // The heuristic rewrites the caller's block of the first window in place.
  ScanBuffer first = testsupport::ScanBlock();
  std::copy(bytes.begin(), bytes.end(), first.begin());
  Text r;
  TinyVirusHeuristic(r, first, false, static_cast<std::uint16_t>(bytes.size()));
  EXPECT_EQ(r, "");
  EXPECT_EQ(ByteAt(first, 11), 0xB4);
  // The scanner reads the second window (from the same start) anew.
  EXPECT_EQ(Scan("r.com", bytes), "");
  ASSERT_EQ(g_windows.size(), 2u);
  for (const Window& w : g_windows) {
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), w.bytes.begin()));
  }
}

TEST_F(FileScannerTest, TinyVirusNamesAWindowWithoutGenericNames) {
  // Overwriting code: find first, open, write, mov cx,42 and a *.COM mask.
  std::vector<std::uint8_t> v(70, 0x90);
  const std::vector<std::pair<int, std::string>> pieces = {{4, "B44EBA9E00CD21"},
                                                           {11, "B8023DBA9E00CD2193"},
                                                           {40, "B92A00"},
                                                           {43, "B440CD21"},
                                                           {60, "2A2E434F4D00"}};
  for (const auto& [at, hex] : pieces) {
    const auto b = testsupport::HexBytes(hex);
    std::copy(b.begin(), b.end(), v.begin() + at);
  }
  EXPECT_EQ(Scan("t.com", v), "DOS.Trivial(42)");
  EXPECT_EQ(g_windows.size(), 1u);
  g_windows.clear();
  g_verdictOnWindow = 1;
  g_verdict = "DOS.Earlier";
  EXPECT_EQ(Scan("u.com", v), "DOS.Earlier") << "runs only while the result is empty";
}

}  // namespace
