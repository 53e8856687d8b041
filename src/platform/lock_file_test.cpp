/*
 * Checks that a lock excludes others, names its holder and ends with it, using real files and
 * processes. Contention comes from a second object in this process and from a forked child that is
 * killed while holding the lock. A spawned program shows that the lock is not inherited, and the
 * last test covers paths that cannot be opened as lock files.
 */
#include "platform/lock_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/paths.h"
#include "support/temp_folder.h"

extern char** environ;

namespace vabix::platform {
namespace {

TEST(LockFileTest, OneHolderAtATimeNamedInTheFile) {
  test::TempFolder folder;
  const std::string path = folder.File("DOC.LCK");
  // A missing file names no holder, and reading it is not an error.
  EXPECT_EQ(ReadLockHolder(path).pid, 0);

  LockFile first(path);
  ASSERT_TRUE(first.TryLock().ok());
  EXPECT_TRUE(first.TryLock().ok());  // held already
  const LockHolder holder = ReadLockHolder(path);
  EXPECT_EQ(holder.pid, static_cast<long>(::getpid()));
  EXPECT_EQ(holder.program, ExecutablePath());

  // A second object excludes the first as another process would.
  LockFile second(path);
  // flock belongs to the open file, not to the process, so a second open of the same path
  // conflicts even here.
  EXPECT_EQ(second.TryLock().code(), Status::Code::kBusy);
  EXPECT_FALSE(second.locked());
  first.Unlock();
  EXPECT_TRUE(second.TryLock().ok());
  EXPECT_TRUE(second.locked());
}

TEST(LockFileTest, AHolderThatDiedBlocksNobody) {
  test::TempFolder folder;
  const std::string path = folder.File("DOC.LCK");
  // The child reports through this pipe once it has tried the lock, so the parent cannot look too
  // early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LockFile lock(path);
    const char ok = lock.TryLock().ok() ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::pause();  // killed while it holds the lock
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  // The parent has closed its own write end, so a child that dies before reporting gives a read of
  // 0 instead of a wait without end.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, 'y');
  EXPECT_EQ(ReadLockHolder(path).pid, static_cast<long>(child));
  LockFile mine(path);
  EXPECT_EQ(mine.TryLock().code(), Status::Code::kBusy);

  ::kill(child, SIGKILL);
  int status = 0;
  // The child must be reaped before the next check: a killed process that has not been waited for
  // still answers kill(pid, 0) and would count as running.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The file still names the dead holder; nobody is named and nothing
  // blocks.
  EXPECT_EQ(ReadLockHolder(path).pid, 0);
  EXPECT_EQ(ReadLockHolder(path).program, "");
  EXPECT_TRUE(mine.TryLock().ok());
  EXPECT_EQ(ReadLockHolder(path).pid, static_cast<long>(::getpid()));
}

TEST(LockFileTest, ProgramsTheHolderStartsDoNotKeepIt) {
  test::TempFolder folder;
  const std::string path = folder.File("DOC.LCK");
  LockFile holder(path);
  ASSERT_TRUE(holder.TryLock().ok());
  // posix_spawn keeps every descriptor that is not close-on-exec.
  char sleep_arg[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_arg, seconds, nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  holder.Unlock();
  LockFile next(path);
  // The sleeping program is still alive here. Had it inherited the descriptor, the lock would
  // outlast Unlock and this would be Busy.
  EXPECT_TRUE(next.TryLock().ok());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(LockFileTest, FilesThatCannotBeLockedAreErrorsNotBusy) {
  test::TempFolder folder;
  folder.Write("target", "keep");
  ASSERT_EQ(::symlink(folder.File("target").c_str(), folder.File("link.LCK").c_str()), 0);
  // All three fail when the file is opened, before any locking, so a caller can tell them from a
  // lock that someone holds.
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing folder", folder.File("missing/DOC.LCK")},
      {"a folder", folder.MakeFolder("dir.LCK")},
      {"a link", folder.File("link.LCK")},
  };
  for (const Case& c : cases) {
    LockFile lock(c.path);
    const Status status = lock.TryLock();
    EXPECT_FALSE(status.ok()) << c.name;
    EXPECT_NE(status.code(), Status::Code::kBusy) << c.name;
    EXPECT_FALSE(lock.locked()) << c.name;
  }
  // The holder's text was not written through the link into its target.
  EXPECT_EQ(test::ReadFile(folder.File("target")), "keep");
}

}  // namespace
}  // namespace vabix::platform
