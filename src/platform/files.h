#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

// File-system helpers. Paths use "/" as the separator; a path is absolute
// when it begins with "/".
namespace vabix::platform {

class Env;

bool FileExists(const std::string& path);  // a regular file or anything else that exists
bool IsDirectory(const std::string& path);
bool IsReadableDirectory(const std::string& path);

// Creates one directory level (mode 0777 before umask). Fails when it
// already exists or its parent is missing.
Status CreateDirectoryOnce(const std::string& path);
// Removes a directory that is empty; fails (and leaves it) otherwise.
Status RemoveEmptyDirectory(const std::string& path);
// These fail with NotFound when the file (or `from`) is missing.
Status RemoveFile(const std::string& path);
// Replaces `to` when it exists (POSIX rename).
Status RenameFile(const std::string& from, const std::string& to);
// Overwrites `to` when it exists; InvalidArgument when `to` is `from`.
Status CopyFile(const std::string& from, const std::string& to);

// NotFound when `path` is missing; an error for a directory.
Status ReadWholeFile(const std::string& path, std::string* contents);
// Replaces `path` atomically with `contents` (temp file beside it, fsync,
// rename, fsync of the folder). An existing file keeps its mode; a link is
// followed and stays a link. The temporary name is "." + file name + ".~" +
// six random characters, so one left by a killed writer never matches a
// scan for the file's extension. Fails when the folder is missing. Goes
// through `env` (null: Env::Default()).
Status WriteFileAtomic(const std::string& path, std::string_view contents, Env* env = nullptr);
// Opens `path` for writing alone, creating it (mode 0666 before umask): an
// exclusive advisory lock (flock) keeps out every other writer that asks for
// it the same way (another copy of the program writing the same file), for
// up to `wait_ms`; only once it holds the lock is the file emptied. Readers
// are not held back. The lock goes with the FILE when it is closed. Busy
// when another writer still holds the file after the wait.
Status OpenForSoleWrite(const std::string& path, int wait_ms, std::FILE** file);
// Appends to `path`, creating it; the file is opened and closed per call.
Status AppendToFile(const std::string& path, std::string_view contents);
int64_t FileSize(const std::string& path);  // -1 when missing

// The part after the last "/", or the whole path when it has none.
std::string FileNamePart(std::string_view path);
// The part before the last "/" (without it); "" when there is none, "/"
// when the last "/" is the first character.
std::string DirectoryPart(std::string_view path);
// `dir` + "/" + `name`, without doubling a trailing "/"; `name` alone when
// `dir` is "".
std::string JoinPath(std::string_view dir, std::string_view name);
// `name` with everything from its last "." removed (within the file name).
std::string StripExtension(std::string_view name);

// Names (not paths) of the regular files in `dir` whose extension equals
// `ext` without regard to case (`ext` without the dot: "SSS"), in the order
// the directory returns them. Links to regular files count. A missing or
// unreadable `dir` gives none.
std::vector<std::string> ListFilesWithExtension(const std::string& dir, std::string_view ext);

std::string CurrentDirectory();
// `path` as one full path: a relative one is taken in the current folder,
// "." and empty parts are dropped, and ".." goes up from the folder it
// follows as the system resolves it (through a link). "" stays "", and a
// relative path stays as it is when the current folder cannot be read.
std::string FullPath(std::string_view path);

// An exclusive advisory lock (flock) on a folder, held while the object
// lives, so that cooperating processes do not interleave their
// read-modify-write cycles of files in it. Best effort: where the folder
// cannot be opened or the file system cannot lock, it holds nothing. Do not
// take it twice in one process for the same folder: the second one waits
// for ever.
class FolderLock {
 public:
  explicit FolderLock(const std::string& dir);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace vabix::platform
