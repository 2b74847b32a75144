// File-system layer for POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/filesys.h"
#include "platform/process.h"

// Directory levels are separated by "/", and the entries of PATH by ":".
const char kPathSep = '/';
const char kListSep = ':';

namespace {

int g_ioFailure = 0;

void Fail() { SetIoFailure(errno != 0 ? errno : EIO); }

}  // namespace

int IoResult() {
  const int code = g_ioFailure;
  g_ioFailure = 0;
  return code;
}

void SetIoFailure(int code) {
  if (g_ioFailure == 0) g_ioFailure = code;
}

Directory::~Directory() { Close(); }

Directory::Directory(Directory&& other) noexcept
    : fd_(other.fd_),
      listing_(other.listing_),
      identity_(other.identity_),
      failure_(other.failure_) {
  other.fd_ = -1;
  other.listing_ = nullptr;
}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    listing_ = other.listing_;
    identity_ = other.identity_;
    failure_ = other.failure_;
    other.fd_ = -1;
    other.listing_ = nullptr;
  }
  return *this;
}

void Directory::Close() {
  if (listing_ != nullptr) {
    closedir(static_cast<DIR*>(listing_));
  } else if (fd_ >= 0) {
    close(fd_);
  }
  listing_ = nullptr;
  fd_ = -1;
}

namespace {

constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The descriptor of the directory a location's name is relative to.
int BaseOf(const FileLocation& where) {
  return where.dir != nullptr ? where.dir->Descriptor() : AT_FDCWD;
}

// Opens the file at `where` for reading; O_NONBLOCK keeps the open itself from waiting on
// anything that is not a plain file.
int OpenForReading(const FileLocation& where) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (where.followLink ? 0 : O_NOFOLLOW);
  return openat(BaseOf(where), where.name.c_str(), flags);
}

// True for the names "." and "..", which every listing holds and no walk follows.
bool IsDotName(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// What the name at `where` is; false when it cannot be asked (an empty name never can).
bool StatAt(const FileLocation& where, struct stat& st) {
  const int flags = where.followLink ? 0 : AT_SYMLINK_NOFOLLOW;
  return !where.name.empty() && fstatat(BaseOf(where), where.name.c_str(), &st, flags) == 0;
}

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

ListedKind ListedKindOf(unsigned char type) {
  if (type == DT_UNKNOWN) return ListedKind::Unknown;
  return type == DT_DIR ? ListedKind::Directory : ListedKind::Other;
}

// What the walk makes of the entry `name` of the directory `dir`, which its listing gave as
// `listed`.
void ClassifyEntry(int dir, DirEntry& entry, ListedKind listed) {
  struct stat lst {};
  if (fstatat(dir, entry.name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) {
    // Removed since the folder was listed: no longer part of the tree. Otherwise (a folder that
    // can be read but not searched) the listing's kind is all there is to go by.
    if (errno == ENOENT) {
      entry.gone = true;
    } else {
      entry.unreadable = true;
      (listed == ListedKind::Directory ? entry.isDirectory : entry.isSpecial) = true;
    }
  } else if (S_ISLNK(lst.st_mode)) {
    // A link is what a reparse point is: a link to a directory is neither entered nor
    // counted; a link to a regular file is scanned as that file.
    struct stat st {};
    if (fstatat(dir, entry.name.c_str(), &st, 0) != 0) {
      entry.isSpecial = true;
    } else if (S_ISDIR(st.st_mode)) {
      entry.isDirectory = true;
      entry.isReparsePoint = true;
    } else if (S_ISREG(st.st_mode)) {
      entry.size = static_cast<std::uint64_t>(st.st_size);
      entry.isLink = true;
      entry.identity = IdentityOf(st);
    } else {
      entry.isSpecial = true;
    }
  } else if (S_ISDIR(lst.st_mode)) {
    entry.isDirectory = true;
  } else if (S_ISREG(lst.st_mode)) {
    entry.size = static_cast<std::uint64_t>(lst.st_size);
    entry.identity = IdentityOf(lst);
  } else {
    // FIFOs, sockets and devices are not programs, and opening a FIFO blocks.
    entry.isSpecial = true;
  }
}

}  // namespace

// Takes `fd` as the open folder, with its identity; a failed open leaves it closed.
bool Directory::Adopt(int fd) {
  const int openError = fd < 0 ? errno : 0;
  Close();
  failure_ = openError;
  struct stat st {};
  if (fd < 0) errno = openError;
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) failure_ = errno;
    Fail();
    if (fd >= 0) close(fd);
    return false;
  }
  fd_ = fd;
  identity_ = IdentityOf(st);
  return true;
}

