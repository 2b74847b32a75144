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

bool TextWriter::Create(const std::string& name) {
  Close();
  // A link of that name is not followed (it could point at any file the run may write), a FIFO
  // does not block the open, and only a regular file is emptied and written: the check comes
  // before the truncation, so nothing else is ever changed.
  OwnedFd fd(open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    Fail();
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd.get(), &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    ok = false;
  }
  ok = ok && ftruncate(fd.get(), 0) == 0 && (f_ = fdopen(fd.get(), "wb")) != nullptr;
  if (!ok) {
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
