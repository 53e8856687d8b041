/*
 * Wraps a real Env so that tests can make file operations fail at chosen points. Each opened file
 * becomes a FaultFile, and its writes, syncs and truncates, like the renames and directory syncs
 * of the Env itself, first go through FaultEnv::Count, which records the call and answers with the
 * fault it meets. Without a fault, writes, truncates and renames go on to the base, while syncs
 * end here and at most refresh a copy of the file. One mutex guards the record and the arming,
 * since calls may come from several threads.
 */
#include "support/fault_env.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace vabix::test {
namespace {

using platform::File;
using platform::MappedRegion;

// Where the synced copy of `path` is kept.
std::string CopyName(const std::string& dir, const std::string& path) {
  // Only the last path component counts: "/a/x.dat" and "/b/x.dat" share the copy `dir`/x.dat.
  return dir + "/" + std::filesystem::path(path).filename().string();
}

// Any fault but kIoError becomes ENOSPC.
Status Failure(Fault fault, const std::string& context) {
  return Status::FromErrno(context, fault == Fault::kIoError ? EIO : ENOSPC);
}

// Owns the real file but only points to the FaultEnv, which must therefore outlive every file it
// opened.
class FaultFile : public File {
 public:
  FaultFile(FaultEnv* env, std::unique_ptr<File> base)
      : File(base->path()), env_(env), base_(std::move(base)) {}

  Status ReadSome(uint64_t offset, void* buf, size_t len, size_t* got) const override {
    return base_->ReadSome(offset, buf, len, got);
  }

  Status WriteSome(uint64_t offset, std::span<const std::string_view> parts,
                   size_t* wrote) override {
    *wrote = 0;
    // Joined so that the total size is known and a short write can be cut in the middle of a part.
    std::string all;
    for (std::string_view part : parts) all.append(part);
    // Asked before a byte is stored, so a write that fails leaves the file as it was and `*wrote`
    // at 0.
    const Fault fault = env_->Count(FileCall::kWrite, all.size());
    if (fault == Fault::kShortWrite) {
      // Half of the bytes, as a disk that fills up during the write stores.
      all.resize(all.size() / 2);
      const std::string_view half(all);
      // No error is made up here: 7 bytes become 3, and the caller learns of the cut from `*wrote`
      // alone.
      return base_->WriteSome(offset, std::span<const std::string_view>(&half, 1), wrote);
    }
    if (fault != Fault::kNone) return Failure(fault, "write " + path());
    return base_->WriteSome(offset, parts, wrote);
  }

  // A sync is counted and may fail, but does not wait for the disk: what
  // the OS holds outlives a killed process anyway.
  Status Sync() override {
    const Fault fault = env_->Count(FileCall::kSync);
    if (fault != Fault::kNone) return Failure(fault, "sync " + path());
    // Reached only when the sync succeeds, so after a failed one the copy still holds the contents
    // of the last good sync.
    env_->Synced(path());
    return Status::Ok();
  }
  Status SyncAll() override { return Sync(); }
  Status Truncate(uint64_t size) override {
    const Fault fault = env_->Count(FileCall::kTruncate);
    if (fault != Fault::kNone) return Failure(fault, "truncate " + path());
    return base_->Truncate(size);
  }
  Status Size(uint64_t* size) const override { return base_->Size(size); }
  Status Lock() override { return base_->Lock(); }
  Status LockShared() override { return base_->LockShared(); }
  Status Unlock() override { return base_->Unlock(); }
  Status Identity(platform::FileIdentity* id) const override { return base_->Identity(id); }
  Status SetMode(uint32_t mode) override { return base_->SetMode(mode); }
  // A store into a writable mapping is no call that could fail or be
  // counted: without one, the caller writes instead.
  std::unique_ptr<MappedRegion> Map(size_t length, bool writable) override {
    if (writable) return nullptr;
    return base_->Map(length, writable);
  }
  Status Close() override { return base_->Close(); }
  // Stores then replace the real file's writes; each is still counted
  // (and may fail) here first.
  void MapWrites() override { base_->MapWrites(); }

 private:
  FaultEnv* env_;
  std::unique_ptr<File> base_;
};

}  // namespace

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kNone:
      return "none";
    case Fault::kNoSpace:
      return "disk full";
    case Fault::kIoError:
      return "I/O error";
    case Fault::kShortWrite:
      return "short write";
    case Fault::kKill:
      return "kill";
  }
  // Only a value outside the enum gets here; without a default case, compilers can warn of an
  // enumerator left out.
  return "?";
}

const char* FileCallName(FileCall call) {
  switch (call) {
    case FileCall::kWrite:
      return "write";
    case FileCall::kSync:
      return "sync";
    case FileCall::kRename:
      return "rename";
    case FileCall::kTruncate:
      return "truncate";
  }
  return "?";
}

void FaultEnv::Arm(Fault fault, size_t at) {
  std::lock_guard<std::mutex> lock(mu_);
  fault_ = fault;
  // Kept as an absolute position: after 5 counted calls, `at` = 2 gives 7, the second call from
  // now. An `at` of 0 names a call already past and never fires.
  at_ = calls_.size() + at;
  at_kind_ = false;
  // A short write of an earlier arming must not fail a write of this one.
  disk_full_ = false;
}

