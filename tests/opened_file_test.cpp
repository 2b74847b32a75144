// Files opened once and read at positions: the first 64 KiB held after their first read, only
// regular files opened, links followed only when asked, and readers that share one open file;
// text files opened at a location the same way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/filesys.h"
#include "support/byte_file_reads.h"
#include "test_support.h"

namespace {

using testsupport::ReadAll;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Pattern(std::size_t n) {
  std::string v(n, '\0');
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<char>(i * 13 % 251);
  return v;
}

std::string ReadAt(OpenedFile& f, std::size_t count, std::uint64_t offset) {
  std::string buf(count, '\0');
  const std::int64_t n = f.ReadAt(buf.data(), count, offset);
  return n < 0 ? "<failed>" : buf.substr(0, static_cast<std::size_t>(n));
}

// Overwrites `bytes` at `offset` of the file in place (same file, same size).
void Overwrite(const std::string& name, std::uint64_t offset, const std::string& bytes) {
  const int fd = open(name.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Writes Pattern(size) into a file of its own in `dir`; gives its name.
std::string PatternFile(const TempDir& dir, std::size_t size) {
  std::string name = dir / "f";
  name += std::to_string(size);
  WriteFile(name, Pattern(size));
  return name;
}

TEST(OpenedFile, ReadsAtAnyOffsetInsideAcrossAndBehindTheHeldPart) {
  TempDir dir;
  for (const std::size_t size : {1000u, 65536u, 100000u}) {
    const std::string bytes = Pattern(size);
    const std::string name = PatternFile(dir, size);
    OpenedFile f;
    ASSERT_TRUE(f.Open(FileLocation{nullptr, name, false})) << size;
    EXPECT_EQ(f.Size(), size);
    const struct {
      std::uint64_t offset;
      std::size_t count;
    } reads[] = {{70000, 8192},       {0, 64},    {65530, 20}, {999, 8192},
                 {size - 4096, 8192}, {size, 10}, {200000, 5}};
    for (const auto& r : reads) {
      const std::string expected =
          r.offset >= size ? "" : bytes.substr(static_cast<std::size_t>(r.offset), r.count);
      EXPECT_EQ(ReadAt(f, r.count, r.offset), expected) << size << " at " << r.offset;
    }
  }
}

TEST(OpenedFile, TheFirst64KiBAreReadOnce) {
  TempDir dir;
  const std::string name = dir / "f";
  const std::string bytes = Pattern(100000);
  WriteFile(name, bytes);
  OpenedFile f;
  ASSERT_TRUE(f.Open(FileLocation{nullptr, name, false}));
  ASSERT_EQ(ReadAt(f, 64, 0), bytes.substr(0, 64));
  // Changed after the first read: the held part still gives what was read, the rest is read
  // from the file.
  Overwrite(name, 100, "CHANGED");
  Overwrite(name, 70000, "CHANGED");
  EXPECT_EQ(ReadAt(f, 7, 100), bytes.substr(100, 7));
  EXPECT_EQ(ReadAt(f, 7, 70000), "CHANGED");
}

TEST(OpenedFile, OpensOnlyARegularFileAndALinkOnlyWhenAsked) {
  TempDir dir;
  WriteFile(dir / "file", "regular");
  ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  testsupport::MakeDirs(dir / "folder");
  Directory d;
  ASSERT_TRUE(d.Open(dir.path()));
  const struct {
    std::string name;
    bool followLink;
    bool opens;
    std::string failure;
  } cases[] = {
      {"file", false, true, ""},
      {"link", true, true, ""},
      {"link", false, false, "Too many levels of symbolic links"},
      {"fifo", false, false, "Not a regular file"},
      {"folder", false, false, "Not a regular file"},
      {"missing", false, false, "No such file or directory"},
  };
  for (const auto& c : cases) {
    OpenedFile f;
    EXPECT_EQ(f.Open(FileLocation{&d, c.name, c.followLink}), c.opens) << c.name;
    EXPECT_EQ(f.OpenFailure(), c.failure) << c.name;
    if (c.opens) {
      EXPECT_EQ(ReadAt(f, 100, 0), "regular") << c.name;
    }
  }
  IoResult();
}

// A text file at a location is looked for in its folder alone, never in the current one, which
// here holds files of the same names; like an opened file, only a regular file opens and a link
// is followed only when asked. Its state is that of what the name leads to.
TEST(TextReader, OpensAtALocationOnlyARegularFileOfItsFolder) {
  TempDir dir;
  testsupport::MakeDirs(dir / "d/folder");
  WriteFile(dir / "d/file", "line\r\nnext");
  ASSERT_EQ(symlink("file", (dir / "d/link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "d/fifo").c_str(), 0644), 0);
  for (const char* name : {"file", "missing", "other"}) WriteFile(dir / name, "current");
  Directory d;
  ASSERT_TRUE(d.Open(dir / "d"));
  const FileState file = StateOf(dir / "d/file");
  ASSERT_TRUE(file.known);
  const struct {
    std::string name;
    bool followLink;
    bool opens;
    bool statesTheFile;
  } cases[] = {
      {"file", false, true, true},          {"link", true, true, true},
      {"link", false, false, false},        {"fifo", true, false, false},
      {"folder", true, false, false},       {"missing", true, false, false},
      {"folder/../file", true, true, true},
  };
  for (const auto& c : cases) {
    const FileLocation where{&d, c.name, c.followLink};
    TextReader reader;
    EXPECT_EQ(reader.Open(where), c.opens) << c.name;
    EXPECT_EQ(IsRegularFile(where), c.opens) << c.name;
    EXPECT_EQ(StateOf(where) == file, c.statesTheFile) << c.name;
    std::string line;
    EXPECT_EQ(reader.ReadLine(line), c.opens) << c.name;
    EXPECT_EQ(line, c.opens ? "line" : "") << c.name;
  }
  // A closed folder gives nothing, not the current folder's file of that name.
  d.Close();
  const std::string other = "other";
  TextReader reader;
  EXPECT_FALSE(reader.Open(FileLocation{&d, other, true}));
  EXPECT_FALSE(IsRegularFile(FileLocation{&d, other, true}));
  EXPECT_FALSE(StateOf(FileLocation{&d, other, true}).known);
  IoResult();
}

// Appends `count` bytes to the file `name`.
void Grow(const std::string& name, std::size_t count) {
  const int fd = open(name.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const std::string more(count, 'G');
  ASSERT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  close(fd);
}

// A file that grows after it was opened is read as it was: no reader, positioned or byte by
// byte, attached or on its own, reads past the size it had then. A writer that keeps a file
// growing cannot keep a reader going.
TEST(OpenedFile, AFileGrownAfterItWasOpenedIsReadOnlyToItsSizeThen) {
  TempDir dir;
  for (const std::size_t size : {1000u, 65536u, 100000u}) {
    const std::string bytes = Pattern(size);
    const std::string name = PatternFile(dir, size);
    OpenedFile f;
    ASSERT_TRUE(f.Open(FileLocation{nullptr, name, false}));
    ByteFile own;
    ASSERT_TRUE(own.Open(name, 4096));
    Grow(name, 300000);
    EXPECT_EQ(ReadAt(f, 100, size - 10), bytes.substr(size - 10)) << size;
    EXPECT_EQ(ReadAt(f, 100, size), "") << size;
    EXPECT_EQ(ReadAt(f, 8192, 70000), size > 70000 ? bytes.substr(70000, 8192) : "") << size;
    ByteFile attached;
    attached.Attach(f, 16385);
    EXPECT_EQ(ReadAll(attached), bytes) << size;
    EXPECT_EQ(ReadAll(own), bytes) << size;
    EXPECT_FALSE(attached.Failed());
  }
}

TEST(OpenedFile, ReadersAttachedToOneFileLeaveItOpen) {
  TempDir dir;
  const std::string bytes = Pattern(150000);
  WriteFile(dir / "f", bytes);
  const std::string name = dir / "f";
  OpenedFile f;
  ASSERT_TRUE(f.Open(FileLocation{nullptr, name, false}));
  for (const std::size_t bufferSize : {16385u, 65536u}) {
    ByteFile reader;
    reader.Attach(f, bufferSize);
    EXPECT_EQ(reader.Size(), bytes.size());
    EXPECT_EQ(ReadAll(reader), bytes) << bufferSize;
    std::uint8_t b = 0;
    ASSERT_TRUE(reader.Seek(3168));
    ASSERT_TRUE(reader.ReadByte(b));
    EXPECT_EQ(b, static_cast<std::uint8_t>(bytes[3168]));
    EXPECT_TRUE(reader.Close());
    EXPECT_TRUE(f.IsOpen());
  }
  EXPECT_EQ(ReadAt(f, 10, 140000), bytes.substr(140000, 10));
}

}  // namespace
