/*
 * Tests the packing side of the signature name files. ParseSigNameSource reads quoted key and name
 * pairs into records, and SignatureNameFileLines turns records into file lines. The vexmor-sigpack
 * program beside the test binary writes a file that GetSigVirusName reads back. Faults throw
 * ENamePackError with a message naming the source line, and a refused source leaves no output
 * file.
 */
#include "sigdb/signame_pack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sigdb/name_codec.h"
#include "sigdb/signame_file.h"
#include "support/signame_fixture.h"
#include "test_support.h"

TEST(ParseSigNameSource, ReadsQuotedFieldsWithEscapes) {
  // Comment lines, indented or not, and blank lines are skipped. CR LF or LF ends a line, tabs or
  // spaces may separate and follow the fields, and the last line needs no line break.
  const std::string source =
      "# a comment\r\n"
      "\n"
      "   # an indented comment\n"
      "\"TestSignatur//Internal DB Version 6.202302 # \" \"Internal DB Version 6.202302 # \"\r\n"
      "\t\"a \\\"quoted\\\" key\"\t\"back\\\\slash\"   \n"
      "\"\\x00\\x1a\\xFF#\" \"\"\n"
      "\"last\" \"no line break\"";
  // An escape decodes to one byte, so the third key is built with an explicit length of 4 to keep
  // its leading zero byte; an empty quoted name is a valid record.
  const std::vector<SigNameRecord> expected = {
      {"TestSignatur//Internal DB Version 6.202302 # ", "Internal DB Version 6.202302 # "},
      {"a \"quoted\" key", "back\\slash"},
      {std::string("\x00\x1A\xFF#", 4), ""},
      {"last", "no line break"},
  };
  EXPECT_EQ(ParseSigNameSource(source), expected);
}

// Line numbers count every source line from 1, comment lines included. In the seventh case the
// escaped quote takes the one that would have closed the name.
TEST(ParseSigNameSource, NamesTheLineOfAFault) {
  const struct {
    const char* source;
    const char* fault;
  } cases[] = {
      {"\"key\"\n", "line 1: the name must begin with \""},
      {"# ok\nkey \"name\"\n", "line 2: the key must begin with \""},
      {"\"key\" \"name\n", "line 1: the name lacks its closing \""},
      {"\"key\" \"name\" extra\n", "line 1: only blanks may follow the name"},
      {"\"k\\n\" \"name\"\n", "line 1: the key holds an unknown escape; use \\\\, \\\" or \\xHH"},
      {"\"k\" \"\\xG1\"\n", "line 1: the name holds an unknown escape; use \\\\, \\\" or \\xHH"},
      {"\"k\" \"n\\\"\n", "line 1: the name lacks its closing \""},
      {"\"k\" \"\xE4\"\n",
       "line 1: the name holds a byte that is not printable ASCII; write \\xHH"},
      {"\"k\tx\" \"n\"\n", "line 1: the key holds a byte that is not printable ASCII; write \\xHH"},
  };
  for (const auto& c : cases) {
    try {
      ParseSigNameSource(c.source);
      ADD_FAILURE() << "accepted: " << c.source;
    } catch (const ENamePackError& e) {
      EXPECT_EQ(e.Message(), c.fault) << c.source;
    }
  }
}

TEST(SignatureNameFileLines, WritesHeaderVersionAndRecordPairs) {
  const std::vector<std::string> lines =
      SignatureNameFileLines({{"one", "First"}, {"two", "Second"}});
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[1].starts_with(SignatureDBVersion)) << lines[1];
  EXPECT_EQ(lines[2], "one");
  EXPECT_EQ(lines[3], EncodeNameRecord("First", RecordScrambleByte(0)).str());
  EXPECT_EQ(lines[4], "two");
  EXPECT_EQ(lines[5], EncodeNameRecord("Second", RecordScrambleByte(1)).str());
  EXPECT_NE(RecordScrambleByte(0), RecordScrambleByte(1));
}

// These are refused: a key over 255 characters, a key holding CR, LF or 0x1A, a name over 126
// characters, and a name with a control byte. The last line shows both maximum lengths pass
// together.
TEST(SignatureNameFileLines, RefusesWhatAFileCannotHold) {
  const std::vector<SigNameRecord> bad = {
      {std::string(256, 'k'), "n"},
      {"a\rb", "n"},
      {"a\nb", "n"},
      {"a\x1A", "n"},
      {"k", std::string(256, 'n')},
      {"k", "bad\x05"},
      {"k", std::string(127, 'n')},
  };
  for (const SigNameRecord& r : bad) {
    EXPECT_THROW(SignatureNameFileLines({r}), ENamePackError) << r.key.size() << " " << r.name;
  }
  EXPECT_NO_THROW(SignatureNameFileLines({{std::string(255, 'k'), std::string(126, 'n')}}));
}

// The build's packer program, run on sources written here.
class SigPackToolTest : public sigtest::SigFileTest {
 protected:
  // Gives 0 when the packer succeeded, else 1; what it wrote is kept in `packerOut_`.
  int RunPacker(const std::string& source) {
    testsupport::WriteFile(PathOf("in.src"), source);
    // The packer sits in the test binary's folder and writes sorvane.irc into the fixture
    // directory, where the lookups below find it.
    const std::string tool =
        (std::filesystem::path(testsupport::ProgramBinary()).parent_path() / "vexmor-sigpack")
            .string();
    const testsupport::RunResult r =
        testsupport::RunBinary(tool, {PathOf("in.src"), PathOf("sorvane.irc")}, Dir());
    packerOut_ = r.out;
    // Every nonzero exit code becomes 1, so callers compare with 0 or 1 only.
    return r.exitCode == 0 ? 0 : 1;
  }

  std::string packerOut_;
};

TEST_F(SigPackToolTest, PacksASourceThatTheLookupReads) {
  ASSERT_EQ(RunPacker("\"Worm\" \"Irc.Sample\"\n"
                      "\"TestSignatur//Internal DB Version 6.202302 # \" "
                      "\"Internal DB Version 6.202302 # \"\n"),
            0)
      << packerOut_;
  Text name;
  GetSigVirusName(name, "irc", "Worm", 0, 0, true);
  EXPECT_EQ(name, "Irc.Sample");
  GetSigVirusName(name, "irc", SignatureSelfTestKey, 0, 0, true);
  EXPECT_EQ(name, SignatureDBVersion);
}

// Sources refused: one with no self-test record, one whose name lacks its trailing blank, and one
// with a correct record behind an earlier record of the same key.
TEST_F(SigPackToolTest, RefusesASourceWithoutTheSelfTestRecord) {
  const char* sources[] = {
      "\"Worm\" \"Irc.Sample\"\n",
      "\"TestSignatur//Internal DB Version 6.202302 # \" \"Internal DB Version 6.202302 #\"\n",
      // The first record of the key is the one a lookup finds: a right one after it is no help.
      ("\"TestSignatur//Internal DB Version 6.202302 # \" \"Other\"\n"
       "\"TestSignatur//Internal DB Version 6.202302 # \" \"Internal DB Version 6.202302 # \"\n"),
  };
  for (const char* source : sources) {
    EXPECT_EQ(RunPacker(source), 1) << source;
    EXPECT_NE(packerOut_.find("self-test record"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(PathOf("sorvane.irc"))) << source;
  }
}

TEST_F(SigPackToolTest, RefusesABadSourceLine) {
  EXPECT_EQ(RunPacker("\"Worm\" \"bad\\x05\"\n"), 1);
  EXPECT_NE(packerOut_.find("in.src: name \"bad"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(PathOf("sorvane.irc")));
}
