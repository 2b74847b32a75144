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

namespace posix_fs {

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

}  // namespace posix_fs

bool Directory::MakeAndOpen(const std::string& path) {
  return Adopt(OpenLevels(path, true, kDirOpenFlags));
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
