#include "heuristics_script/irc_script.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/constant.h"
#include "core/limits.h"
#include "heuristics_script/irc_scan.h"
#include "support/failing_byte_file.h"
#include "support/random_text.h"
#include "support/signame_fixture.h"
#include "test_support.h"

namespace {

using testsupport::WriteFile;

// ---- The line reader and the key pieces -----------------------------------------------------

// A reader over a file of `bytes` in the current folder, with the state of one call.
struct OpenScan {
  explicit OpenScan(const std::string& bytes) {
    WriteFile("lines.txt", bytes);
    EXPECT_TRUE(reader.Open("lines.txt"));
  }
  TextCharReader reader;
  IrcScan s{reader};
};

TEST(IrcLineReader, NormalisesAndCountsEveryCharacterRead) {
  testsupport::TempDir dir;
  OpenScan o("on 1:TEXT:*:#:{\r\nx+y.z{w}v\tu\x7f\x81t\n");
  ReadIrcLine(o.s);
  EXPECT_EQ(o.s.ircLine, "ON1TEXT*#");
  EXPECT_EQ(o.s.charCount, 17);  // CR and LF included
  ReadIrcLine(o.s);
  EXPECT_EQ(o.s.ircLine, "XYZWVUT");
  EXPECT_EQ(o.s.charCount, 17 + 15);
  EXPECT_TRUE(o.reader.AtEnd());
  ReadIrcLine(o.s);
  EXPECT_EQ(o.s.ircLine, "");
  EXPECT_EQ(o.s.charCount, 32);
}

TEST(IrcLineReader, KeepsTheFirst255CharactersThenDropsTheColons) {
  testsupport::TempDir dir;
  OpenScan o(std::string(250, 'a') + ":::::" + std::string(50, 'b') + "\nnext\n");
  ReadIrcLine(o.s);
  EXPECT_EQ(o.s.ircLine, std::string(250, 'A'));
  EXPECT_EQ(o.s.charCount, 306);
  ReadIrcLine(o.s);
  EXPECT_EQ(o.s.ircLine, "NEXT");
}

TEST(IrcLineReader, TheFileEndsAtItsFirstEofMark) {
  testsupport::TempDir dir;
  OpenScan o(
      "ab\x1a"
      "cd\nef\n");
  ReadIrcLine(o.s);
  EXPECT_EQ(o.s.ircLine, "AB");
  EXPECT_EQ(o.s.charCount, 2);
  EXPECT_TRUE(o.reader.AtEnd());
}

TEST(IrcLineReader, ScoreDropsWhenTheCountReachesAMultipleOf166) {
  struct Case {
    std::uint16_t score;
    std::size_t lineLength;  // characters before the LF
    std::uint16_t expected;
  };
  for (const Case c : {Case{11, 165, 10}, Case{12, 165, 11}, Case{10, 165, 10}, Case{11, 164, 11},
                       Case{11, 331, 10}}) {
    testsupport::TempDir dir;
    OpenScan o(std::string(c.lineLength, 'x') + "\n");
    o.s.ircScore = c.score;
    ReadIrcLine(o.s);
    EXPECT_EQ(o.s.ircScore, c.expected) << c.score << " " << c.lineLength;
  }
}

TEST(IrcLineReader, ReadsAcrossBufferBoundaries) {
  testsupport::TempDir dir;
  // Lines of 7 characters and a LF: 2,048 of them fill 16,384 bytes, so the buffer of 16,385
  // bytes ends inside a line at every later refill.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line" + std::to_string(1000 + i % 900).substr(1) + "\n";
  OpenScan o(text);
  int lines = 0;
  while (!o.reader.AtEnd()) {
    ReadIrcLine(o.s);
    ASSERT_EQ(o.s.ircLine.size(), 7u) << lines;
    ASSERT_EQ(o.s.ircLine.str().substr(0, 4), "LINE");
    ++lines;
  }
  EXPECT_EQ(lines, 5000);
  EXPECT_EQ(o.s.charCount, 40000);
}

TEST(IrcLineReader, AReadFailureEndsTheFileAndIsKeptUntilTaken) {
  testsupport::TempDir dir;
  WriteFile("f.txt", "a line\n");
  testsupport::FailingByteFile f(0);
  ASSERT_TRUE(f.Open("f.txt"));
  TextCharReader reader(f);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.TakeFailure());
  EXPECT_FALSE(reader.TakeFailure());
}