bool Directory::Open(const std::string& path) {
  return Adopt(open(path.empty() ? "/" : path.c_str(), kDirOpenFlags));
}

bool Directory::OpenChild(const Directory& parent, const std::string& name) {
  return Adopt(openat(parent.Descriptor(), name.c_str(), kDirOpenFlags | O_NOFOLLOW));
}

bool Directory::OpenParent(const Directory& child) {
  return Adopt(openat(child.Descriptor(), "..", kDirOpenFlags));
}

namespace {

// A descriptor closed when it goes out of scope.
struct HeldDescriptor {
  int fd = -1;
  explicit HeldDescriptor(int d) : fd(d) {}
  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;
  ~HeldDescriptor() {
    if (fd >= 0) close(fd);
  }
};

// Opens the folder `path` level by level from the root (absolute) or the current folder,
// following links, so that no call is handed more than one name, whatever the length of the
// whole path. The levels are only passed through, which needs no right to list them; the folder
// reached is then opened with `flags`. With `make`, a missing level is made first; a level that
// cannot be made is no failure as long as it can be opened. The open folder's descriptor, or -1
// with errno set.
int OpenLevels(const std::string& path, bool make, int flags) {
  constexpr int kPassFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  int at = open(!path.empty() && path[0] == '/' ? "/" : ".", kPassFlags);
  const auto step = [&at](const char* name, int how) {
    const int next = openat(at, name, how);
    const int openError = errno;
    close(at);
    errno = openError;
    at = next;
  };
  for (std::size_t i = 0; at >= 0 && i < path.size();) {
    std::size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    const std::string level = path.substr(i, end - i);
    i = end + 1;
    if (level.empty() || level == ".") continue;
    // The level may exist already, or be made by someone else meanwhile: the open decides.
    if (make) mkdirat(at, level.c_str(), 0777);
    step(level.c_str(), kPassFlags);
  }
  if (at >= 0 && flags != kPassFlags) step(".", flags);
  return at;
}

// True when the name `path` leads to the folder `identity` now. Only the right to pass through
// each level is needed, as for any use of the name, not the right to list it.
bool NamesFolder(const std::string& path, const FileIdentity& identity) {
  const HeldDescriptor folder(OpenLevels(path, false, O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  return folder.fd >= 0 && fstat(folder.fd, &st) == 0 && IdentityOf(st) == identity;
}

// The name the kernel keeps for the open folder `fd`; empty where it gives none (no /proc, or a
// name longer than one page).
std::string KernelNameOf(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::vector<char> buf(4096);
  const ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::string();
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

// The entry of the folder `parent` that is the folder `child` (device and inode). The listing's
// inode number finds it at once, but for a folder on which another file system is mounted,
// whose entry carries the inode below the mount: then every sub-folder is asked.
bool EntryNameOf(int parent, const struct stat& child, std::string& name) {
  HeldDescriptor listed(openat(parent, ".", kDirOpenFlags));
  if (listed.fd < 0) return false;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(fdopendir(listed.fd), closedir);
  if (listing == nullptr) return false;
  listed.fd = -1;  // closed with the listing
  DIR* d = listing.get();
  const FileIdentity wanted = IdentityOf(child);
  bool found = false;
  for (const bool byInode : {true, false}) {
    rewinddir(d);
    while (const dirent* e = readdir(d)) {
      const char* n = e->d_name;
      if (IsDotName(n)) continue;
      if (byInode ? e->d_ino != child.st_ino : e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) {
        continue;
      }
      struct stat st {};
      if (fstatat(parent, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && IdentityOf(st) == wanted) {
        name = n;
        found = true;
        break;
      }
    }
    if (found) break;
  }
  return found;
}

// The name of the open folder `fd` found by going up from it through ".." to the root, naming
// each level by the entry of its parent that leads to it: any length, no current folder needed.
// Empty where a level cannot be opened or listed, or the folder is no longer in the tree.
std::string NameByGoingUp(int fd) {
  HeldDescriptor level(openat(fd, ".", kDirOpenFlags));
  struct stat levelSt {};
  if (level.fd < 0 || fstat(level.fd, &levelSt) != 0) return std::string();
  // The names of the levels, from the folder up.
  std::vector<std::string> levels;
  while (true) {
    HeldDescriptor parent(openat(level.fd, "..", kDirOpenFlags));
    struct stat parentSt {};
    if (parent.fd < 0 || fstat(parent.fd, &parentSt) != 0) return std::string();
    // The root is its own parent.
    if (IdentityOf(parentSt) == IdentityOf(levelSt)) break;
    std::string entry;
    if (!EntryNameOf(parent.fd, levelSt, entry)) return std::string();
    levels.push_back(std::move(entry));
    std::swap(level.fd, parent.fd);
    levelSt = parentSt;
  }
  if (levels.empty()) return "/";
  std::string name;
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) name += "/" + *it;
  return name;
}

}  // namespace

bool Directory::MakeAndOpen(const std::string& path) {
  return Adopt(OpenLevels(path, true, kDirOpenFlags));
}

std::string Directory::FullName() const {
  // The kernel's own name of the descriptor where it gives one, else the name found by going up
  // level by level; either is taken only when it leads to this folder now. Neither needs a
  // thread or a change of the current folder, and every failure, running out of memory too,
  // leaves the name unasked.
  std::string name;
  int error = EBADF;
  if (fd_ >= 0) {
    error = ENOENT;
    try {
      name = KernelNameOf(fd_);
      if (name.empty() || name[0] != '/' || !NamesFolder(name, identity_)) {
        name = NameByGoingUp(fd_);
        if (!name.empty() && !NamesFolder(name, identity_)) name.clear();
      }
    } catch (const std::bad_alloc&) {
      name.clear();
      error = ENOMEM;
    }
  }
  if (name.empty()) SetIoFailure(error);
  return name;
}

bool Directory::ReadNames(std::string& names) {
  if (fd_ < 0) return false;
  if (listing_ == nullptr) {
    listing_ = fdopendir(fd_);
    if (listing_ == nullptr) {
      Fail();
      return false;
    }
  }
  DIR* d = static_cast<DIR*>(listing_);
  // A read error part-way ends the listing there, as the end of the folder would.
  while (const dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (IsDotName(n)) continue;
    names.append(n);
    names.push_back('\0');
    names.push_back(static_cast<char>(ListedKindOf(e->d_type)));
  }
  return true;
}

DirEntry Directory::Entry(const std::string& name, ListedKind listed) const {
  DirEntry entry;
  entry.name = name;
  ClassifyEntry(Descriptor(), entry, listed);
  return entry;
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
  const int fd = OpenForReading(where);
  f_ = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (f_ == nullptr) {
    Fail();
    if (fd >= 0) close(fd);
    return false;
  }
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

namespace {

FileState StateFromStat(const struct stat& st) {
  FileState id;
  id.known = true;
  id.file = IdentityOf(st);
  id.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

}  // namespace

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
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    Fail();
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    ok = false;
  }
  ok = ok && ftruncate(fd, 0) == 0 && (f_ = fdopen(fd, "wb")) != nullptr;
  if (!ok) {
    Fail();
    close(fd);
  }
  return ok;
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

bool PathExists(const std::string& name) {
  struct stat st {};
  return !name.empty() && lstat(name.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& name) {
  if (unlink(name.c_str()) != 0) {
    Fail();
    return false;
  }
  return true;
}

bool ChangeDirectory(const std::string& dir) { return chdir(dir.c_str()) == 0; }

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

std::string ExpandPath(const std::string& path) {
  std::string full = !path.empty() && path[0] == '/' ? path : CurrentDirectory() + "/" + path;
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= full.size()) {
    const std::size_t j = full.find('/', i);
    const std::string part = full.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (j == std::string::npos) break;
    i = j + 1;
  }
  std::string r;
  for (const std::string& p : parts) r += "/" + p;
  return r.empty() ? "/" : r;
}

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    Fail();
    return std::string();
  }
  std::string r(real);
  std::free(real);
  return r;
}

// There are no drive letters: a path argument is entered as it is written.
std::string PathArgumentToEnter(const std::string& arg) { return arg; }

// The root "/" is walked with children named "/" + name.
std::string WalkRootOf(const std::string& dir) { return dir == "/" ? std::string() : dir; }

bool SameFileIn(const FileIdentity& identity, const Directory& dir, const std::string& name) {
  struct stat st {};
  return fstatat(dir.Descriptor(), name.c_str(), &st, 0) == 0 && IdentityOf(st) == identity;
}

bool LeadsTo(const FileLocation& where, const FileIdentity& identity) {
  struct stat st {};
  return StatAt(where, st) && IdentityOf(st) == identity;
}

bool RemoveFileAt(const FileLocation& where, const FileIdentity& identity) {
  if (!LeadsTo(where, identity)) {
    SetIoFailure(ENOENT);
    return false;
  }
  if (unlinkat(BaseOf(where), where.name.c_str(), 0) != 0) {
    Fail();
    return false;
  }
  return true;
}

OpenedFile::~OpenedFile() { Close(); }

bool OpenedFile::Open(const FileLocation& where) {
  Close();
  openFailure_.clear();
  const int fd = OpenForReading(where);
  vanished_ = fd < 0 && errno == ENOENT;
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    openFailure_ = std::strerror(errno);
    Fail();
    if (fd >= 0) close(fd);
    return false;
  }
  // A FIFO, device or socket is never read: its reads could block or never end. A regular file
  // reads the same with O_NONBLOCK, so the flag stays.
  if (!S_ISREG(st.st_mode)) {
    openFailure_ = "Not a regular file";
    SetIoFailure(EINVAL);
    close(fd);
    return false;
  }
  fd_ = fd;
  stamp_ = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_mode & 07777u};
  opened_ = StateFromStat(st);
  return true;
}

