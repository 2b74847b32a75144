/*
 * Opens a regular file for TextCharReader and fills the caller's buffer one block at a time. AtEnd
 * calls Fill once the buffer is spent, and Fill and Close set ended_ so that nothing more is read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text_reader.h"

TextCharReader::~TextCharReader() { Close(); }

bool TextCharReader::Open(const std::string& name) {
  Close();
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // An empty buffer is refused, because Fill reads buf_[0].
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || buf_.empty()) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  pos_ = len_ = 0;
  ended_ = failed_ = false;
  return true;
}

void TextCharReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pos_ = len_ = 0;
  ended_ = true;
}

bool TextCharReader::Fill() {
  if (ended_ || fd_ < 0) return false;
  ssize_t got;
  do {
    got = ::read(fd_, buf_.data(), buf_.size());
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // A failure ends the reading as the end of the file does.
    if (got < 0) failed_ = true;
    ended_ = true;
    pos_ = len_ = 0;
    return false;
  }
  pos_ = 0;
  len_ = static_cast<std::size_t>(got);
  // A block that begins with 0x1A ends the text.
  return buf_[0] != 0x1A;
}
