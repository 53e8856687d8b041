/*
 * Provides a per-user temporary folder and uniquely named files in it. The folder is created or
 * checked again on every request, so a file is made only after its folder has passed. Output paths
 * are set only on success.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/temp_dir.h"

namespace vabix::platform {

Status PrivateTempFolder(std::string* path) {
  const char* env = std::getenv("TMPDIR");
  // A relative TMPDIR would depend on the current folder, so it is ignored.
  const std::string base = (env != nullptr && env[0] == '/') ? env : "/tmp";
  const std::string folder = JoinPath(base, "vabix-" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Status::FromErrno("mkdir " + folder, errno);
  }
  // Someone else may have made the name first: only a real folder of ours
  // that nobody else can enter will do.
  struct stat st;
  // lstat reports a link itself; stat would describe its target.
  if (::lstat(folder.c_str(), &st) != 0) return Status::FromErrno("stat " + folder, errno);
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    return Status::IOError(folder + " is not a directory");
  }
  if (st.st_uid != ::getuid()) return Status::IOError(folder + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return Status::FromErrno("chmod " + folder, errno);
  }
  *path = folder;
  return Status::Ok();
}

Status MakeUniqueTempFile(const std::string& prefix, std::string* path) {
  if (prefix.find('/') != std::string::npos) {
    return Status::InvalidArgument("temporary file prefix \"" + prefix + "\"");
  }
  std::string folder;
  Status s = PrivateTempFolder(&folder);
  if (!s.ok()) return s;
  std::string name = JoinPath(folder, prefix + "XXXXXX");
  // Replaces the six X characters in place, so the name must be a writable buffer.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Status::FromErrno("mkstemp " + name, errno);
  ::close(fd);
  *path = name;
  return Status::Ok();
}

}  // namespace vabix::platform
