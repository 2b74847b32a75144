// A held folder's full name, asked of the folder itself.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/filesys.h"
#include "platform/filesys_posix_shared.h"

using namespace posix_fs;

namespace {

// True when the name `path` leads to the folder `identity` now. Only the right to pass through
// each level is needed, as for any use of the name, not the right to list it.
bool NamesFolder(const std::string& path, const FileIdentity& identity) {
  const OwnedFd folder(OpenLevels(path, false, kPassFlags));
  struct stat st {};
  return folder.valid() && fstat(folder.get(), &st) == 0 && IdentityOf(st) == identity;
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

// Why the last return to the current folder failed (the system's error code), 0 when none did.
int g_returnFailure = 0;

// The kernel's name of the open folder `fd`, asked by entering it for a moment: the current
// folder is held, only to pass through it, and entered again right after the one question, on
// every way out. Only the kernel is asked, never the C library, whose own answer for a name
// longer than one page is found by looking at the folders beside the way. Empty where it gives
// none: `tooLong` then tells a name longer than the kernel gives; a folder outside the tree of
// the root (its file system was detached) has none.
std::string EnteredNameOf(int fd, bool& tooLong) {
  tooLong = false;
  OwnedFd back(open(".", kPassFlags));
  // Entering the current folder now is what the way back does: where the system refuses it, the
  // current folder is not left at all.
  if (!back.valid() || fchdir(back.get()) != 0) return std::string();
  // Everything that can fail or throw comes before the folder is left or after it is entered
  // again: in between there is the question alone.
  std::vector<char> buf(4096);
  if (fchdir(fd) != 0) return std::string();
  const long n = syscall(SYS_getcwd, buf.data(), buf.size());
  const int askError = errno;
  if (fchdir(back.get()) != 0 && g_returnFailure == 0) g_returnFailure = errno != 0 ? errno : EIO;
  if (n <= 0) {
    tooLong = askError == ENAMETOOLONG || askError == ERANGE;
    return std::string();
  }
  std::string name(buf.data());
  if (name.empty() || name[0] != '/') return std::string();
  return name;
}

// The entry of the folder `parent` that is the folder `child` (device and inode). The listing's
// inode number finds it at once, but for a folder on which another file system is mounted,
// whose entry carries the inode below the mount: then every sub-folder is asked.
bool EntryNameOf(int parent, const struct stat& child, std::string& name) {
  OwnedFd listed(openat(parent, ".", kDirOpenFlags));
  if (!listed.valid()) return false;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(fdopendir(listed.get()), closedir);
  if (listing == nullptr) return false;
  listed.release();  // closed with the listing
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
  OwnedFd level(openat(fd, ".", kDirOpenFlags));
  struct stat levelSt {};
  if (!level.valid() || fstat(level.get(), &levelSt) != 0) return std::string();
  // The names of the levels, from the folder up.
  std::vector<std::string> levels;
  while (true) {
    OwnedFd parent(openat(level.get(), "..", kDirOpenFlags));
    struct stat parentSt {};
    if (!parent.valid() || fstat(parent.get(), &parentSt) != 0) return std::string();
    // The root is its own parent.
    if (IdentityOf(parentSt) == IdentityOf(levelSt)) break;
    std::string entry;
    if (!EntryNameOf(parent.get(), levelSt, entry)) return std::string();
    levels.push_back(std::move(entry));
    level = std::move(parent);
    levelSt = parentSt;
  }
  if (levels.empty()) return "/";
  std::string name;
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) name += "/" + *it;
  return name;
}

}  // namespace

std::string Directory::FullName() const {
  // The kernel's own name of the descriptor where /proc gives it, else the kernel's name of the
  // folder asked by entering it; only past the kernel's limit of one page is the name found by
  // going up level by level, which looks at the folders beside the way. Each is taken only when
  // it leads to this folder now. None needs a thread; the current folder is left only for the
  // kernel's answer and entered again. Every failure, running out of memory too, leaves the
  // name unasked.
  std::string name;
  int error = EBADF;
  if (fd_.valid()) {
    error = ENOENT;
    try {
      name = KernelNameOf(fd_.get());
      if (name.empty() || name[0] != '/' || !NamesFolder(name, identity_)) {
        bool tooLong = false;
        name = EnteredNameOf(fd_.get(), tooLong);
        if (name.empty() && tooLong) name = NameByGoingUp(fd_.get());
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

int CurrentFolderLost() { return g_returnFailure; }

bool LiesWithin(const Directory& dir, const FileIdentity& folder) {
  if (!dir.IsOpen()) return false;
  FileIdentity level = dir.Identity();
  if (level == folder) return true;
  OwnedFd held;
  int at = dir.Descriptor();
  while (true) {
    OwnedFd parent(openat(at, "..", kPassFlags));
    struct stat st {};
    if (!parent.valid() || fstat(parent.get(), &st) != 0) return false;
    const FileIdentity above = IdentityOf(st);
    if (above == folder) return true;
    // The root is its own parent.
    if (above == level) return false;
    level = above;
    held = std::move(parent);
    at = held.get();
  }
}
