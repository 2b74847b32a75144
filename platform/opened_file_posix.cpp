// Files opened for reading: the opened file with its held first bytes and its holes, and the
// byte reader over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "platform/filesys.h"
#include "platform/filesys_posix_shared.h"

using namespace posix_fs;

OpenedFile::~OpenedFile() { Close(); }

bool OpenedFile::Open(const FileLocation& where) {
  Close();
  openFailure_.clear();
  OwnedFd fd(OpenForReading(where));
  vanished_ = !fd.valid() && errno == ENOENT;
  struct stat st {};
  if (!fd.valid() || fstat(fd.get(), &st) != 0) {
    Fail();
    openFailure_ = std::strerror(errno);
    return false;
  }
  // A FIFO, device or socket is never read: its reads could block or never end. A regular file
  // reads the same with O_NONBLOCK, so the flag stays.
  if (!S_ISREG(st.st_mode)) {
    openFailure_ = "Not a regular file";
    SetIoFailure(EINVAL);
    return false;
  }
  fd_ = std::move(fd);
  stamp_ = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_mode & 07777u};
  opened_ = StateFromStat(st);
  return true;
}

bool OpenedFile::Unchanged() const {
  struct stat st {};
  return fd_.valid() && fstat(fd_.get(), &st) == 0 && StateFromStat(st) == opened_;
}

bool OpenedFile::Close() {
  const bool ok = fd_.close();
  if (!ok) Fail();
  held_.reset();
  heldLength_ = 0;
  heldRead_ = false;
  return ok;
}

