// A file handed over as the walk hands it: its folder open, its name in that folder, and the
// file that the name led to when it was listed.
#pragma once

#include <sys/stat.h>

#include <string>

#include "app/file_scanner.h"
#include "platform/filesys.h"

namespace testsupport {

class WalkedFile {
 public:
  // `path` holds a folder; `followLink` tells whether the walk saw a link to a regular file.
  explicit WalkedFile(const std::string& path, bool followLink = false)
      : fullName_(path),
        name_(path.substr(path.find_last_of('/') + 1)),
        file{FileLocation{&dir_, name_, followLink}, fullName_, {}, {}} {
    dir_.Open(path.substr(0, path.find_last_of('/')));
    struct stat st {};
    const int got = followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (got == 0) {
      file.identity = {static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)};
    }
  }

 private:
  Directory dir_;
  std::string fullName_;
  std::string name_;

 public:
  FileToScan file;
};

}  // namespace testsupport