// Lines with the characters each step counts, as the rules state them byte by byte: the
// reference for the reader, which takes its bytes in runs.
using CountedLines = std::vector<std::pair<std::string, std::int64_t>>;

CountedLines ReferenceIrcLines(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\x1A'));
  CountedLines out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::string line;
    std::int64_t count = 0;
    while (pos < text.size()) {
      const char c = text[pos++];
      ++count;
      if (c == '\n') break;
      const auto u = static_cast<unsigned char>(UpCaseChar(c));
      const bool kept =
          u >= 0x21 && u <= 0x7E &&
          std::string_view("+.{}").find(static_cast<char>(u)) == std::string_view::npos;
      if (kept && line.size() < 255) line += static_cast<char>(u);
    }
    std::erase(line, ':');
    out.emplace_back(line, count);
  }
  return out;
}

// The lines of the file `name` up to its end, read with a buffer of `buffer` bytes.
CountedLines ReadIrcLines(const std::string& name, std::size_t buffer) {
  TextCharReader reader;
  EXPECT_TRUE(reader.Open(name, buffer));
  IrcScan s(reader);
  CountedLines out;
  while (!reader.AtEnd()) {
    s.charCount = 0;
    ReadIrcLine(s);
    out.emplace_back(s.ircLine.str(), s.charCount);
  }
  return out;
}

TEST(IrcLineReader, RunsGiveTheLinesAndCountsOfTheByteByByteRules) {
  std::mt19937 rng(20);
  testsupport::TempDir dir;
  for (const std::size_t buffer : {std::size_t{5}, std::size_t{64}, kIrcReadBufferSize}) {
    for (int round = 0; round < 30; ++round) {
      // Most files hold a 0x1A somewhere; a third of them hold none.
      const std::string bytes = testsupport::RandomText(rng, 40, round % 3 != 0);
      WriteFile("f.txt", bytes);
      ASSERT_EQ(ReadIrcLines("f.txt", buffer), ReferenceIrcLines(bytes))
          << "buffer " << buffer << " round " << round;
    }
  }
}

TEST(IrcLineReader, KeepsEveryPrintableByteButTheDroppedOnes) {
  testsupport::TempDir dir;
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    if (b != '\n' && b != 0x1A) bytes += static_cast<char>(b);
  }
  WriteFile("f.txt", bytes + "\n");
  EXPECT_EQ(ReadIrcLines("f.txt", 16),
            (CountedLines{{"!\"#$%&'()*,-/0123456789;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ|~",
                           255}}));
}

TEST(IrcLineReader, LineEndsAndTextEnds) {
  struct Case {
    std::string bytes;
    CountedLines lines;
  };
  const std::string x300(300, 'x');
  const Case cases[] = {
      {"ab\r\ncd\n", {{"AB", 4}, {"CD", 3}}},
      {"ab\rcd\n", {{"ABCD", 6}}},
      {"ab\ncd", {{"AB", 3}, {"CD", 2}}},
      {"ab\r", {{"AB", 3}}},
      {"\r\n\r\n", {{"", 2}, {"", 2}}},
      {"\x1A"
       "ab\n",
       {}},
      // A text end in the part of a line that is only counted.
      {x300.substr(0, 280) + "\x1A" + x300, {{std::string(255, 'X'), 280}}},
      {x300 + "\r\n" + x300.substr(0, 20) + "\x1A\n",
       {{std::string(255, 'X'), 302}, {std::string(20, 'X'), 20}}},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    WriteFile("f.txt", c.bytes);
    EXPECT_EQ(ReadIrcLines("f.txt", 16), c.lines) << c.bytes;
  }
}

