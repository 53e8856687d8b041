#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/lock_file.h"
#include "platform/paths.h"

namespace vabix::platform {

namespace {

constexpr char kPidKey[] = "pid=";
constexpr char kProgramKey[] = "program=";

bool ProcessRuns(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

Status LockFile::TryLock() {
  if (fd_ >= 0) return Status::Ok();
  // Close-on-exec: a program the holder starts (a browser left open after a
  // run) must not keep the lock after the holder has let it go.
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Status::FromErrno("open " + path_, errno);
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Status::Busy(path_ + " is held by another process");
    return Status::FromErrno("lock " + path_, err);
  }
  fd_ = fd;
  // Who holds it, for those who find it taken. The text is only a name: a
  // write that fails leaves the lock held all the same.
  const std::string text = std::string(kPidKey) + std::to_string(::getpid()) + "\n" + kProgramKey +
                           ExecutablePath() + "\n";
  const bool named =
      ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
      ::ftruncate(fd_, static_cast<off_t>(text.size())) == 0;
  (void)named;
  return Status::Ok();
}

void LockFile::Unlock() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

LockHolder ReadLockHolder(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, &text).ok()) return {};
  LockHolder holder;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind(kPidKey, 0) == 0) {
      holder.pid = std::strtol(line.c_str() + sizeof(kPidKey) - 1, nullptr, 10);
    } else if (line.rfind(kProgramKey, 0) == 0) {
      holder.program = line.substr(sizeof(kProgramKey) - 1);
    }
    start = end + 1;
  }
  if (!ProcessRuns(holder.pid)) return {};
  return holder;
}

}  // namespace vabix::platform
