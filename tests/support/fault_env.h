#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"

// A file seam that fails on purpose, for tests of what a full disk, an I/O
// error, a short write or a killed process leaves behind. Syncs are counted
// but do not wait for the disk. Calls are counted in the order they are
// made, from any thread; work the table would run in the background runs
// at once on the caller's thread (so the order is the same on every run)
// unless set_background(true).
namespace vabix::test {

// The calls a FaultEnv counts. Reads, opens, closes and removals pass
// through uncounted.
enum class FileCall { kWrite, kSync, kRename, kTruncate };

enum class Fault {
  kNone,
  kNoSpace,     // the call fails with ENOSPC
  kIoError,     // the call fails with EIO
  kShortWrite,  // a write stores half of its bytes; the next one finds the disk full
  kKill,        // the process ends (_exit) as the call begins
};

const char* FaultName(Fault fault);
const char* FileCallName(FileCall call);

class FaultEnv : public platform::Env {
 public:
  // The exit code of a process ended by a kKill fault.
  static constexpr int kKilledExitCode = 77;

  explicit FaultEnv(platform::Env* base = platform::Env::Default()) : base_(base) {}

  // The `at`th counted call from now on (1-based) meets `fault`; later
  // calls succeed again (but for the write after a short one).
  void Arm(Fault fault, size_t at);
  // The next counted call of kind `call` after `skip` more of them meets
  // `fault` (for a call made on another thread, whose place among the
  // others is not fixed).
  void ArmNext(FileCall call, Fault fault, size_t skip = 0);
  // The counted calls so far, in order.
  std::vector<FileCall> calls() const;
  // Whether StartBackground starts a thread (true) or runs the work at once
  // (false, the default).
  void set_background(bool background) { background_ = background; }
  // Returns once no work StartBackground started is running.
  void WaitForBackground();

  Status Open(const std::string& path, platform::OpenMode mode,
              std::unique_ptr<platform::File>* out) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override { return base_->Remove(path); }
  Status SyncDirectory(const std::string& dir) override;
  Status IdentityOf(const std::string& path, platform::FileIdentity* id) override {
    return base_->IdentityOf(path, id);
  }
  std::unique_ptr<platform::BackgroundWork> StartBackground(std::function<Status()> work) override;
  // The real one unless set_boot_id gave another (a restart of the machine).
  std::string BootId() override;
  void set_boot_id(std::string id);
  // From now on, each file's contents as of its last sync are kept in
  // `dir` under the file's own name (and follow it when it is renamed): what
  // the disk holds for sure when the machine stops at once.
  void KeepSyncedCopies(std::string dir);
  // Called by the files it opened after a sync succeeded.
  void Synced(const std::string& path);

  // Called by the files it opened: the fault this call (of `bytes` when a
  // write) meets, if any.
  Fault Count(FileCall call, size_t bytes = 0);

 private:
  platform::Env* base_;
  bool background_ = false;
  mutable std::mutex mu_;  // guards what follows
  std::condition_variable background_ended_;
  int running_ = 0;  // background work started and not ended
  std::vector<FileCall> calls_;
  Fault fault_ = Fault::kNone;
  size_t at_ = 0;
  bool at_kind_ = false;  // `fault_` meets the next call of kind `kind_` instead
  FileCall kind_ = FileCall::kWrite;
  size_t kind_skip_ = 0;
  bool disk_full_ = false;  // after a short write, until the next write
  bool boot_id_set_ = false;
  std::string boot_id_;
  std::string copies_dir_;
};

}  // namespace vabix::test