TEST(IrcLineReader, AReadFailurePartWayEndsTheLineWithWhatWasRead) {
  // Letters are kept, in upper case.
  LineCharTable keep{};
  for (int c = 'a'; c <= 'z'; ++c)
    keep[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 32);
  struct Case {
    std::int64_t failAt;
    CountedLines lines;
  };
  // Bytes: "ab", a LF, 300 x, a LF, "cd", a LF.
  const Case cases[] = {
      {2, {{"AB", 2}}},
      {100, {{"AB", 3}, {std::string(97, 'X'), 97}}},
      {280, {{"AB", 3}, {std::string(255, 'X'), 277}}},
      {305, {{"AB", 3}, {std::string(255, 'X'), 301}, {"C", 1}}},
  };
  testsupport::TempDir dir;
  WriteFile("f.txt", "ab\n" + std::string(300, 'x') + "\ncd\n");
  for (const Case& c : cases) {
    testsupport::FailingByteFile f(c.failAt);
    ASSERT_TRUE(f.Open("f.txt", 64));
    CountedLines lines;
    for (;;) {
      std::array<char, kMaxText> kept{};
      std::size_t keptCount = 0;
      const std::int64_t count = ReadTextLine(f, keep, kept.data(), kept.size(), keptCount);
      if (count == 0) break;
      lines.emplace_back(std::string(kept.data(), keptCount), count);
    }
    EXPECT_EQ(lines, c.lines) << c.failAt;
    EXPECT_TRUE(f.Failed()) << c.failAt;
    IoResult();
  }
}

TEST(IrcLineReader, OpensOnlyRegularFiles) {
  testsupport::TempDir dir;
  TextCharReader reader;
  EXPECT_FALSE(reader.Open(dir.path()));
  EXPECT_FALSE(reader.Open(dir / "missing"));
  EXPECT_TRUE(reader.AtEnd());
}

TEST(IrcFingerprint, HashShiftsBeforeEveryThirdCharacterIn32Bits) {
  EXPECT_EQ(IrcLineHash("A"), 0x41u);
  EXPECT_EQ(IrcLineHash("ABC"), 0x41u + 0x42 + 0x43);
  EXPECT_EQ(IrcLineHash("ABCD"), ((0x41u + 0x42 + 0x43) << 2) + 0x44);
  // 85 shifts by 2 bits: the value wraps in 32 bits.
  EXPECT_EQ(IrcLineHash(Text(std::string(255, 'Z'))) % 65536, 0xFFA6u);
}

TEST(IrcFingerprint, PieceIsCharacters4To7AndTheHashThenTheLineLosesFourCharacters) {
  testsupport::TempDir dir;
  OpenScan o("");
  struct Case {
    const char* line;
    const char* piece;
    const char* rest;
  };
  for (const Case c : {Case{"ON1TEXT*#", "TEXT1145", "EXT*#"}, Case{"ABCD", "D035C", ""},
                       Case{"AB", "0083", ""}, Case{"", "0000", ""}}) {
    o.s.fingerprint = "K";
    o.s.ircLine = c.line;
    AddFingerprintLine(o.s);
    EXPECT_EQ(o.s.fingerprint, std::string("K") + c.piece) << c.line;
    EXPECT_EQ(o.s.ircLine, c.rest) << c.line;
  }
}

// ---- Whole files ----------------------------------------------------------------------------

class IrcScriptTest : public sigtest::SigFileTest {
 protected:
  void SetUp() override {
    SigFileTest::SetUp();
    WriteIrc({});
  }
  // The irc file with the self-test record and `records`.
  void WriteIrc(std::vector<SigNameRecord> records) {
    records.insert(records.begin(), sigtest::SelfTestRecord());
    sigtest::WriteSigFile(Dir(), "sorvane.irc", records);
  }
  std::string Scan(const std::string& content, bool rawKey = false) {
    WriteFile(PathOf("sample"), content);
    Text result("stale");
    ScanIrcScript(result, PathOf("sample"), rawKey);
    return result.str();
  }
  std::string Key(const std::string& content) { return Scan(content, true); }
  // The name with the count of all characters of `content` behind it.
  static std::string Counted(const std::string& name, const std::string& content) {
    return name + "." + std::to_string(content.size());
  }
};

