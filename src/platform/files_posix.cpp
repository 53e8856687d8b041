#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/strings.h"
#include "platform/files.h"

namespace vabix::platform {

namespace {

// Closes a descriptor when it goes out of scope.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result (a delayed write error shows here).
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Status ErrnoStatus(const std::string& context, int err) {
  if (err == ENOENT) return Status::NotFound(context + ": " + std::strerror(err));
  return Status::FromErrno(context, err);
}

Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno("write " + path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Status::Ok();
}

std::string RandomSuffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof(kChars) - 2);
  std::string out;
  for (int i = 0; i < 6; ++i) out += kChars[pick(engine)];
  return out;
}

void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsReadableDirectory(const std::string& path) {
  return IsDirectory(path) && ::access(path.c_str(), R_OK | X_OK) == 0;
}

Status CreateDirectoryOnce(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return ErrnoStatus("mkdir " + path, errno);
  return Status::Ok();
}

Status RemoveEmptyDirectory(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return ErrnoStatus("rmdir " + path, errno);
  return Status::Ok();
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return ErrnoStatus("unlink " + path, errno);
  return Status::Ok();
}

Status RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return ErrnoStatus("rename " + from + " to " + to, errno);
  }
  return Status::Ok();
}

Status CopyFile(const std::string& from, const std::string& to) {
  FdCloser in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return ErrnoStatus("open " + from, errno);
  FdCloser out(::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (out.get() < 0) return ErrnoStatus("create " + to, errno);
  // Truncating a file copied onto itself would lose it.
  struct stat in_st;
  struct stat out_st;
  if (::fstat(in.get(), &in_st) == 0 && ::fstat(out.get(), &out_st) == 0 &&
      in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
    return Status::InvalidArgument("copy " + from + " onto itself");
  }
  if (::ftruncate(out.get(), 0) != 0) return Status::FromErrno("truncate " + to, errno);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno("read " + from, errno);
    }
    if (n == 0) break;
    Status s = WriteAll(out.get(), std::string_view(buffer, static_cast<size_t>(n)), to);
    if (!s.ok()) return s;
  }
  if (out.Close() != 0) return Status::FromErrno("close " + to, errno);
  return Status::Ok();
}

Status ReadWholeFile(const std::string& path, std::string* contents) {
  contents->clear();
  FdCloser fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return ErrnoStatus("open " + path, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return Status::FromErrno("read " + path, EISDIR);
  }
  if (st.st_size > 0) contents->reserve(static_cast<size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      contents->clear();
      return Status::FromErrno("read " + path, errno);
    }
    if (n == 0) break;
    contents->append(buffer, static_cast<size_t>(n));
  }
  return Status::Ok();
}

Status WriteFileAtomic(const std::string& path, std::string_view contents) {
  // A link is followed, so the file it names is replaced and the link stays.
  std::string target = path;
  struct stat st;
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
      target = resolved;
      exists = ::stat(target.c_str(), &st) == 0;
    } else {
      exists = false;
    }
  }
  if (exists && S_ISDIR(st.st_mode)) return Status::FromErrno("write " + path, EISDIR);

  // The temporary name starts with "." and ends in "~" plus random letters,
  // so a left-over one never matches a scan for the real file's extension.
  const std::string dir = DirectoryPart(target);
  const std::string base = FileNamePart(target);
  std::string temp;
  int raw_fd = -1;
  for (int attempt = 0; attempt < 100 && raw_fd < 0; ++attempt) {
    temp = JoinPath(dir, "." + base + ".~" + RandomSuffix());
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw_fd < 0 && errno != EEXIST) return ErrnoStatus("create " + temp, errno);
  }
  if (raw_fd < 0) return Status::FromErrno("create " + temp, EEXIST);
  FdCloser fd(raw_fd);

  Status s = WriteAll(fd.get(), contents, temp);
  if (s.ok() && exists && ::fchmod(fd.get(), st.st_mode & 07777) != 0) {
    s = Status::FromErrno("chmod " + temp, errno);
  }
  if (s.ok() && ::fsync(fd.get()) != 0) s = Status::FromErrno("fsync " + temp, errno);
  if (s.ok() && fd.Close() != 0) s = Status::FromErrno("close " + temp, errno);
  if (s.ok() && ::rename(temp.c_str(), target.c_str()) != 0) {
    s = Status::FromErrno("rename " + temp + " to " + target, errno);
  }
  if (!s.ok()) {
    ::unlink(temp.c_str());
    return s;
  }
  SyncDirectory(dir);
  return Status::Ok();
}

Status AppendToFile(const std::string& path, std::string_view contents) {
  FdCloser fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return ErrnoStatus("open " + path, errno);
  Status s = WriteAll(fd.get(), contents, path);
  if (!s.ok()) return s;
  if (fd.Close() != 0) return Status::FromErrno("close " + path, errno);
  return Status::Ok();
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::string FileNamePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirectoryPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string StripExtension(std::string_view name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::string(name);
  }
  return std::string(name.substr(0, dot));
}

std::vector<std::string> ListFilesWithExtension(const std::string& dir, std::string_view ext) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const struct dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    const size_t dot = name.rfind('.');
    const std::string_view name_ext =
        dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
    if (!EqualsIgnoreCase(name_ext, ext)) continue;
    if (dot == std::string::npos && !ext.empty()) continue;
    struct stat st;
    if (::stat(JoinPath(dir, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  ::closedir(d);
  return names;
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof(buffer)) == nullptr) return "";
  return buffer;
}

FolderLock::FolderLock(const std::string& dir) {
  fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vabix::platform
