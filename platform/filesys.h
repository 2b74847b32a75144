// File-system services for the walk, the file scanner, the data files and the log.
// Operations never throw: a failing one leaves a pending I/O failure code (the first stays until
// read), which IoResult reads and clears; each call also tells its own outcome.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Separator between directory levels.
extern const char kPathSep;
// Separator of the entries of a search list such as PATH.
extern const char kListSep;

// Reads and clears the pending I/O failure code (0 when none).
int IoResult();
// Records an I/O failure code unless one is pending already.
void SetIoFailure(int code);

// A system handle (a descriptor) owned alone: closed when it is reset, replaced or goes out of
// scope, on every way out, an exception too. Closing keeps errno as it was, so that the reason of
// the failure that led to the cleanup survives it.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the handle up without closing it: its new owner closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the handle held, if any, and holds `fd` instead.
  void reset(int fd = -1) noexcept;
  // Closes the handle held; false, with errno set, when the close failed (a write's late
  // failure shows there). Nothing held is no failure.
  bool close();

 private:
  int fd_ = -1;
};

// Device and inode of a file: which file a name led to.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What kind of entry a folder's listing says a name is, where the file system tells it.
enum class ListedKind : char { Unknown, Directory, Other };

struct DirEntry {
  std::string name;
  // No longer there: the name answered that nothing of that name exists.
  bool gone = false;
  std::uint64_t size = 0;
  bool isDirectory = false;
  // A directory that is not really below its parent (a link); neither entered nor counted.
  bool isReparsePoint = false;
  // Neither a regular file nor a directory (FIFO, socket, device, dangling link), or an entry
  // whose kind cannot be asked and that its listing does not give as a directory: never
  // opened; its size is 0.
  bool isSpecial = false;
  // A link to a regular file: the file is read through it.
  bool isLink = false;
  // Its kind could not be asked although it is there (its folder can be listed but not
  // searched): it cannot be opened or entered either.
  bool unreadable = false;
  // The file the entry led to when it was listed (through the link for a link).
  FileIdentity identity;
};

// An open directory. Its entries are read, its sub-directories entered and its files opened
// relative to it, so that no call needs the full path, however deep the tree. It holds one
// descriptor, closed when the object is closed or goes out of scope.
class Directory {
 public:
  Directory() = default;
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  // Opens the folder `path` (an empty path is the root).
  bool Open(const std::string& path);
  // Holds the folder `path` only to pass through it: its files and folders are opened and asked
  // relative to it, which needs no right to list it; its own names cannot be read.
  bool Hold(const std::string& path);
  // Opens the sub-directory `name` of `parent`; a link is not followed.
  bool OpenChild(const Directory& parent, const std::string& name);
  // Opens the folder above `child` (its "..").
  bool OpenParent(const Directory& child);
  // Makes every missing level of `path` (absolute, or relative to the current folder) and
  // opens the folder it names. Each level is made and opened relative to the one above it, so
  // no call is handed more than one name, whatever the length of the whole path; a level that
  // cannot be made is no failure as long as it can be opened. Links on the way are followed.
  bool MakeAndOpen(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_.valid(); }
  // Which folder it is (device and inode), as it was when it was opened.
  const FileIdentity& Identity() const { return identity_; }
  // Appends the names of its entries to `names` in the file system's order, without "." and
  // "..": each name followed by a NUL byte (which no name holds) and by the ListedKind the
  // listing gives it, as one byte. False when the listing cannot be read; then nothing is
  // appended.
  bool ReadNames(std::string& names);
  // What the entry `name` is now. Where that cannot be asked but the entry is still there, the
  // kind its listing gave (`listed`) tells a directory from a file.
  DirEntry Entry(const std::string& name, ListedKind listed) const;
  // Why the last Open, OpenChild, OpenParent or MakeAndOpen failed (the system's error code);
  // 0 after one that succeeded.
  int Failure() const { return failure_; }
  // True when the last Open, OpenChild or OpenParent failed because nothing of that name
  // exists (any longer).
  bool Vanished() const { return failure_ == ENOENT; }
  // The folder's full name, asked of the open folder itself whatever its length: the name the
  // system knows it by now, wherever the name it was opened by leads, and only a name that leads
  // to this folder. The kernel names it (the current folder is left for that one question and
  // entered again); only a name longer than the kernel gives is found by going up level by
  // level, which looks at the folders beside the way. Needs no thread. Empty, with a pending
  // failure, when it has none (its file system was detached, it was removed) or cannot be asked.
  std::string FullName() const;
  // The system's handle of the open directory, for the other file routines of this layer; an
  // invalid handle when it is closed, so that nothing is ever looked up relative to another
  // folder (such as the current one) in its place.
  int Descriptor() const { return fd_.get(); }

