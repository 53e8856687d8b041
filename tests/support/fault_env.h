#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

// A file seam that fails on purpose, for tests of what a full disk, an I/O
// error, a short write or a killed process leaves behind. Syncs are counted
// but do not wait for the disk.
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
  // The counted calls so far, in order.
  const std::vector<FileCall>& calls() const { return calls_; }

  Status Open(const std::string& path, platform::OpenMode mode,
              std::unique_ptr<platform::File>* out) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override { return base_->Remove(path); }
  Status SyncDirectory(const std::string& dir) override;
  Status IdentityOf(const std::string& path, platform::FileIdentity* id) override {
    return base_->IdentityOf(path, id);
  }

  // Called by the files it opened: the fault this call (of `bytes` when a
  // write) meets, if any.
  Fault Count(FileCall call, size_t bytes = 0);

 private:
  platform::Env* base_;
  std::vector<FileCall> calls_;
  Fault fault_ = Fault::kNone;
  size_t at_ = 0;
  bool disk_full_ = false;  // after a short write, until the next write
};

}  // namespace vabix::test
