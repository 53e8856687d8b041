#pragma once

// The seam between the storage code and the operating system: every open,
// read, write, sync, rename, truncation and removal of a table, an index or
// an atomically replaced file goes through an Env and the Files it opens.
// Env::Default() is the real file system; a test passes in one that fails
// on purpose (a full disk, an I/O error, a short write, a killed process).
//
// A File's virtual calls are one system call each. The loops that retry
// after a short read or write are the non-virtual Read and Write, written
// once for every implementation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"

namespace vabix::platform {

// Part of a file mapped into memory (shared with the file); unmapped when
// destroyed. A store into a writable mapping reaches the file as a write
// would, and survives the process.
class MappedRegion {
 public:
  MappedRegion(const MappedRegion&) = delete;
  MappedRegion& operator=(const MappedRegion&) = delete;
  virtual ~MappedRegion() = default;
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 protected:
  MappedRegion(uint8_t* data, size_t size) : data_(data), size_(size) {}

 private:
  uint8_t* data_;
  size_t size_;
};

// What tells one file from another on the same system.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An open file, read and written at offsets. Closed when destroyed.
class File {
 public:
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  virtual ~File() = default;

  const std::string& path() const { return path_; }

  // One attempt each. ReadSome may give fewer bytes than asked (0 at the
  // end of the file); WriteSome may store fewer than given, from the start
  // of `parts`, which are written one after the other from `offset`.
  virtual Status ReadSome(uint64_t offset, void* buf, size_t len, size_t* got) const = 0;
  virtual Status WriteSome(uint64_t offset, std::span<const std::string_view> parts,
                           size_t* wrote) = 0;
  // The contents and the length on the disk (what a reader needs).
  virtual Status Sync() = 0;
  // The contents and every attribute (mode included) on the disk.
  virtual Status SyncAll() = 0;
  virtual Status Truncate(uint64_t size) = 0;
  // Fails for a directory.
  virtual Status Size(uint64_t* size) const = 0;
  // An exclusive advisory lock held until Unlock or until the file is
  // closed; Busy when another open of the file (in this process or another)
  // holds a lock on it. Never waits.
  virtual Status Lock() = 0;
  // The same, shared: any number of opens hold it together, and none of
  // them while another holds the exclusive one. A held lock of the other
  // kind is converted.
  virtual Status LockShared() = 0;
  virtual Status Unlock() = 0;
  // Which file this is (the same for every open of it, another for a file
  // renamed over its name since).
  virtual Status Identity(FileIdentity* id) const = 0;
  // Permission bits (07777), set whatever the umask.
  virtual Status SetMode(uint32_t mode) = 0;
  // The first `length` bytes mapped (the mapping may reach beyond the end
  // of the file; such bytes must not be touched), or null when the file
  // cannot be mapped that way: callers then read and write.
  virtual std::unique_ptr<MappedRegion> Map(size_t length, bool writable) = 0;
  // Closes now and reports an error the system kept for the close (a
  // delayed write). Later calls fail.
  virtual Status Close() = 0;
  // For a file written often in small pieces inside its length (a table's
  // pages and header): from now on, where the system can map the file, a
  // write inside the length this open knows is a store into a shared
  // mapping of it, with no system call. Everything else about it is a
  // write's: other opens (and other processes) see it at once, Sync puts it
  // on the disk, a killed process loses none of it. A store that meets a
  // page the file no longer has (another program shortened it) is written
  // instead, and fails or succeeds as that write does. A store into the
  // part of the last page beyond a shortened end is lost without an error:
  // a caller that must know looks at Size after its writes. Where the file
  // cannot be mapped, writes stay writes.
  virtual void MapWrites() {}

  // Reads until `len` bytes or the end of the file; `*got` says how many.
  Status Read(uint64_t offset, void* buf, size_t len, size_t* got) const;
  // Reads exactly `len` bytes: Corruption when the file ends sooner.
  Status ReadExactly(uint64_t offset, void* buf, size_t len) const;
  // Writes all of `parts` one after the other, retrying after a short
  // write. On failure `*written` (when given) says how many bytes reached
  // the file before it, so the caller can take back what it began.
  Status Write(uint64_t offset, std::span<const std::string_view> parts, size_t* written = nullptr);
  Status Write(uint64_t offset, std::initializer_list<std::string_view> parts,
               size_t* written = nullptr) {
    return Write(offset, std::span<const std::string_view>(parts.begin(), parts.size()), written);
  }
  Status Write(uint64_t offset, std::string_view data, size_t* written = nullptr) {
    return Write(offset, std::span<const std::string_view>(&data, 1), written);
  }

 protected:
  explicit File(std::string path) : path_(std::move(path)) {}

 private:
  std::string path_;
};

enum class OpenMode {
  kRead,       // an existing file, for reading
  kReadWrite,  // an existing file, for reading and writing
  kCreateNew,  // a new file, read and write; fails when the name exists
  kReplace,    // created, or emptied when it exists; read and write
  kAppend,     // created when missing; every write goes to the end, whatever its offset
};

// Work an Env runs on a thread of its own (Env::StartBackground). It is
// waited for when destroyed. Used from the thread that started it.
class BackgroundWork {
 public:
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;
  virtual ~BackgroundWork() = default;
  // True once the work has ended: Wait then returns at once.
  virtual bool Done() const = 0;
  // Waits for the work to end and gives what it returned (again on every
  // later call).
  virtual Status Wait() = 0;

 protected:
  BackgroundWork() = default;
};

class Env {
 public:
  virtual ~Env() = default;
  // The real file system. Never destroyed.
  static Env* Default();

  // NotFound when a file that must exist is missing.
  virtual Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) = 0;
  // Replaces `to` when it exists; NotFound when `from` is missing.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // NotFound when the file is missing.
  virtual Status Remove(const std::string& path) = 0;
  // Makes the names in `dir` (created, renamed, removed) last on the disk.
  virtual Status SyncDirectory(const std::string& dir) = 0;
  // Which file `path` names now; NotFound when none.
  virtual Status IdentityOf(const std::string& path, FileIdentity* id) = 0;
  // Starts `work` on a thread of its own and returns at once. Whatever the
  // work uses must stay as it is until it is done. An Env that must see
  // its calls in one order (a test's) may run it here, before returning.
  virtual std::unique_ptr<BackgroundWork> StartBackground(std::function<Status()> work);
  // Names this start of the machine: another one after a restart, the same
  // in every process until then (empty when the system does not say). What
  // a process wrote and did not sync is in the OS cache, for every process
  // to read, as long as it stays the same.
  virtual std::string BootId();
};

// Work that ran already: Done, with `outcome`.
std::unique_ptr<BackgroundWork> FinishedWork(Status outcome);

}  // namespace vabix::platform