TEST_F(IrcScriptTest, KeysOfTheStartLines) {
  struct Case {
    const char* content;
    const char* key;
  };
  const Case cases[] = {
      // A start line equal to the marker adds no piece.
      {"[script]\r\nn0=alias foo\r\n", "ALIA4026"},
      // The event line is the first piece.
      {"on 1:TEXT:*:#:{\r\n", "TEXT1145"},
      // A shell script's key begins with the piece of the marker text.
      {"#!/bin/sh\n", "RIPT136D"},
      // The DEBUG name line: its piece in the start search and again as the start line, each
      // program line, then the size after RCX.
      {"n virus.com\ne0100 B4 09\ne0102 CD 21\nrcx\n4\nw\nq\n",
       "DB.Scr=RUSC1397RUSC139700B40D8502CD0D9Br=4"},
      // A file sent by its extension puts the extension before the key.
      {"[script]\nn0=/dcc send $nick c:\\temp\\pic.exe\n", "EXE/DCCBF21SEND7A95"},
      // In a batch file the quoted search text of FIND adds a piece ...
      {"@echo off\necho off | find \"xyz\"\n", "HOOF10A4OOFF7778f\"044E"},
      // ... and not elsewhere.
      {"[script]\necho off | find \"xyz\"\n", "OOFF7778f"},
  };
  for (const Case& c : cases) EXPECT_EQ(Key(c.content), c.key) << c.content;
}

TEST_F(IrcScriptTest, ShellScriptKeys) {
  struct Case {
    const char* content;
    const char* key;
  };
  const Case cases[] = {
      // One piece for each of groups 2, 7 and 13, each from the line shortened by the last.
      {"#!/bin/sh\nchmod 777 /tmp/x\n", "RIPT136DOD77189B7/TM3BA8P/X0417"},
      // Comments and empty lines add nothing; EXIT of groups 1 and 5 counts once, as the piece
      // of group 1 removes it from the line.
      {"#!/bin/sh\n# chmod 777 x\n\n#!/bin/bash\nexit 0\n", "RIPT136DT0041C"},
      // A comment that ends the file is the last line read, and is tested.
      {"#!/bin/sh\n# chmod\n", "RIPT136DMOD0398"},
      // A line without keywords adds nothing.
      {"#!/bin/sh\nls -l\n", "RIPT136D"},
  };
  for (const Case& c : cases) EXPECT_EQ(Key(c.content), c.key) << c.content;
}

TEST_F(IrcScriptTest, ShellScriptStopsAt16000Characters) {
  // The header and 1,598 filler lines make 15,990 characters: the next line is read.
  const std::string head = "#!/bin/sh\n";
  std::string filler;
  for (int i = 0; i < 1598; ++i) filler += "qqqqqqqqq\n";
  EXPECT_EQ(Key(head + filler + "exit 0\n"), "RIPT136DT0041C");
  // With one filler line more the count reaches 16,000 and the reading stops.
  EXPECT_EQ(Key(head + filler + "qqqqqqqqq\nexit 0\n"), "RIPT136D");
}

TEST_F(IrcScriptTest, ShellScriptStopsOnceTheKeyHolds210Characters) {
  std::string content = "#!/bin/sh\n";
  for (int i = 0; i < 100; ++i) content += "exit 1\n";
  // 8 characters of the header piece and 6 for each line: the 34th line reaches 212.
  const std::string key = Key(content);
  std::string expected = "RIPT136D";
  for (int i = 0; i < 34; ++i) expected += "T1041D";
  EXPECT_EQ(key, expected);
}

