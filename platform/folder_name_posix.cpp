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
