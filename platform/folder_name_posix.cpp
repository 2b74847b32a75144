// A held folder's full name, asked of the folder itself.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
  // The kernel's own name of the descriptor where it gives one, else the name found by going up
  // level by level; either is taken only when it leads to this folder now. Neither needs a
  // thread or a change of the current folder, and every failure, running out of memory too,
  // leaves the name unasked.
  std::string name;
  int error = EBADF;
  if (fd_.valid()) {
    error = ENOENT;
    try {
      name = KernelNameOf(fd_.get());
      if (name.empty() || name[0] != '/' || !NamesFolder(name, identity_)) {
        name = NameByGoingUp(fd_.get());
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