TEST_F(IrcScriptTest, NamedScriptsGetTheirSuffixesAndTheCount) {
  struct Case {
    std::string content;
    std::string name;  // the count of all characters follows
  };
  const Case cases[] = {
      {"[script]\r\nn0=on 1:JOIN:#:{\r\nn1= /dcc send $nick script.ini\r\nn2=}\r\n", "Mirc"},
      // A marker on two lines adds its part once; without a name the script is generic.
      {"[script]\nn0=on 1:JOIN:#:/join #kosovo\nn1=on 1:PART:#:/join #kosovo\n",
       "Mirc.Generic.Kosovo"},
      // A named worm with score 10 and batch classes 4 and 2.
      {"[script]\nn0=/dcc send $nick script.ini\nstart a\nstart b\nstart c\nstart d\nstart "
       "e\nattrib a\nattrib b\nattrib c\nattrib d\nattrib e\n",
       "Mirc.Bat"},
      // ... with score 9 it gets no ".Bat".
      {"[script]\nn0=/dcc send $nick script.ini\nstart a\nstart b\nstart c\nstart d\nstart "
       "e\nattrib a\nattrib b\nattrib c\nattrib d\n",
       "Mirc"},
      // ".Batch" replaces the suffix, later parts follow it, and it holds ".Bat" already.
      {"[script]\nn0=/join #kosovo\nn1=copy /y %0 c:\\x.bat\nn2=/dcc send $nick script.ini\n"
       "n3=/join #sverige/dcc send\nstart a\nstart b\nstart c\nstart d\nstart e\nattrib a\n"
       "attrib b\nattrib c\nattrib d\nattrib e\n",
       "Mirc.Batch.Sverige"},
      // A later name test overwrites an earlier name; the name with the line keeps its case.
      {"[script]\nn0=/dcc send $nick script.ini\nn1=/dcc send $nick c:\\x.vbs\n", "Mirc.VBS"},
      {"@echo off\nformat c: /q /u\n", "Trojan.Format-C (FORMATC/Q/U)"},
      // The passwd test names only an unnamed script.
      {"[script]\nn0=/dcc send $nick c:\\unix\\etc\\passwd\n", "Mirc.Passwd"},
      {"[script]\nn0=/dcc send $nick script.ini\nn1=/dcc send $nick c:\\unix\\etc\\passwd\n",
       "Mirc"},
      // Position conditions: a text at position 1 does not count where 2 or later is asked.
      {"[script]\nx=CreateObject(\"Scripting.FileSystemObject\")\n", "VBS.Hybrid.Generic"},
      {"[script]\n=CreateObject(\"Scripting.FileSystemObject\")\n/join #kosovo\n",
       "Mirc.Generic.Kosovo"},
      // A file sent by its extension names a dropper, but not in a batch file.
      {"[script]\nn0=/dcc send $nick c:\\temp\\pic.exe\n", "Mirc.Generic.EXE-Dropper"},
      {"@echo off\necho /dcc send $nick c:\\temp\\pic.exe\n/join #kosovo\n", "Mirc.Generic.Kosovo"},
      // The suffix tests replace the suffix.
      {"[script]\n/join #kosovo\nn0=abcd/dcc send $nick bluflood.prot\n", "Mirc.Generic.Bluf"},
      // Every test sees the line as the earlier ones left it: the piece of the DCCSEND group
      // takes the "/" away.
      {"[script]\n/join #kosovo\nn0=/dcc send $nick bluflood.prot\n", "Mirc.Generic.Kosovo"},
      {"[script]\nn0=on 1:TEXT:*8690*:#:/protect $nick\n", "Mirc.Generic.Unable"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.content), Counted(c.name, c.content)) << c.content;
}

