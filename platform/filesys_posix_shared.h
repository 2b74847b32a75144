// What the POSIX file-system sources share: the failure record, how a location's name is
// looked up, identities and states from a stat, and the level-by-level open of a folder.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/filesys.h"

namespace posix_fs {

// Records the failure errno tells (EIO where it tells none).
inline void Fail() { SetIoFailure(errno != 0 ? errno : EIO); }

inline constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A folder only passed through: names in it are opened and asked relative to it, which needs
// no right to list it.
inline constexpr int kPassFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The descriptor of the directory a location's name is relative to.
inline int BaseOf(const FileLocation& where) {
  return where.dir != nullptr ? where.dir->Descriptor() : AT_FDCWD;
}

// Opens the file at `where` for reading; O_NONBLOCK keeps the open itself from waiting on
// anything that is not a plain file.
inline int OpenForReading(const FileLocation& where) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (where.followLink ? 0 : O_NOFOLLOW);
  return openat(BaseOf(where), where.name.c_str(), flags);
}

// True for the names "." and "..", which every listing holds and no walk follows.
inline bool IsDotName(const char* n) {
  return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// What the name at `where` is; false when it cannot be asked (an empty name never can).
inline bool StatAt(const FileLocation& where, struct stat& st) {
  const int flags = where.followLink ? 0 : AT_SYMLINK_NOFOLLOW;
  return !where.name.empty() && fstatat(BaseOf(where), where.name.c_str(), &st, flags) == 0;
}

inline FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

inline FileState StateFromStat(const struct stat& st) {
  FileState id;
  id.known = true;
  id.file = IdentityOf(st);
  id.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

// Opens the folder `path` level by level from the root (absolute) or the current folder,
// following links, so that no call is handed more than one name, whatever the length of the
// whole path. The levels are only passed through, which needs no right to list them; the folder
// reached is then opened with `flags`. With `make`, a missing level is made first; a level that
// cannot be made is no failure as long as it can be opened. The open folder's descriptor, or
// none with errno set.
OwnedFd OpenLevels(const std::string& path, bool make, int flags);

}  // namespace posix_fs