 private:
  bool Adopt(OwnedFd fd);
  // The descriptor, owned until the names are read: the listing owns it from then on.
  OwnedFd fd_;
  // The listing, once the names were read.
  void* listing_ = nullptr;
  FileIdentity identity_;
  int failure_ = 0;
};

// Where a file lies: a name in an open directory, or without one a path taken from the current
// directory; and whether a link under that name is followed.
struct FileLocation {
  const Directory* dir;
  const std::string& name;
  bool followLink;
};

// Modification time and permission bits of a file.
struct FileStamp {
  std::int64_t mtimeSec = 0;
  long mtimeNsec = 0;
  unsigned mode = 0;
};

// What tells one state of a file from another without reading it: the file (device and inode),
// its size and its modification and status-change times in nanoseconds. A write changes at
// least one of them, unless it comes within the granularity of the file system's clock.
struct FileState {
  bool known = false;
  FileIdentity file;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileState&) const = default;
};
// A regular file opened for reading: no link is followed unless its location says so, the open
// never waits, and any other kind of file does not open. Its size, identity, modification time
// and permission bits are those it had when it was opened. Reads are positioned, so that
// readers of the same file never disturb each other. Closed when the object goes out of scope.
class OpenedFile {
 public:
  // Bytes at the start of a file that are read once and held: the header, the start window and
  // the first bytes that the text readers take lie in them.
  static constexpr std::size_t kHeldSize = 65536;
  OpenedFile() = default;
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  bool Open(const FileLocation& where);
  // False when closing failed.
  bool Close();
  bool IsOpen() const { return fd_.valid(); }
  std::uint64_t Size() const { return opened_.size; }
  const FileIdentity& Identity() const { return opened_.file; }
  const FileStamp& Stamp() const { return stamp_; }
  // True while the open file is as it was when it was opened: the same size and modification
  // and change times. False when it was written, truncated or otherwise changed since, or when
  // that cannot be asked.
  bool Unchanged() const;
  // Why the last Open failed, as the system words it.
  const std::string& OpenFailure() const { return openFailure_; }
  // True when the last Open failed because nothing of that name exists (any longer).
  bool Vanished() const { return vanished_; }
  // Reads up to `count` bytes at `offset`: fewer only at the end of the file; -1 on failure.
  // The first 64 KiB are read once, on the first read that wants any of them, and held: every
  // later read of them is served from memory.
  std::int64_t ReadAt(void* buf, std::size_t count, std::uint64_t offset);
  // The held bytes from `offset` to the end of the held part (reading it when it is not held
  // yet); empty past it or when it cannot be read.
  std::span<const std::uint8_t> HeldFrom(std::uint64_t offset);
  // Where the next data starts at or after `offset`: the bytes from `offset` up to it are a
  // hole of the file, which reads as zeros. `offset` itself when the file system does not tell
  // holes from data; the size at open when only hole is left. Never past the size at open.
  std::uint64_t DataFrom(std::uint64_t offset) const;
  // Where the data at `offset` ends: the next hole at or after `offset` (`offset` itself in a
  // hole), or the size at open when no hole follows or the file system does not tell.
  std::uint64_t HoleFrom(std::uint64_t offset) const;

 private:
  OwnedFd fd_;
  // The file as it was when it was opened: which file, its size and times.
  FileState opened_;
  FileStamp stamp_;
  std::string openFailure_;
  bool vanished_ = false;
  // The first bytes of the file, once read; fewer than kHeldSize only when the file ends there.
  std::unique_ptr<std::uint8_t[]> held_;
  std::size_t heldLength_ = 0;
  bool heldRead_ = false;
};

