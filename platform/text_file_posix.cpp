// Text files read and written line by line, and the state of a file asked by its name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/filesys.h"
#include "platform/filesys_posix_shared.h"

using namespace posix_fs;

TextReader::~TextReader() { Close(); }

bool TextReader::Open(const std::string& name, std::size_t bufferSize) {
  return Open(FileLocation{nullptr, name, true}, bufferSize);
}

bool TextReader::Open(const FileLocation& where, std::size_t bufferSize) {
  Close();
  if (!IsRegularFile(where)) {
    SetIoFailure(ENOENT);
    return false;
  }
  OwnedFd fd(OpenForReading(where));
  f_ = fd.valid() ? fdopen(fd.get(), "rb") : nullptr;
  if (f_ == nullptr) {
    Fail();
    return false;
  }
  fd.release();  // closed with the stream
  std::setvbuf(f_, nullptr, _IOFBF, bufferSize);
  ended_ = false;
  return true;
}

int TextReader::NextChar() {
  if (ended_) return EOF;
  const int c = std::fgetc(f_);
  // A text file ends at its first byte 0x1A.
  if (c == EOF || c == 0x1A) {
    if (c == EOF && std::ferror(f_)) Fail();
    ended_ = true;
    return EOF;
  }
  return c;
}

bool TextReader::ReadLine(std::string& line, std::size_t maxLen) {
  line.clear();
  if (f_ == nullptr) return false;
  int c = NextChar();
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (c == '\r') {
      const int next = NextChar();
      if (next == '\n' || next == EOF) break;
      if (line.size() < maxLen) line.push_back('\r');
      c = next;
      continue;
    }
    if (line.size() < maxLen) line.push_back(static_cast<char>(c));
    c = NextChar();
  }
  return true;
}

bool TextReader::Close() {
  if (f_ == nullptr) return true;
  const bool ok = std::fclose(f_) == 0;
  f_ = nullptr;
  return ok;
}

FileState StateOf(const std::string& name) { return StateOf(FileLocation{nullptr, name, true}); }

FileState StateOf(const FileLocation& where) {
  struct stat st {};
  if (!StatAt(where, st)) return {};
  return StateFromStat(st);
}

FileState TextReader::State() const {
  struct stat st {};
  if (f_ == nullptr || fstat(fileno(f_), &st) != 0) return {};
  return StateFromStat(st);
}

TextWriter::~TextWriter() { Close(); }

namespace {

// Flags of the log's open: a link of that name is not followed (it could point at any file the
// run may write), and a FIFO does not block the open.
constexpr int kWriterFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// What kind of file that is not a regular file stands under `name`, as the reason why a writer
// left it alone; None for a regular file, nothing, or a name that cannot be asked.
TextWriter::Refusal KindUnder(const std::string& name) {
  struct stat st {};
  if (lstat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return TextWriter::Refusal::None;
  if (S_ISLNK(st.st_mode)) return TextWriter::Refusal::Link;
  if (S_ISFIFO(st.st_mode)) return TextWriter::Refusal::Fifo;
  if (S_ISDIR(st.st_mode)) return TextWriter::Refusal::Directory;
  return TextWriter::Refusal::OtherKind;
}

}  // namespace

bool TextWriter::Create(const std::string& name) {
  Close();
  refusal_ = Refusal::None;
  // The kind is checked before the truncation, so that only a regular file is ever emptied.
  OwnedFd fd(open(name.c_str(), kWriterFlags, 0666));
  struct stat st {};
  bool ok = fd.valid() && fstat(fd.get(), &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    ok = false;
  }
  if (ok && st.st_nlink > 1) {
    // Emptying the file would empty it under its other names too: the name is removed and a
    // new file created under it exclusively, so that nothing put there in between is followed
    // or emptied. Where the name cannot be removed, the file stays as it is under every name.
    fd.reset();
    if (unlink(name.c_str()) != 0) {
      refusal_ = Refusal::SharedFile;
      Fail();
      return false;
    }
    fd.reset(open(name.c_str(), kWriterFlags | O_EXCL, 0666));
    ok = fd.valid();
  } else {
    ok = ok && ftruncate(fd.get(), 0) == 0;
  }
  ok = ok && (f_ = fdopen(fd.get(), "wb")) != nullptr;
  if (!ok) {
    const int code = errno;
    refusal_ = KindUnder(name);
    errno = code;
    Fail();
    return false;
  }
  fd.release();  // closed with the stream
  return true;
}

void TextWriter::WriteLine(std::string_view line) {
  if (f_ == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), f_);
  std::fwrite("\r\n", 1, 2, f_);
  // Each record reaches the file before the run goes on, so an interrupt loses none.
  std::fflush(f_);
}

void TextWriter::Close() {
  if (f_ != nullptr) std::fclose(f_);
  f_ = nullptr;
}

bool IsRegularFile(const std::string& name) {
  return IsRegularFile(FileLocation{nullptr, name, true});
}

bool IsRegularFile(const FileLocation& where) {
  struct stat st {};
  return StatAt(where, st) && S_ISREG(st.st_mode);
}