TEST_F(IrcScriptTest, WordsBetweenFixedTextsBecomeParts) {
  struct Case {
    const char* line;
    const char* name;  // empty: nothing found
  };
  const Case cases[] = {
      {"n0=on 1:TEXT:*giveitup*:#:/msg $nick hi", "Mirc.Generic.Giveitup"},
      // A word that stands inside a trigger word counts.
      {"n0=on 1:TEXT:*lame*:#:/msg $nick hi", "Mirc.Generic.Lame"},
      // Three characters, or a word not in the list, add nothing.
      {"n0=on 1:TEXT:*she*:#:/msg $nick hi", ""},
      {"n0=on 1:TEXT:*goodbye*:#:/msg $nick hi", ""},
      // The "*" of ON1TEXT* is also that of "*#": the word is empty.
      {"n0=on 1:TEXT:*:#:/msg $nick sheep", ""},
      {"n0=/msg #lamers hi $ip on $server $+ .", "Mirc.Generic.Lamers"},
      {"n0=//msg fool hi $server in port", "Mirc.Generic.Fool"},
      // Only the letters of the text between count.
      {"n0=//msg $nick fool hi $server in port", "Mirc.Generic.nickfool"},
      // The greeting must stand before the server text.
      {"n0=$server in port //msg $nick fool hi", ""},
  };
  for (const Case& c : cases) {
    const std::string content = std::string("[script]\n") + c.line + "\n";
    const std::string expected = *c.name ? Counted(c.name, content) : "";
    EXPECT_EQ(Scan(content), expected) << c.line;
  }
}

// Lines "x" before `line`, then a line that names the script when it started.
std::string AfterLines(int count, const std::string& line, const std::string& between = "") {
  std::string content;
  for (int i = 0; i < count; ++i) content += "x\n";
  return content + between + line + "\n/join #kosovo\n";
}

TEST_F(IrcScriptTest, StartSearchLimits) {
  struct Case {
    std::string content;
    bool starts;
  };
  const Case cases[] = {
      {AfterLines(8, "on 1:TEXT:*:#:{"), true},
      {AfterLines(9, "on 1:TEXT:*:#:{"), false},
      {AfterLines(13, "alias x"), true},
      {AfterLines(14, "alias x"), false},
      {AfterLines(3, "xalias y"), false},
      {AfterLines(13, "copy c:\\mirc\\download\\x"), true},
      {AfterLines(14, "copy c:\\mirc\\download\\x"), false},
      // Two empty lines in a row begin a new block; one does not.
      {AfterLines(9, "on 1:TEXT:*:#:{", "\n\n"), true},
      {AfterLines(9, "on 1:TEXT:*:#:{", "\n"), false},
      // A line that begins with "[" begins a new block.
      {AfterLines(9, "on 1:TEXT:*:#:{", "[x]\n"), true},
      // Lines that begin with N and end with "=" do not count.
      {AfterLines(0, "on 1:TEXT:*:#:{", "n1=\nn2=\nn3=\nn4=\nn5=\nn6=\nn7=\nn8=\nn9=\nn10=\n"),
       true},
      {AfterLines(0, "on 1:TEXT:*:#:{", "m1=\nm2=\nm3=\nm4=\nm5=\nm6=\nm7=\nm8=\nm9=\nm10=\n"),
       false},
      // A step of more than 3,000 characters ends the search.
      {std::string(2999, 'x') + "\non 1:TEXT:*:#:{\n/join #kosovo\n", true},
      {std::string(3000, 'x') + "\non 1:TEXT:*:#:{\n/join #kosovo\n", false},
  };
  for (const Case& c : cases) {
    const std::string result = Scan(c.content);
    EXPECT_EQ(result.rfind("Mirc.Generic.Kosovo.", 0) == 0, c.starts) << result << "\n"
                                                                      << c.content.substr(0, 200);
  }
}