void FaultEnv::ArmNext(FileCall call, Fault fault, size_t skip) {
  std::lock_guard<std::mutex> lock(mu_);
  fault_ = fault;
  at_kind_ = true;
  kind_ = call;
  // With `skip` = 1 the first call of this kind passes and the second meets the fault.
  kind_skip_ = skip;
  disk_full_ = false;
}

std::vector<FileCall> FaultEnv::calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

Fault FaultEnv::Count(FileCall call, size_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  // Recorded before the position is compared, so the 7th call sees a size of 7; calls that fail
  // are in the record too.
  calls_.push_back(call);
  // The write after a short one fails whatever is armed, and clears the flag so that later writes
  // can succeed.
  if (disk_full_ && call == FileCall::kWrite) {
    disk_full_ = false;
    return Fault::kNoSpace;
  }
  if (fault_ == Fault::kNone) return Fault::kNone;
  if (at_kind_ ? call != kind_ : calls_.size() != at_) return Fault::kNone;
  if (at_kind_ && kind_skip_ > 0) {
    --kind_skip_;
    return Fault::kNone;
  }
  // An arming by position needs no reset, because calls_ only grows and equals at_ once.
  const Fault fault = fault_;
  // Each arming meets one call.
  if (at_kind_) fault_ = Fault::kNone;
  // _exit runs no destructors or exit handlers and flushes no stdio buffers, so data still held in
  // the process is lost, as in a real kill.
  if (fault == Fault::kKill) ::_exit(kKilledExitCode);
  if (fault == Fault::kShortWrite) {
    // A write too small to be cut finds the disk full at once.
    if (call != FileCall::kWrite || bytes < 2) return Fault::kNoSpace;
    disk_full_ = true;
  }
  return fault;
}

std::unique_ptr<platform::BackgroundWork> FaultEnv::StartBackground(std::function<Status()> work) {
  // The caller must not hold mu_, as the work may come back to Count, which locks it.
  if (!background_) return platform::FinishedWork(work());
  {
    // Counted before the thread starts, so a WaitForBackground called right afterwards cannot miss
    // it.
    std::lock_guard<std::mutex> lock(mu_);
    ++running_;
  }
  return base_->StartBackground([this, work = std::move(work)] {
    Status s = work();
    std::lock_guard<std::mutex> lock(mu_);
    --running_;
    // Notified under the lock, so a waiter that finds zero cannot go on, and perhaps destroy this
    // object, before the notification is made.
    background_ended_.notify_all();
    return s;
  });
}

void FaultEnv::WaitForBackground() {
  std::unique_lock<std::mutex> lock(mu_);
  background_ended_.wait(lock, [this] { return running_ == 0; });
}

Status FaultEnv::Open(const std::string& path, platform::OpenMode mode,
                      std::unique_ptr<platform::File>* out) {
  std::unique_ptr<platform::File> file;
  Status s = base_->Open(path, mode, &file);
  // On failure `*out` is left untouched.
  if (!s.ok()) return s;
  *out = std::make_unique<FaultFile>(this, std::move(file));
  return Status::Ok();
}

Status FaultEnv::Rename(const std::string& from, const std::string& to) {
  // A fault here leaves both the real file and its synced copy under the old name.
  const Fault fault = Count(FileCall::kRename);
  if (fault != Fault::kNone) return Failure(fault, "rename " + from + " to " + to);
  Status s = base_->Rename(from, to);
  std::string dir;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dir = copies_dir_;
  }
  if (s.ok() && !dir.empty()) {
    std::error_code ec;
    // The error is ignored because a file that was never synced has no copy to move; a copy
    // already under the new name then stays.
    std::filesystem::rename(CopyName(dir, from), CopyName(dir, to), ec);
  }
  return s;
}

std::string FaultEnv::BootId() {
  std::lock_guard<std::mutex> lock(mu_);
  // The separate flag lets a test set even an empty id.
  return boot_id_set_ ? boot_id_ : base_->BootId();
}

void FaultEnv::set_boot_id(std::string id) {
  std::lock_guard<std::mutex> lock(mu_);
  boot_id_set_ = true;
  boot_id_ = std::move(id);
}

void FaultEnv::KeepSyncedCopies(std::string dir) {
  std::lock_guard<std::mutex> lock(mu_);
  // Nothing is copied yet: a file gets its copy at its next sync. An empty `dir` turns copying
  // off.
  copies_dir_ = std::move(dir);
}

void FaultEnv::Synced(const std::string& path) {
  std::string dir;
  {
    // The lock covers only the read of the directory name, not the slower file copy.
    std::lock_guard<std::mutex> lock(mu_);
    dir = copies_dir_;
  }
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::copy_file(path, CopyName(dir, path),
                             std::filesystem::copy_options::overwrite_existing, ec);
}

Status FaultEnv::SyncDirectory(const std::string& dir) {
  // Shares kSync with file syncs, so an arming for that kind may be met by either.
  const Fault fault = Count(FileCall::kSync);
  if (fault != Fault::kNone) return Failure(fault, "sync " + dir);
  return Status::Ok();
}

}  // namespace vabix::test
