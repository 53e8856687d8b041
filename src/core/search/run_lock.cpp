#include "core/search/run_lock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/document/is_doc.h"
#include "core/env/app_context.h"
#include "core/env/settings.h"
#include "core/results/result_table.h"

namespace vabix {

int LockWaitSeconds(const std::string& program_path) {
  const int seconds =
      ReadProgramInt(program_path, "Options", "LockWaitSeconds", kDefaultLockWaitSeconds);
  return seconds >= 0 ? seconds : kDefaultLockWaitSeconds;
}

std::string RunLockPath(const CIsDoc& doc) {
  return ResultTableName(doc.data_dir(), doc.path_name()) + ".LCK";
}

std::string DescribeOtherCopy(const platform::LockHolder& holder) {
  std::string text = "another copy of the program";
  if (holder.pid <= 0) return text;
  text += " (process " + std::to_string(holder.pid);
  if (!holder.program.empty()) text += ", " + holder.program;
  return text + ")";
}

std::string SecondsText(int seconds) {
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

RunLock::RunLock(AppContext& app) : app_(app) {}
RunLock::~RunLock() = default;

bool RunLock::Take(platform::LockHolder* holder) {
  if (depth_ > 0) {
    ++depth_;
    return true;
  }
  // Without a document there is nothing another copy could be searching.
  if (!app_.doc().loaded()) {
    depth_ = 1;
    return true;
  }
  auto file = std::make_unique<platform::LockFile>(RunLockPath(app_.doc()));
  const Status status = file->TryLock();
  if (status.code() == Status::Code::kBusy) {
    if (holder != nullptr) *holder = platform::ReadLockHolder(file->path());
    return false;
  }
  // Without a lock file the run goes on unguarded, as it would on a file
  // system that cannot lock.
  if (status.ok()) file_ = std::move(file);
  depth_ = 1;
  return true;
}

bool RunLock::WaitAndTake(int seconds, platform::LockHolder* holder) {
  platform::LockHolder other;
  if (Take(&other)) return true;
  if (seconds > 0) {
    app_.ui().ShowProgress("Waiting for " + DescribeOtherCopy(other) + " to finish searching " +
                           app_.doc().path_name() + " (at most " + SecondsText(seconds) + ")");
  }
  const std::string document = app_.doc().path_name();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    app_.ui().PumpMessages();
    if (IsStopRequested(app_)) return false;
    // The window may have closed the document, or opened another, meanwhile.
    if (!app_.doc().loaded() || app_.doc().path_name() != document) return false;
    const Clock::time_point now = Clock::now();
    if (now >= end) break;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
    platform::LockHolder latest;
    if (Take(&latest)) return true;
    // A holder that had not yet written itself in is named once it has.
    if (latest.pid > 0) other = latest;
  }
  if (holder != nullptr) *holder = other;
  return false;
}

void RunLock::Release() {
  if (depth_ == 0) return;
  if (--depth_ == 0) file_.reset();
}

}  // namespace vabix
