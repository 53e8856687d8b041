/*
 * Implements the file seam and the path helpers with POSIX calls. PosixEnv opens descriptors and
 * hands each to a PosixFile, which owns it and makes the single attempts that File's retry loops
 * build on. A PosixFile may also keep a shared mapping of its file, and then writes inside the
 * known length are memory copies, with the system call as the fallback. The free functions either
 * go through Env::Default() or call the system directly, and WriteFileAtomic accepts another Env.
 * Advisory flock locks keep cooperating writers apart, both for single files and for whole
 * folders.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "base/strings.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/guarded_memory.h"

namespace vabix::platform {

namespace {

// Sets a missing file apart from other failures, so that callers can test for NotFound; other
// error numbers go through FromErrno.
Status ErrnoStatus(const std::string& context, int err) {
  if (err == ENOENT) return Status::NotFound(context + ": " + std::strerror(err));
  return Status::FromErrno(context, err);
}

// Owns the mapping but not the descriptor: a mapping outlives the close of its file, so a region
// stays usable after the PosixFile is gone.
class PosixRegion : public MappedRegion {
 public:
  PosixRegion(void* data, size_t size) : MappedRegion(static_cast<uint8_t*>(data), size) {}
  ~PosixRegion() override { ::munmap(data(), size()); }
};

class PosixFile : public File {
 public:
  // Takes over `fd`. With `append`, writes go to the end of the file.
  PosixFile(int fd, std::string path, bool append)
      : File(std::move(path)), fd_(fd), append_(append) {}
  ~PosixFile() override {
    Unmap();
    if (fd_ >= 0) ::close(fd_);
  }

  void MapWrites() override {
    // An append descriptor is opened for writing only and its writes belong at the end, so it
    // never gets a window. A second call keeps the window that exists.
    if (window_ != nullptr || append_ || fd_ < 0) return;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
    // The mapping is kWriteWindow long however short the file is. Touching a page wholly past the
    // end of the file raises a signal, so `length_` decides which stores are allowed.
    void* map = ::mmap(nullptr, kWriteWindow, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) return;
    window_ = static_cast<uint8_t*>(map);
    length_ = static_cast<uint64_t>(st.st_size);
  }

  Status ReadSome(uint64_t offset, void* buf, size_t len, size_t* got) const override {
    ssize_t n;
    do {
      n = ::pread(fd_, buf, len, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      *got = 0;
      return Status::FromErrno("read " + path(), errno);
    }
    *got = static_cast<size_t>(n);
    return Status::Ok();
  }

  Status WriteSome(uint64_t offset, std::span<const std::string_view> parts,
                   size_t* wrote) override {
    // When Store returns false, the system call below writes the whole range again from `offset`,
    // covering whatever the store had already copied.
    if (window_ != nullptr && !append_ && Store(offset, parts)) {
      *wrote = 0;
      for (std::string_view part : parts) *wrote += part.size();
      return Status::Ok();
    }
    ssize_t n;
    if (parts.size() == 1 && !append_) {
      do {
        n = ::pwrite(fd_, parts[0].data(), parts[0].size(), static_cast<off_t>(offset));
      } while (n < 0 && errno == EINTR);
    } else {
      iovec iov[8];
      // One call takes at most 8 parts. Given 10, it writes the first 8 and reports their bytes as
      // a short write; File::Write then comes back with the other two.
      const size_t count = std::min(parts.size(), std::size(iov));
      for (size_t i = 0; i < count; ++i) {
        iov[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};
      }
      do {
        // writev takes no offset; the O_APPEND flag of the descriptor places the bytes at the end.
        n = append_ ? ::writev(fd_, iov, static_cast<int>(count))
                    : ::pwritev(fd_, iov, static_cast<int>(count), static_cast<off_t>(offset));
      } while (n < 0 && errno == EINTR);
    }
    if (n < 0) {
      *wrote = 0;
      return Status::FromErrno("write " + path(), errno);
    }
    *wrote = static_cast<size_t>(n);
    // A write by system call may have lengthened the file, so the limit for later stores is
    // brought up to date: with a known length of 100, writing 20 bytes at 95 makes it 115. After a
    // failed store or truncation the length is asked of the system instead, because the old value
    // may be too large.
    if (window_ != nullptr) {
      struct stat st;
      if (!length_known_ && ::fstat(fd_, &st) == 0) {
        length_ = static_cast<uint64_t>(st.st_size);
        length_known_ = true;
      } else {
        length_ = std::max<uint64_t>(length_, offset + *wrote);
      }
    }
    return Status::Ok();
  }

  Status Sync() override {
    if (::fdatasync(fd_) != 0) return Status::FromErrno("sync " + path(), errno);
    return Status::Ok();
  }

  Status SyncAll() override {
    if (::fsync(fd_) != 0) return Status::FromErrno("sync " + path(), errno);
    return Status::Ok();
  }

  Status Truncate(uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      // The length can no longer be relied on, so stores stop until a write by system call has
      // looked at it again.
      length_known_ = false;
      return Status::FromErrno("truncate " + path(), errno);
    }
    length_ = size;
    length_known_ = true;
    return Status::Ok();
  }

  Status Size(uint64_t* size) const override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Status::FromErrno("stat " + path(), errno);
    // A folder can be opened for reading and fstat succeeds on it, so the error has to be made
    // here.
    if (S_ISDIR(st.st_mode)) return Status::FromErrno("read " + path(), EISDIR);
    *size = static_cast<uint64_t>(st.st_size);
    return Status::Ok();
  }

  Status Lock() override {
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return Status::Busy(path() + " is in use");
    return Status::Ok();
  }

  Status LockShared() override {
    if (::flock(fd_, LOCK_SH | LOCK_NB) != 0) return Status::Busy(path() + " is in use");
    return Status::Ok();
  }

  Status Unlock() override {
    if (::flock(fd_, LOCK_UN) != 0) return Status::FromErrno("unlock " + path(), errno);
    return Status::Ok();
  }

  Status Identity(FileIdentity* id) const override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Status::FromErrno("stat " + path(), errno);
    id->device = static_cast<uint64_t>(st.st_dev);
    id->inode = static_cast<uint64_t>(st.st_ino);
    return Status::Ok();
  }

  Status SetMode(uint32_t mode) override {
    if (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0) {
      return Status::FromErrno("chmod " + path(), errno);
    }
    return Status::Ok();
  }

  std::unique_ptr<MappedRegion> Map(size_t length, bool writable) override {
    void* map =
        ::mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd_, 0);
    // Null is not reported as an error; the caller falls back to reading and writing.
    if (map == MAP_FAILED) return nullptr;
    return std::make_unique<PosixRegion>(map, length);
  }

  Status Close() override {
    if (fd_ < 0) return Status::IOError("close " + path() + ": already closed");
    Unmap();
    const int rc = ::close(fd_);
    // Cleared even when close reports an error: Linux has released the number by then, and a
    // second close from the destructor could hit a file opened since.
    fd_ = -1;
    if (rc != 0) return Status::FromErrno("close " + path(), errno);
    return Status::Ok();
  }

 private:
  // The most of a file that writes go to through the mapping: address
  // space only, so that the file can grow without a new mapping.
  static constexpr size_t kWriteWindow = size_t{1} << 36;

  // Stores `parts` from `offset` through the mapping; false when they
  // reach beyond the length this file is known to have, or met a page the
  // file no longer has (then the length is looked at again after the
  // write that replaces the store).
  bool Store(uint64_t offset, std::span<const std::string_view> parts) {
    uint64_t total = 0;
    for (std::string_view part : parts) total += part.size();
    // The order of the tests matters: once `offset` is known to be at most `length_`, the
    // subtraction cannot wrap. With a length of 100 and an offset of 90, 10 bytes pass and 11 do
    // not. A file never grows through the mapping, so a write past the end has to take the system
    // call.
    if (!length_known_ || offset > length_ || total > length_ - offset ||
        offset + total > kWriteWindow) {
      return false;
    }
    struct Parts {
      uint8_t* at;
      std::span<const std::string_view> parts;
    } store{window_ + offset, parts};
    // The copy runs under RunGuarded because another process may have shortened the file since
    // `length_` was noted. The lambda captures nothing and gets its state through the `void*`
    // argument.
    if (platform::RunGuarded(
            [](void* arg) {
              auto* p = static_cast<Parts*>(arg);
              for (std::string_view part : p->parts) {
                std::memcpy(p->at, part.data(), part.size());
                p->at += part.size();
              }
            },
            &store)) {
      return true;
    }
    // Makes WriteSome ask for the real length after its fallback write, and keeps further stores
    // out until then.
    length_known_ = false;
    return false;
  }

  void Unmap() {
    if (window_ != nullptr) ::munmap(window_, kWriteWindow);
    // Lets Close and then the destructor both call this without unmapping twice.
    window_ = nullptr;
  }

  int fd_;
  bool append_;
  uint8_t* window_ = nullptr;
  // The file's length as this open last saw it (another open may have
  // changed it since); when not known, the next write looks.
  uint64_t length_ = 0;
  bool length_known_ = true;
};

class PosixEnv : public Env {
 public:
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override {
    // O_CLOEXEC keeps the descriptor, and any lock that goes with it, out of programs this process
    // starts.
    int flags = O_CLOEXEC;
    const char* verb = "open ";
    switch (mode) {
      case OpenMode::kRead:
        flags |= O_RDONLY;
        break;
      case OpenMode::kReadWrite:
        flags |= O_RDWR;
        break;
      case OpenMode::kCreateNew:
        // O_EXCL makes the check for an existing name and the creation one step; WriteFileAtomic
        // relies on it to claim its temporary name.
        flags |= O_RDWR | O_CREAT | O_EXCL;
        verb = "create ";
        break;
      case OpenMode::kReplace:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        verb = "create ";
        break;
      case OpenMode::kAppend:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return ErrnoStatus(verb + path, errno);
    *out = std::make_unique<PosixFile>(fd, path, mode == OpenMode::kAppend);
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return ErrnoStatus("rename " + from + " to " + to, errno);
    }
    return Status::Ok();
  }

  Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return ErrnoStatus("unlink " + path, errno);
    return Status::Ok();
  }

  Status SyncDirectory(const std::string& dir) override {
    // DirectoryPart gives "" for a bare file name, which means the current folder.
    const std::string name = dir.empty() ? "." : dir;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErrnoStatus("open " + name, errno);
    const int rc = ::fsync(fd);
    // Saved because the close below may change errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0) return Status::FromErrno("sync " + name, err);
    return Status::Ok();
  }

  Status IdentityOf(const std::string& path, FileIdentity* id) override {
    struct stat st;
    // stat follows links, so this is the identity of the file a link leads to, comparable with
    // what PosixFile::Identity gives for an open one.
    if (::stat(path.c_str(), &st) != 0) return ErrnoStatus("stat " + path, errno);
    id->device = static_cast<uint64_t>(st.st_dev);
    id->inode = static_cast<uint64_t>(st.st_ino);
    return Status::Ok();
  }
};

std::string RandomSuffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937 engine{std::random_device{}()};
  // The bounds are inclusive and sizeof counts the terminating zero: 62 characters make a size of
  // 63, so the last index is 61.
  std::uniform_int_distribution<size_t> pick(0, sizeof(kChars) - 2);
  std::string out;
  for (int i = 0; i < 6; ++i) out += kChars[pick(engine)];
  return out;
}

// Copies `in` into `out` from their starts.
Status CopyContents(const File& in, File* out) {
  std::string buffer(64 * 1024, '\0');
  for (uint64_t at = 0;;) {
    size_t n = 0;
    // File::Read fills the buffer unless the file ends, so 100,000 bytes come as 65,536, then
    // 34,464, then 0, which ends the loop.
    Status s = in.Read(at, buffer.data(), buffer.size(), &n);
    if (!s.ok()) return s;
    if (n == 0) return Status::Ok();
    s = out->Write(at, std::string_view(buffer.data(), n));
    if (!s.ok()) return s;
    at += n;
  }
}

}  // namespace

Env* Env::Default() {
  // Left allocated on purpose, so that code running during static destruction can still use it.
  static Env* env = new PosixEnv;
  return env;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link whose target is gone counts as missing.
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsReadableDirectory(const std::string& path) {
  // Read permission allows listing the names, execute permission allows reaching the files behind
  // them.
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

Status RemoveFile(const std::string& path) { return Env::Default()->Remove(path); }

Status RenameFile(const std::string& from, const std::string& to) {
  return Env::Default()->Rename(from, to);
}

Status CopyFile(const std::string& from, const std::string& to) {
  const int in_fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in_fd < 0) return ErrnoStatus("open " + from, errno);
  // The PosixFile owns the descriptor from here on, so the early returns below close it.
  PosixFile in(in_fd, from, false);
  // Opened without O_TRUNC, because emptying has to wait until the two files are known to differ.
  const int out_fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (out_fd < 0) return ErrnoStatus("create " + to, errno);
  PosixFile out(out_fd, to, false);
  // Truncating a file copied onto itself would lose it.
  struct stat in_st;
  struct stat out_st;
  // Comparing device and inode catches the same file under another spelling, a symbolic link or a
  // hard link, which comparing the paths would miss.
  if (::fstat(in_fd, &in_st) == 0 && ::fstat(out_fd, &out_st) == 0 &&
      in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
    return Status::InvalidArgument("copy " + from + " onto itself");
  }
  Status s = out.Truncate(0);
  if (s.ok()) s = CopyContents(in, &out);
  // Closed explicitly because the destructor would drop an error that the system reports only at
  // the close.
  if (s.ok()) s = out.Close();
  return s;
}

Status ReadWholeFile(const std::string& path, std::string* contents) {
  contents->clear();
  std::unique_ptr<File> file;
  Status s = Env::Default()->Open(path, OpenMode::kRead, &file);
  if (!s.ok()) return s;
  uint64_t size = 0;
  // Size also turns away a folder. Its value only reserves memory: the loop reads to the real end,
  // so a file that grows meanwhile or reports a size of 0 is still read in full.
  s = file->Size(&size);
  if (!s.ok()) return s;
  std::string text;
  text.reserve(static_cast<size_t>(size));
  char buffer[64 * 1024];
  for (uint64_t at = 0;;) {
    size_t n = 0;
    s = file->Read(at, buffer, sizeof(buffer), &n);
    if (!s.ok()) return s;
    if (n == 0) break;
    // Collected in `text` and moved to the caller at the end, so a failed read leaves `*contents`
    // empty and never half filled.
    text.append(buffer, n);
    at += n;
  }
  *contents = std::move(text);
  return Status::Ok();
}

Status WriteFileAtomic(const std::string& path, std::string_view contents, Env* env) {
  if (env == nullptr) env = Env::Default();
  // A link is followed, so the file it names is replaced and the link stays.
  std::string target = path;
  struct stat st;
  // lstat looks at the link itself, where stat would already report its target.
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
      target = resolved;
      // `st` now describes the target, whose mode the new file takes over below.
      exists = ::stat(target.c_str(), &st) == 0;
    } else {
      // A link that leads nowhere has no mode to keep. `target` is still the link's own path, so
      // the rename below puts the new file in its place.
      exists = false;
    }
  }
  if (exists && S_ISDIR(st.st_mode)) return Status::FromErrno("write " + path, EISDIR);

  // The temporary name starts with "." and ends in "~" plus random letters,
  // so a left-over one never matches a scan for the real file's extension.
  const std::string dir = DirectoryPart(target);
  const std::string base = FileNamePart(target);
  std::string temp;
  std::unique_ptr<File> file;
  Status s;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    temp = JoinPath(dir, "." + base + ".~" + RandomSuffix());
    s = env->Open(temp, OpenMode::kCreateNew, &file);
    // Another name is tried only when this one is taken.
    if (!s.ok() && !FileExists(temp)) return s;
  }
  // Reached without a file only when all 100 names were taken; `s` holds the last failure.
  if (!file) return s;

  // The order carries the guarantee. The mode is set before SyncAll so that it is synced too, and
  // the contents are on the disk before the rename, so a crash cannot leave the real name pointing
  // at an unfinished file. Each step runs only if the one before it succeeded, so until the rename
  // the old file is untouched.
  s = file->Write(0, contents);
  if (s.ok() && exists) s = file->SetMode(st.st_mode & 07777);
  if (s.ok()) s = file->SyncAll();
  if (s.ok()) s = file->Close();
  if (s.ok()) s = env->Rename(temp, target);
  if (!s.ok()) {
    // The temporary file is closed first if a failed step left it open, then removed by name.
    file.reset();
    Status removed = env->Remove(temp);
    (void)removed;  // the first failure is the one to report
    return s;
  }
  // The new name is on the disk only once the folder is; a failure here
  // leaves the file replaced in the OS cache, which is what readers see.
  Status synced = env->SyncDirectory(dir);
  (void)synced;
  return Status::Ok();
}

Status OpenForSoleWrite(const std::string& path, int wait_ms, std::FILE** file) {
  *file = nullptr;
  // Opened without O_TRUNC: until the lock is held, the contents may belong to another writer.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return ErrnoStatus("open " + path, errno);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  // Tries without blocking and sleeps 20 ms between attempts, since a blocking flock has no time
  // limit. The deadline is tested after a failed attempt, so a `wait_ms` of 0 still tries once,
  // and 50 gives up at about 60 ms.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) break;  // a file system that cannot lock: write as before
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return Status::Busy(path + " is being written by another program");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Only a regular file has contents to empty ("/dev/stdout" has none).
  struct stat st;
  // Runs only after the lock loop, so a writer that gives up with Busy has changed nothing.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    return ErrnoStatus("truncate " + path, err);
  }
  *file = ::fdopen(fd, "wb");
  // Until fdopen succeeds the descriptor has to be closed here. Afterwards the FILE owns it, and
  // fclose releases the lock with it. The "w" in the mode does not empty a file that is already
  // open.
  if (*file == nullptr) {
    const int err = errno;
    ::close(fd);
    return ErrnoStatus("open " + path, err);
  }
  return Status::Ok();
}

Status AppendToFile(const std::string& path, std::string_view contents) {
  std::unique_ptr<File> file;
  Status s = Env::Default()->Open(path, OpenMode::kAppend, &file);
  // The offset of 0 has no effect, as kAppend sends every write to the end.
  if (s.ok()) s = file->Write(0, contents);
  if (s.ok()) s = file->Close();
  return s;
}
int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::string FileNamePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  // A path that ends in "/" gives an empty name: "a/b/" becomes "".
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirectoryPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  // Without this case "/a" would give "", which other helpers here take as the current folder.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  // JoinPath("/", "a") gives "/a". Only the end of `dir` is looked at, so a `name` that begins
  // with "/" keeps its slash.
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string StripExtension(std::string_view name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot before the last "/" belongs to a folder: "v1.2/file" stays whole, while "v1.2/file.nut"
  // becomes "v1.2/file". Only the last extension goes, so "a.tar.gz" becomes "a.tar".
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
    // An empty `ext` matches names without a dot as well as names that end in one.
    if (!EqualsIgnoreCase(name_ext, ext)) continue;
    if (dot == std::string::npos && !ext.empty()) continue;
    struct stat st;
    // stat, unlike the type in the directory entry, follows links, which is how links to regular
    // files count. It needs the joined path because `name` alone would be looked up in the current
    // folder.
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

std::string FullPath(std::string_view path) {
  if (path.empty()) return "";
  std::string absolute(path);
  if (absolute.front() != '/') {
    const std::string current = CurrentDirectory();
    if (current.empty()) return absolute;
    absolute = JoinPath(current, path);
  }
  // The parts are views into `absolute`, which must not change while they are in use.
  std::vector<std::string_view> parts;
  bool goes_up = false;
  std::string_view rest(absolute);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") goes_up = true;
    parts.push_back(part);
  }
  const auto join = [](const std::vector<std::string_view>& list) {
    std::string joined;
    for (std::string_view part : list) joined.append("/").append(part);
    // An empty list stands for the root, as when the path was "/" or "/.".
    return joined.empty() ? std::string("/") : joined;
  };
  const std::string clean = join(parts);
  // Without ".." the text alone is enough and the file system is not asked: "/a/./b//c" becomes
  // "/a/b/c".
  if (!goes_up) return clean;
  // A ".." after a link leads up from where the link points: the folder is
  // the system's to resolve, the file's own name stays as given.
  char resolved[PATH_MAX];
  const std::string dir = DirectoryPart(clean);
  // If "/a/link" points to "/x/y", then "/a/link/../f" has its folder "/a/link/.." resolved to
  // "/x" and becomes "/x/f". Cancelling the names as text would give "/a/f", another file.
  if (::realpath(dir.empty() ? "/" : dir.c_str(), resolved) != nullptr) {
    return JoinPath(resolved, FileNamePart(clean));
  }
  // A folder that does not exist has no links to follow.
  std::vector<std::string_view> kept;
  // Here ".." simply cancels the part before it: "/a/b/../c" becomes "/a/c". At the root there is
  // nothing to cancel and it is dropped, so "/../a" becomes "/a".
  for (std::string_view part : parts) {
    if (part != "..") {
      kept.push_back(part);
    } else if (!kept.empty()) {
      kept.pop_back();
    }
  }
  return join(kept);
}

FolderLock::FolderLock(const std::string& dir) {
  fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  int rc;
  // Without LOCK_NB this waits until the other holder lets go; a signal that interrupts the wait
  // only starts it again.
  do {
    rc = ::flock(fd_, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  // The object then reports locked() as false and the caller goes on without a lock.
  if (rc != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FolderLock::~FolderLock() {
  // Closing the descriptor releases the flock, so no separate unlock is needed.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vabix::platform
