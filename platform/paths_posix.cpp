// Paths and names: the separators, the failure record, the current folder, expanded and real
// paths, and names tested or removed while they lead to a known file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/filesys.h"
#include "platform/filesys_posix_shared.h"

using namespace posix_fs;

// Directory levels are separated by "/", and the entries of PATH by ":".
const char kPathSep = '/';
const char kListSep = ':';

namespace {

int g_ioFailure = 0;

}  // namespace

int IoResult() {
  const int code = g_ioFailure;
  g_ioFailure = 0;
  return code;
}

void SetIoFailure(int code) {
  if (g_ioFailure == 0) g_ioFailure = code;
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