TEST_F(IrcScriptTest, BatchStart) {
  // "@echo" counts only on the first line of a block; "echo off" anywhere in the first lines.
  EXPECT_EQ(Scan("@echo x\n/dcc send $nick c:\\temp\\pic.exe\n/join #kosovo\n").substr(0, 20),
            "Mirc.Generic.Kosovo.");
  EXPECT_EQ(Scan("x\n@echo x\n/dcc send $nick c:\\temp\\pic.exe\n"), "");
  EXPECT_EQ(
      Scan("x\nx\n@echo off\n/dcc send $nick c:\\temp\\pic.exe\n/join #kosovo\n").substr(0, 20),
      "Mirc.Generic.Kosovo.");
  EXPECT_EQ(Scan("x\nctty nul\n/dcc send $nick c:\\temp\\pic.exe\n/join #kosovo\n").substr(0, 20),
            "Mirc.Generic.Kosovo.");
}

TEST_F(IrcScriptTest, TheFileEndsAtItsFirstEofMark) {
  const std::string head = "[script]\r\nn0=/join #kosovo\r\n";
  EXPECT_EQ(Scan(head + "\x1a\r\nn1=/dcc send $nick script.ini\r\n"),
            Counted("Mirc.Generic.Kosovo", head));
}

TEST_F(IrcScriptTest, ALineAcrossTheReadBufferIsWhole) {
  std::string content = "[script]\n";
  while (content.size() < kIrcReadBufferSize - 8) content += "qqqqqqq\n";
  content += "n0=/join #kosovo\n";
  EXPECT_EQ(Scan(content), Counted("Mirc.Generic.Kosovo", content));
}

TEST_F(IrcScriptTest, DebugScripts) {
  const std::string script = "n virus.com\ne0100 B4 09\ne0102 CD 21\nrcx\n4\nw\nq\n";
  // Complete, unknown to the irc file: its generic name with the count.
  EXPECT_EQ(Scan(script), Counted("Debug.Script", script));
  // Another closing: the generic name without a lookup.
  const std::string open = "n virus.com\ne0100 B4 09\nrcx\n4\nw\ng\n";
  WriteIrc({{"DB.Scr=RUSC1397RUSC139700B40D85r=4", "Debug.Known"}});
  EXPECT_EQ(Scan(open), Counted("Debug.Script", open));
  // Complete and known: the stored name.
  WriteIrc({{"DB.Scr=RUSC1397RUSC139700B40D8502CD0D9Br=4", "Debug.Known"}});
  EXPECT_EQ(Scan(script), "Debug.Known");
}

TEST_F(IrcScriptTest, UnnamedScriptsAreLookedUpByTheirKey) {
  const std::string chmod = "#!/bin/sh\nchmod 777 /tmp/x\n";
  EXPECT_EQ(Scan(chmod), "");
  WriteIrc({{"RIPT136DOD77189B7/TM3BA8P/X0417", "Unix.Test.A"},
            {"TEXT1145", "Mirc.Test.B"},
            {"", "Plain.LoveLetter.Test"}});
  EXPECT_EQ(Scan(chmod), "Unix.Test.A");
  EXPECT_EQ(Scan("on 1:TEXT:*:#:{\r\n"), "Mirc.Test.B");
  // A text without a script start is looked up with the empty key, with the characters of the
  // last step's line as its size (shown by the name's suffix).
  std::string text;
  for (int i = 0; i < 40; ++i) text += "hello\n";
  EXPECT_EQ(Scan(text), "Plain.LoveLetter.Test/6");
  // The raw key of a named worm is its key.
  EXPECT_EQ(Key("[script]\nn0=alias foo\nn1=/join #kosovo\n").substr(0, 8), "ALIA4026");
}

TEST_F(IrcScriptTest, FilesThatCannotBeReadGiveNothing) {
  EXPECT_EQ(Scan(""), "");
  Text result("stale");
  ScanIrcScript(result, PathOf("missing"), false);
  EXPECT_EQ(result, "");
  WriteIrc({{"", "Empty.Key"}});
  ScanIrcScript(result, PathOf("missing"), false);
  EXPECT_EQ(result, "") << "no lookup without the file";
  // A file that the listing shows empty (a file of the process file system) is read as empty;
  // the lookup is made with the empty key.
  ScanIrcScript(result, "/proc/self/mem", false);
  EXPECT_EQ(result, "Empty.Key");
}

}  // namespace