bool OpenedFile::Unchanged() const {
  struct stat st {};
  return fd_ >= 0 && fstat(fd_, &st) == 0 && StateFromStat(st) == opened_;
}

bool OpenedFile::Close() {
  const bool ok = fd_ < 0 || close(fd_) == 0;
  if (!ok) Fail();
  fd_ = -1;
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
  if (!heldRead_ && fd_ >= 0) {
    if (held_ == nullptr) held_ = std::make_unique_for_overwrite<std::uint8_t[]>(kHeldSize);
    const std::int64_t n = ReadFully(fd_, held_.get(), kHeldSize, 0, Size());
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
  if (fd_ < 0 || offset >= Size()) return offset;
  const int saved = errno;
  const off_t at = lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
  std::uint64_t data = offset;
  if (at >= 0) {
    data = static_cast<std::uint64_t>(at) < Size() ? static_cast<std::uint64_t>(at) : Size();
  } else if (errno == ENXIO) {
    // No data from `offset` to the file's end: the rest is a hole, unless the file has shrunk
    // since it was opened (then its reads end sooner, and it is read as it is now).
    struct stat st {};
    if (fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= Size()) data = Size();
  }
  errno = saved;
  return data;
}

std::uint64_t OpenedFile::HoleFrom(std::uint64_t offset) const {
  if (fd_ < 0 || offset >= Size()) return offset;
  const int saved = errno;
  const off_t at = lseek(fd_, static_cast<off_t>(offset), SEEK_HOLE);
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
    const std::int64_t rest = ReadFully(fd_, out + part, count - part, kHeldSize, Size());
    return rest < 0 ? -1 : static_cast<std::int64_t>(part) + rest;
  }
  // Behind a held part that ended the file there is nothing to read.
  if (heldRead_ && heldLength_ < kHeldSize) return 0;
  return ReadFully(fd_, out, count, offset, Size());
}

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
bool SyncFolder(const Directory& dir) {
  return fsync(dir.Descriptor()) == 0 || errno == EINVAL;
}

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
  const int out =
      openat(folder.Descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0 && errno == EEXIST) return CopyOutcome::Taken;
  if (out < 0) {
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
    if (!WriteAllAt(out, buf.data(), static_cast<std::size_t>(n), at)) {
      error = "Write error on \"" + target + "\". " + std::strerror(errno);
      outcome = CopyOutcome::Failed;
      break;
    }
    at += static_cast<std::uint64_t>(n);
    if (CopyBlockHook != nullptr) CopyBlockHook(at);
  }
  // A hole at the end of the source has no block behind it that would set the copy's size.
  if (outcome == CopyOutcome::Copied && ftruncate(out, static_cast<off_t>(source.Size())) != 0) {
    error = "Write error on \"" + target + "\". " + std::strerror(errno);
    outcome = CopyOutcome::Failed;
  }
  if (outcome == CopyOutcome::Copied) {
    const FileStamp& stamp = source.Stamp();
    const timespec times[2] = {{0, UTIME_OMIT}, {stamp.mtimeSec, stamp.mtimeNsec}};
    futimens(out, times);
    // Only the read and write bits: a sample in quarantine must never become a program, let
    // alone one that runs with the rights of whoever made the copy.
    fchmod(out, stamp.mode & 0666u);
    // The copy is on the disk before it counts: the original may be removed next.
    if (fsync(out) != 0) {
      error = "Write error on \"" + target + "\". " + std::strerror(errno);
      outcome = CopyOutcome::Failed;
    }
  }
  if (close(out) != 0 && outcome == CopyOutcome::Copied) {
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
