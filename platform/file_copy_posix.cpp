// The copy of an opened file into a folder: whole, synced, never over another file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/filesys.h"
#include "platform/filesys_posix_shared.h"
#include "platform/process.h"

using namespace posix_fs;

namespace {

// Writes `count` bytes at `offset` of `fd`.
bool WriteAllAt(int fd, const std::uint8_t* data, std::size_t count, std::uint64_t offset) {
  while (count > 0) {
    const ssize_t w = pwrite(fd, data, count, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    offset += static_cast<std::uint64_t>(w);
    count -= static_cast<std::size_t>(w);
  }
  return true;
}

// Bytes copied between two looks for a held interrupt.
constexpr std::size_t kCopyBlock = 1 << 18;
// The folder part of the shown name `name` (the current one for a bare name).
std::string FolderOf(const std::string& name) {
  const std::size_t sep = name.rfind('/');
  if (sep == std::string::npos) return ".";
  return sep == 0 ? "/" : name.substr(0, sep);
}

// Brings the entries of the open folder `dir` to the disk, so that a file just made in it keeps
// its name after a crash.
bool SyncFolder(const Directory& dir) { return fsync(dir.Descriptor()) == 0 || errno == EINVAL; }

// A copy is finished whatever interrupt arrives until it has reached this many bytes (every
// floppy image is smaller), so that a finding's record is not lost to an interrupt for a copy
// that takes moments; only a longer copy is ended by it.
constexpr std::uint64_t kCopyAlwaysWhole = 8u << 20;

}  // namespace

void (*CopyBlockHook)(std::uint64_t copied) = nullptr;
void (*CopyCreateHook)(const Directory& folder, const std::string& name) = nullptr;

CopyOutcome CopyFileContents(OpenedFile& source, const std::string& sourceName,
                             const Directory& folder, const std::string& name,
                             const std::string& target, std::string& error) {
  if (!folder.IsOpen()) {
    error = "Cannot create file \"" + target + "\". " +
            std::strerror(folder.Failure() != 0 ? folder.Failure() : EBADF);
    return CopyOutcome::Failed;
  }
  // The copy is streamed through a fixed buffer instead of holding the whole file, and takes
  // no more than the file held when it was opened: a file that grows is no endless source.
  std::vector<std::uint8_t> buf(kCopyBlock);
  // Made in the folder by its name alone: the folder's path may be of any length. O_EXCL makes
  // the create the test that the name is free (a link of that name is taken too, never
  // followed).
  if (CopyCreateHook != nullptr) CopyCreateHook(folder, name);
  OwnedFd out(
      openat(folder.Descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.valid() && errno == EEXIST) return CopyOutcome::Taken;
  if (!out.valid()) {
    error = "Cannot create file \"" + target + "\". " + std::strerror(errno);
    return CopyOutcome::Failed;
  }
  CopyOutcome outcome = CopyOutcome::Copied;
  // The holes of a sparse source are neither read nor written: the copy keeps them, as each
  // block of data is written at its own offset and the size is set at the end. Where the file
  // system does not tell holes from data, all of the file is data.
  std::uint64_t dataEnd = 0;
  for (std::uint64_t at = 0; at < source.Size();) {
    if (at >= kCopyAlwaysWhole && InterruptPending()) {
      outcome = CopyOutcome::Interrupted;
      break;
    }
    if (at >= dataEnd) {
      const std::uint64_t data = source.DataFrom(at);
      if (data > at) {
        at = data;
        continue;
      }
      dataEnd = source.HoleFrom(at);
      if (dataEnd <= at) dataEnd = source.Size();
    }
    const std::uint64_t left = dataEnd - at;
    const std::size_t want = left < buf.size() ? static_cast<std::size_t>(left) : buf.size();
    const std::int64_t n = source.ReadAt(buf.data(), want, at);
    if (n < 0) {
      error = "Read error on \"" + sourceName + "\". " + std::strerror(errno);
      outcome = CopyOutcome::Failed;
      break;
    }
    // A source that ends sooner than it did when it was opened was cut short meanwhile.
    if (n == 0) {
      outcome = CopyOutcome::Changed;
      break;
    }
    if (!WriteAllAt(out.get(), buf.data(), static_cast<std::size_t>(n), at)) {
      error = "Write error on \"" + target + "\". " + std::strerror(errno);
      outcome = CopyOutcome::Failed;
      break;
    }
    at += static_cast<std::uint64_t>(n);
    if (CopyBlockHook != nullptr) CopyBlockHook(at);
  }
  // A hole at the end of the source has no block behind it that would set the copy's size.
  if (outcome == CopyOutcome::Copied &&
      ftruncate(out.get(), static_cast<off_t>(source.Size())) != 0) {
    error = "Write error on \"" + target + "\". " + std::strerror(errno);
    outcome = CopyOutcome::Failed;
  }
  if (outcome == CopyOutcome::Copied) {
    const FileStamp& stamp = source.Stamp();
    const timespec times[2] = {{0, UTIME_OMIT}, {stamp.mtimeSec, stamp.mtimeNsec}};
    futimens(out.get(), times);
    // Only the read and write bits: a sample in quarantine must never become a program, let
    // alone one that runs with the rights of whoever made the copy.
    fchmod(out.get(), stamp.mode & 0666u);
    // The copy is on the disk before it counts: the original may be removed next.
    if (fsync(out.get()) != 0) {
      error = "Write error on \"" + target + "\". " + std::strerror(errno);
      outcome = CopyOutcome::Failed;
    }
  }
  if (!out.close() && outcome == CopyOutcome::Copied) {
    error = "Write error on \"" + target + "\". " + std::strerror(errno);
    outcome = CopyOutcome::Failed;
  }
  if (outcome == CopyOutcome::Copied && !SyncFolder(folder)) {
    error = "Write error on \"" + FolderOf(target) + "\". " + std::strerror(errno);
    outcome = CopyOutcome::Failed;
  }
  // What was copied is the file that was judged only while the source is unchanged since it was
  // opened; the check comes last, after every byte was taken.
  if (outcome == CopyOutcome::Copied && !source.Unchanged()) outcome = CopyOutcome::Changed;
  // A part of a sample is no sample: the file this call made goes again.
  if (outcome != CopyOutcome::Copied) unlinkat(folder.Descriptor(), name.c_str(), 0);
  return outcome;
}