// A regular file read byte by byte through a read buffer, with seeks from the start and its
// size; another kind of file does not open. Reads are positioned: other readers of the same
// file are not disturbed. After a failed read or seek it delivers no more bytes and counts as
// ended; Failed() then tells. Closed when the object goes out of scope.
class ByteFile {
 public:
  ByteFile() = default;
  virtual ~ByteFile();
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;
  // Opens the file `name` for this reader alone.
  bool Open(const std::string& name, std::size_t bufferSize = 65536);
  // Reads `file`, which its owner opened and keeps open, from its start. Its held first bytes
  // are read where they are held, without a copy.
  void Attach(OpenedFile& file, std::size_t bufferSize = 65536);
  // False when closing failed. An attached file stays open.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }
  // The size when the file was opened.
  std::uint64_t Size() const { return file_ != nullptr ? file_->Size() : 0; }
  bool Seek(std::uint64_t offset);
  // True when no byte is left: at the end of the file, or after a failure.
  bool AtEnd() { return pos_ == end_ && !Refill(); }
  // Reads the next byte into `b`; false, with `b` unchanged, when none is left.
  bool ReadByte(std::uint8_t& b) {
    if (pos_ == end_ && !Refill()) return false;
    b = data_[pos_++];
    return true;
  }
  // The bytes read ahead and not yet taken (reading ahead when none are left); empty when none
  // is left. Skip takes the first `count` of them.
  std::span<const std::uint8_t> Peek() {
    if (pos_ == end_) Refill();
    return {data_ + pos_, end_ - pos_};
  }
  void Skip(std::size_t count) { pos_ += count < end_ - pos_ ? count : end_ - pos_; }
  // How many of the bytes ahead are known to be zeros without reading them: when a hole of the
  // file starts where the read-ahead bytes end, the zeros that lead those bytes (all of them)
  // and the hole; else 0. SkipZeros passes `count` of them (at most this many).
  std::uint64_t ZerosAhead();
  void SkipZeros(std::uint64_t count);
  bool Failed() const { return failed_; }

 protected:
  // Reads up to `count` bytes at the current offset: the number read, 0 at the end, -1 on
  // failure.
  virtual std::int64_t ReadBlock(std::uint8_t* buf, std::size_t count);

 private:
  bool Refill();
  void Reset(std::size_t bufferSize);
  // The file read: `own_`, or an attached file that its owner keeps open.
  OpenedFile own_;
  OpenedFile* file_ = nullptr;
  std::size_t bufferSize_ = 0;
  std::vector<std::uint8_t> buffer_;
  // The bytes read ahead: in `buffer_`, or held by the attached file.
  const std::uint8_t* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  // File offset of the next block.
  std::uint64_t offset_ = 0;
  bool failed_ = false;
  // A stretch of the file known to be data, without a hole: no need to ask again inside it.
  std::uint64_t dataStart_ = 0;
  std::uint64_t dataEnd_ = 0;
};

// The state of the file `name` leads to (links followed); not known when it does not exist.
FileState StateOf(const std::string& name);
// The state of the file at `where`; not known when it does not exist.
FileState StateOf(const FileLocation& where);

// Reads a text file line by line. A line is cut at `maxLen` characters (the rest is dropped),
// line ends are CR LF or LF, and the file ends at its first byte 0x1A.
class TextReader {
 public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  bool Open(const std::string& name, std::size_t bufferSize = 16384);
  // Opens the file at `where`; only a regular file opens.
  bool Open(const FileLocation& where, std::size_t bufferSize = 16384);
  // False at the end of the file or on a read failure.
  bool ReadLine(std::string& line, std::size_t maxLen = 255);
  bool Close();
  bool IsOpen() const { return f_ != nullptr; }
  // What the open file is now (see FileState).
  FileState State() const;

 private:
  int NextChar();
  std::FILE* f_ = nullptr;
  bool ended_ = false;
};

// A text file written line by line, lines ended by CR LF.
class TextWriter {
 public:
  TextWriter() = default;
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  // What stood under the name when the last Create wrote nothing there, where that is the
  // reason: a kind of file Create leaves alone, or a regular file known by more names that could
  // not be replaced. None where the pending failure code alone tells why (or Create succeeded).
  enum class Refusal : char { None, Link, Fifo, Directory, OtherKind, SharedFile };

