#pragma once

#include <memory>
#include <string>

#include "platform/lock_file.h"

// One search run per document at a time, across copies of the program. A run
// holds an advisory lock on a small file in the document's data folder (the
// results table's name with ".LCK"), so a scheduled run and a window on the
// same document never run their searches into one table together. The lock
// goes with the process, however it ends.
namespace vabix {

class AppContext;
class CIsDoc;

inline constexpr int kDefaultLockWaitSeconds = 600;

// [Options] LockWaitSeconds of the program settings: how long an unattended
// run waits for another copy's run, default 600. 0 does not wait; a
// negative value counts as the default.
int LockWaitSeconds(const std::string& program_path);

// The lock file of the document's runs ("NEWS.DIR/NEWS.LCK").
std::string RunLockPath(const CIsDoc& doc);

// "another copy of the program (process 1234, /opt/vabix/bin/vabix)", with
// as much of the holder as is known.
std::string DescribeOtherCopy(const platform::LockHolder& holder);

// "1 second", "600 seconds".
std::string SecondsText(int seconds);

class RunLock {
 public:
  // `app` must outlive the lock.
  explicit RunLock(AppContext& app);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock of the open document for a run. True when this copy may
  // run: it holds the lock now, or held it already (takes nest, and each
  // Release undoes one). False when another process holds it; `holder`
  // (optional) then names it. A lock file that cannot be made (a data
  // folder that cannot be written) keeps no run from starting: the run
  // itself reports what it cannot write.
  bool Take(platform::LockHolder* holder = nullptr);
  // Take, tried again every 20 ms for up to `seconds` while waiting input
  // is handled; says once through Ui::ShowProgress whom it waits for. Also
  // false, at once, when Stop Search is asked for, or the document is closed
  // or another one opened meanwhile (the window handles input while it
  // waits).
  bool WaitAndTake(int seconds, platform::LockHolder* holder = nullptr);
  void Release();
  bool held() const { return depth_ > 0; }

 private:
  AppContext& app_;
  std::unique_ptr<platform::LockFile> file_;
  int depth_ = 0;
};

}  // namespace vabix