namespace {

// Reads up to `count` bytes of `fd` at `offset`, fewer only at the end of the file as it was
// when it was opened (`size` bytes), or where it ends sooner now; -1 on failure. Nothing behind
// `size` is read: a file that grows while it is read is judged as it was when it was opened.
std::int64_t ReadFully(int fd, std::uint8_t* out, std::size_t count, std::uint64_t offset,
                       std::uint64_t size) {
  if (offset >= size) return 0;
  if (count > size - offset) count = static_cast<std::size_t>(size - offset);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail();
      return -1;
    }
    done += static_cast<std::size_t>(n);
    // A short read of a regular file is its end, unless the file held more when it was opened.
    if (n == 0) break;
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace

std::span<const std::uint8_t> OpenedFile::HeldFrom(std::uint64_t offset) {
  if (!heldRead_ && fd_.valid()) {
    if (held_ == nullptr) held_ = std::make_unique_for_overwrite<std::uint8_t[]>(kHeldSize);
    const std::int64_t n = ReadFully(fd_.get(), held_.get(), kHeldSize, 0, Size());
    if (n < 0) return {};
    heldLength_ = static_cast<std::size_t>(n);
    heldRead_ = true;
  }
  if (!heldRead_ || offset >= heldLength_) return {};
  return {held_.get() + offset, heldLength_ - static_cast<std::size_t>(offset)};
}

// Holes are found with lseek, which moves the descriptor's offset; no read here uses that
// offset (every read is positioned), so the answers change nothing that a reader sees.
// Where the system cannot ask for holes, there are none.
#if !defined(SEEK_DATA) || !defined(SEEK_HOLE)
std::uint64_t OpenedFile::DataFrom(std::uint64_t offset) const { return offset; }
std::uint64_t OpenedFile::HoleFrom(std::uint64_t offset) const {
  return offset < Size() ? Size() : offset;
}
#else
// A question about holes fails for no reader: the answer is then the cautious one, and errno
// stays as it was.
std::uint64_t OpenedFile::DataFrom(std::uint64_t offset) const {
  if (!fd_.valid() || offset >= Size()) return offset;
  const int saved = errno;
  const off_t at = lseek(fd_.get(), static_cast<off_t>(offset), SEEK_DATA);
  std::uint64_t data = offset;
  if (at >= 0) {
    data = static_cast<std::uint64_t>(at) < Size() ? static_cast<std::uint64_t>(at) : Size();
  } else if (errno == ENXIO) {
    // No data from `offset` to the file's end: the rest is a hole, unless the file has shrunk
    // since it was opened (then its reads end sooner, and it is read as it is now).
    struct stat st {};
    if (fstat(fd_.get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= Size())
      data = Size();
  }
  errno = saved;
  return data;
}

std::uint64_t OpenedFile::HoleFrom(std::uint64_t offset) const {
  if (!fd_.valid() || offset >= Size()) return offset;
  const int saved = errno;
  const off_t at = lseek(fd_.get(), static_cast<off_t>(offset), SEEK_HOLE);
  errno = saved;
  if (at < 0) return Size();
  return static_cast<std::uint64_t>(at) < Size() ? static_cast<std::uint64_t>(at) : Size();
}
#endif

std::int64_t OpenedFile::ReadAt(void* buf, std::size_t count, std::uint64_t offset) {
  auto* out = static_cast<std::uint8_t*>(buf);
  if (offset < kHeldSize) {
    const std::span<const std::uint8_t> held = HeldFrom(offset);
    if (!heldRead_) return -1;
    const std::size_t part = held.size() < count ? held.size() : count;
    if (part > 0) std::memcpy(out, held.data(), part);
    // A held part shorter than kHeldSize is the whole file: nothing lies behind it.
    if (part == count || heldLength_ < kHeldSize) return static_cast<std::int64_t>(part);
    const std::int64_t rest = ReadFully(fd_.get(), out + part, count - part, kHeldSize, Size());
    return rest < 0 ? -1 : static_cast<std::int64_t>(part) + rest;
  }
  // Behind a held part that ended the file there is nothing to read.
  if (heldRead_ && heldLength_ < kHeldSize) return 0;
  return ReadFully(fd_.get(), out, count, offset, Size());
}

ByteFile::~ByteFile() { Close(); }

void ByteFile::Reset(std::size_t bufferSize) {
  bufferSize_ = bufferSize > 0 ? bufferSize : 1;
  data_ = nullptr;
  pos_ = end_ = 0;
  offset_ = 0;
  failed_ = false;
  dataStart_ = dataEnd_ = 0;
}

bool ByteFile::Open(const std::string& name, std::size_t bufferSize) {
  Close();
  if (!own_.Open(FileLocation{nullptr, name, true})) return false;
  file_ = &own_;
  Reset(bufferSize);
  return true;
}

void ByteFile::Attach(OpenedFile& file, std::size_t bufferSize) {
  Close();
  file_ = &file;
  Reset(bufferSize);
}

bool ByteFile::Close() {
  buffer_ = {};
  data_ = nullptr;
  pos_ = end_ = 0;
  file_ = nullptr;
  return own_.Close();
}

bool ByteFile::Seek(std::uint64_t offset) {
  pos_ = end_ = 0;
  if (failed_) return false;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    failed_ = true;
    SetIoFailure(EINVAL);
    return false;
  }
  offset_ = offset;
  return true;
}

std::int64_t ByteFile::ReadBlock(std::uint8_t* buf, std::size_t count) {
  return file_->ReadAt(buf, count, offset_);
}

bool ByteFile::Refill() {
  if (failed_ || file_ == nullptr) return false;
  const std::span<const std::uint8_t> held =
      file_ != &own_ ? file_->HeldFrom(offset_) : std::span<const std::uint8_t>();
  if (!held.empty()) {
    data_ = held.data();
    end_ = held.size();
  } else {
    buffer_.resize(bufferSize_);
    const std::int64_t n = ReadBlock(buffer_.data(), buffer_.size());
    if (n < 0) {
      failed_ = true;
      Fail();
      return false;
    }
    data_ = buffer_.data();
    end_ = static_cast<std::size_t>(n);
  }
  pos_ = 0;
  offset_ += end_;
  return end_ > 0;
}

std::uint64_t ByteFile::ZerosAhead() {
  if (failed_ || file_ == nullptr) return 0;
  // Inside a stretch known to be data no hole starts.
  if (offset_ >= dataStart_ && offset_ < dataEnd_) return 0;
  const std::uint64_t data = file_->DataFrom(offset_);
  if (data <= offset_) {
    dataStart_ = offset_;
    dataEnd_ = file_->HoleFrom(offset_);
    return 0;
  }
  // A hole starts where the read-ahead bytes end: they join it only when all of them are zeros.
  for (std::size_t i = pos_; i < end_; ++i) {
    if (data_[i] != 0) return 0;
  }
  return (end_ - pos_) + (data - offset_);
}

void ByteFile::SkipZeros(std::uint64_t count) {
  const std::size_t buffered = end_ - pos_;
  if (count <= buffered) {
    pos_ += static_cast<std::size_t>(count);
    return;
  }
  // The rest lies in the file behind the read-ahead bytes: the next block is read behind it.
  offset_ += count - buffered;
  pos_ = end_ = 0;
}
