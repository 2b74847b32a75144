// Folders: the open folder, its listing and what each entry is, and the level-by-level open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/filesys.h"
#include "platform/filesys_posix_shared.h"

using namespace posix_fs;

Directory::~Directory() { Close(); }

Directory::Directory(Directory&& other) noexcept
    : fd_(std::move(other.fd_)),
      listing_(std::exchange(other.listing_, nullptr)),
      identity_(other.identity_),
      failure_(other.failure_) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::move(other.fd_);
    listing_ = std::exchange(other.listing_, nullptr);
    identity_ = other.identity_;
    failure_ = other.failure_;
  }
  return *this;
}

void Directory::Close() {
  if (listing_ != nullptr) {
    // The listing owns the descriptor and closes it.
    fd_.release();
    closedir(static_cast<DIR*>(std::exchange(listing_, nullptr)));
  }
  fd_.reset();
}

namespace {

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
bool Directory::Adopt(OwnedFd fd) {
  const int openError = fd.valid() ? 0 : errno;
  Close();
  failure_ = openError;
  struct stat st {};
  if (!fd.valid()) errno = openError;
  if (!fd.valid() || fstat(fd.get(), &st) != 0) {
    if (fd.valid()) failure_ = errno;
    Fail();
    return false;
  }
  fd_ = std::move(fd);
  identity_ = IdentityOf(st);
  return true;
}

bool Directory::Open(const std::string& path) {
  return Adopt(OwnedFd(open(path.empty() ? "/" : path.c_str(), kDirOpenFlags)));
}

bool Directory::Hold(const std::string& path) {
  return Adopt(OwnedFd(open(path.empty() ? "/" : path.c_str(), kPassFlags)));
}

bool Directory::OpenChild(const Directory& parent, const std::string& name) {
  return Adopt(OwnedFd(openat(parent.Descriptor(), name.c_str(), kDirOpenFlags | O_NOFOLLOW)));
}

bool Directory::OpenParent(const Directory& child) {
  return Adopt(OwnedFd(openat(child.Descriptor(), "..", kDirOpenFlags)));
}

namespace posix_fs {

OwnedFd OpenLevels(const std::string& path, bool make, int flags) {
  OwnedFd at(open(!path.empty() && path[0] == '/' ? "/" : ".", kPassFlags));
  for (std::size_t i = 0; at.valid() && i < path.size();) {
    std::size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    const std::string level = path.substr(i, end - i);
    i = end + 1;
    if (level.empty() || level == ".") continue;
    // The level may exist already, or be made by someone else meanwhile: the open decides.
    if (make) mkdirat(at.get(), level.c_str(), 0777);
    at.reset(openat(at.get(), level.c_str(), kPassFlags));
  }
  if (at.valid() && flags != kPassFlags) at.reset(openat(at.get(), ".", flags));
  return at;
}

}  // namespace posix_fs

void OwnedFd::reset(int fd) noexcept {
  if (fd_ >= 0 && fd_ != fd) {
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

bool OwnedFd::close() {
  const int fd = release();
  return fd < 0 || ::close(fd) == 0;
}

bool Directory::MakeAndOpen(const std::string& path) {
  return Adopt(OpenLevels(path, true, kDirOpenFlags));
}

bool Directory::ReadNames(std::string& names) {
  if (!fd_.valid()) return false;
  if (listing_ == nullptr) {
    listing_ = fdopendir(fd_.get());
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
