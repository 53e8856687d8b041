#pragma once

#include <string>

#include "base/status.h"

namespace vabix::platform {

// Who holds a LockFile, as the holder wrote itself into the file.
struct LockHolder {
  long pid = 0;         // 0 when not known
  std::string program;  // the holder's executable; "" when not known
};

// An exclusive advisory lock (flock) on a small file, so that cooperating
// processes do one thing at a time. The kernel releases it when the holder
// unlocks, closes it or ends, however it ends: a file left behind by a
// process that died never blocks anyone. The file itself stays (removing it
// would let one process lock the removed file while the next locks a new
// one). Programs the holder starts do not inherit the lock. Two LockFile
// objects on one path exclude each other in one process as in two.
//
// The holder writes its process id and executable into the file, so a
// process that finds the lock taken can name who holds it.
class LockFile {
 public:
  explicit LockFile(std::string path) : path_(std::move(path)) {}
  ~LockFile() { Unlock(); }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Takes the lock without waiting, creating the file when it is missing:
  // Ok when this object holds it now (also when it held it already), Busy
  // when another holds it, another error when the file cannot be opened or
  // the file system cannot lock (the caller decides whether to go on
  // without). A link in the file's place is refused, never followed.
  Status TryLock();
  void Unlock();
  bool locked() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// The holder the lock file at `path` names. Empty (pid 0) when the file is
// missing or names no process that still runs: a holder that died left its
// name behind, and one that has only just taken the lock may not have
// written itself in yet.
LockHolder ReadLockHolder(const std::string& path);

}  // namespace vabix::platform