  // Creates the file, or empties an existing regular file of that name that has no other name.
  // A regular file known by more names (hard links) is not emptied: the name is removed and a
  // new file made under it, so the other names keep their bytes; where the name cannot be
  // removed, nothing is written. A link of that name is not followed and any other kind of file
  // is left alone: both fail.
  bool Create(const std::string& name);
  Refusal LastRefusal() const { return refusal_; }
  void WriteLine(std::string_view line);
  void Close();
  bool IsOpen() const { return f_ != nullptr; }

 private:
  std::FILE* f_ = nullptr;
  Refusal refusal_ = Refusal::None;
};

// True when `name` is an existing regular file (not a directory).
bool IsRegularFile(const std::string& name);
// True when the name at `where` is an existing regular file.
bool IsRegularFile(const FileLocation& where);
// True when a directory entry of that name exists, of any kind (a dangling link too).
bool PathExists(const std::string& name);
bool RemoveFile(const std::string& name);
bool ChangeDirectory(const std::string& dir);
std::string CurrentDirectory();
// The absolute, normalised form of `path` ("." and ".." levels resolved by text).
std::string ExpandPath(const std::string& path);
// The full real path of an existing `path` (relative to the current directory, every link
// resolved); empty, with a pending failure, when it cannot be resolved.
std::string RealPath(const std::string& path);
// The folder that a path argument names (where drives exist, "C:" names the drive's root).
std::string PathArgumentToEnter(const std::string& arg);
// The name under which the walk forms child names of the absolute folder `dir`: the folder
// without a closing separator (a root gives "C:" or, here, "").
std::string WalkRootOf(const std::string& dir);

// Why the current folder could not be entered again after FullName had left it for a moment (the
// system's error code): relative names then lead elsewhere. 0 while that never happened.
int CurrentFolderLost();
// True when the open folder `dir` is the folder `folder` or lies below it, whatever name led to
// it (a link, a mount of it elsewhere): found by going up from it through ".." and comparing
// each level's device and inode. Only the folders on the way up are opened, only to pass
// through them. False where a level above cannot be opened.
bool LiesWithin(const Directory& dir, const FileIdentity& folder);

// True when the entry `name` of the open folder `dir` leads to the file `identity`.
bool SameFileIn(const FileIdentity& identity, const Directory& dir, const std::string& name);
// True when the name at `where` still leads to the file `identity`.
bool LeadsTo(const FileLocation& where, const FileIdentity& identity);
// Removes the name at `where` (a link itself, not what it leads to), only while it still leads
// to the file `identity`.
bool RemoveFileAt(const FileLocation& where, const FileIdentity& identity);

// `Changed`: the source was changed since it was opened (or while it was copied), so the copy
// would not be the file that was judged; no copy is left. `Taken`: a file of the target's name
// was there when the copy was to be made; nothing was written.
enum class CopyOutcome { Copied, Failed, Interrupted, Changed, Taken };

// Copies `source` into a new file `name` of the open folder `folder` (shown as `target`): the
// bytes it held when it was opened, every one of
// them, with its modification time and its read and write permission bits, never a set-id,
// sticky or execute bit: a copy is data, whatever the source was. A copy is only done once it
// is on the disk (synced, with its folder). An existing file is never overwritten: a name that
// holds a file of any kind (a dangling link too) when the copy is made is `Taken`, with no
// `error`; the create itself is the test, so no other writer can take the name between a look
// and the create. An interrupt that is held (HoldInterrupts) while a long copy runs (past its
// first 8 MiB) ends it. A source that is changed since it was opened, or ends sooner than it
// did, is `Changed`. A copy that fails part-way, is interrupted or is of a changed source leaves
// no file behind. On failure `error` tells the failing step, with `sourceName` as the source's
// name and `target` as the copy's. A closed folder fails for the reason it could not be opened.
CopyOutcome CopyFileContents(OpenedFile& source, const std::string& sourceName,
                             const Directory& folder, const std::string& name,
                             const std::string& target, std::string& error);
// Called with the number of bytes copied so far after each block of a copy; none in the
// program. Tests put one here to change the source while it is copied.
extern void (*CopyBlockHook)(std::uint64_t copied);
// Called with the folder and the name just before a copy's file is made; none in the program.
// Tests put one here to make a file of that name meanwhile, as another run would.
extern void (*CopyCreateHook)(const Directory& folder, const std::string& name);
