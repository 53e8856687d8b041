// What a full disk, an I/O error, a short write or a killed process does to
// a table, at every counted call (write, sync, rename, truncate) of each
// operation in turn. After each: the table opens, the maintenance tool's
// check passes, every change acknowledged before the fault is there, and
// the file ends right after its counted records with the end-of-file mark.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "support/fault_env.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "xbase/table.h"

namespace vabix::xbase {
namespace {

using test::BinDir;
using test::Fault;
using test::FaultEnv;
using test::FileCall;
using test::ReadFile;
using test::TempFolder;

constexpr const char* kNames[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
constexpr uint32_t kDeleted[] = {2, 5};
constexpr const char* kAppended[] = {"new1", "new2", "new3"};
constexpr uint32_t kMarked[] = {1, 3, 6};

// One line per record in record order: deletion mark, name, status.
using Rows = std::vector<std::string>;

std::string Row(bool deleted, const std::string& name, char status) {
  return std::string(deleted ? "*" : " ") + name + " " + status;
}

// The rows the table holds before each operation.
Rows Before() {
  Rows rows;
  for (uint32_t i = 0; i < std::size(kNames); ++i) {
    const bool deleted = i + 1 == kDeleted[0] || i + 1 == kDeleted[1];
    rows.push_back(Row(deleted, kNames[i], 'N'));
  }
  return rows;
}

// Tells the parent, one byte at a time: 'a' for a change acknowledged,
// then 'o' or 'f' for the operation's outcome.
void Tell(int fd, char what) {
  if (::write(fd, &what, 1) != 1) ::_exit(3);
}

// An operation on an open table. Each change it makes is told as soon as
// the call that made it returns success.
using Operation = std::function<Status(Table*, int tell_fd)>;

Status Append(Table* table, int tell_fd) {
  auto c = table->NewCursor();
  for (const char* name : kAppended) {
    c->AppendStart();
    Status s = c->AssignText(0, "N");
    if (s.ok()) s = c->AssignText(1, name);
    if (s.ok()) s = c->Append();
    if (!s.ok()) return s;
    Tell(tell_fd, 'a');
  }
  return Status::Ok();
}

// The same appends under one lock: the index is written for other copies
// once, at the batch's end, which is told as the last change.
Status AppendBatch(Table* table, int tell_fd) {
  Status s = table->BeginBatch();
  if (!s.ok()) return s;
  auto c = table->NewCursor();
  size_t appended = 0;
  for (const char* name : kAppended) {
    c->AppendStart();
    s = c->AssignText(0, "N");
    if (s.ok()) s = c->AssignText(1, name);
    if (s.ok()) s = c->Append();
    if (!s.ok()) break;
    ++appended;
  }
  Status ended = table->EndBatch();
  if (s.ok()) s = ended;
  if (!s.ok()) return s;
  for (size_t i = 0; i < appended; ++i) Tell(tell_fd, 'a');
  return Status::Ok();
}

Status MarkSeen(Table* table, int tell_fd) {
  auto c = table->NewCursor();
  for (uint32_t rec : kMarked) {
    if (c->Go(rec) != MoveResult::kOk) return c->status();
    Status s = c->AssignText(0, "Y");
    if (!s.ok()) return s;
    Tell(tell_fd, 'a');
  }
  return Status::Ok();
}

Status Pack(Table* table, int) {
  Status detail;
  if (table->Pack(&detail) != kPackOk) {
    return detail.ok() ? Status::IOError("pack failed without a reason") : detail;
  }
  return Status::Ok();
}

Status Reindex(Table* table, int) { return table->Reindex(); }

// kAppendBatchAlone: AppendBatch on a table opened to be held alone
// (Options::exclusive), where no batch's end writes the index.
enum class Op { kAppend, kAppendBatch, kAppendBatchAlone, kStatus, kPack, kReindex };

struct Case {
  const char* name;
  Op op;
  Fault fault;
};

const Case kCases[] = {
    {"AppendDiskFull", Op::kAppend, Fault::kNoSpace},
    {"AppendIoError", Op::kAppend, Fault::kIoError},
    {"AppendShortWrite", Op::kAppend, Fault::kShortWrite},
    {"AppendKilled", Op::kAppend, Fault::kKill},
    {"BatchDiskFull", Op::kAppendBatch, Fault::kNoSpace},
    {"BatchIoError", Op::kAppendBatch, Fault::kIoError},
    {"BatchShortWrite", Op::kAppendBatch, Fault::kShortWrite},
    {"BatchKilled", Op::kAppendBatch, Fault::kKill},
    {"HeldAloneBatchDiskFull", Op::kAppendBatchAlone, Fault::kNoSpace},
    {"HeldAloneBatchIoError", Op::kAppendBatchAlone, Fault::kIoError},
    {"HeldAloneBatchShortWrite", Op::kAppendBatchAlone, Fault::kShortWrite},
    {"HeldAloneBatchKilled", Op::kAppendBatchAlone, Fault::kKill},
    {"StatusChangeDiskFull", Op::kStatus, Fault::kNoSpace},
    {"StatusChangeIoError", Op::kStatus, Fault::kIoError},
    {"StatusChangeShortWrite", Op::kStatus, Fault::kShortWrite},
    {"StatusChangeKilled", Op::kStatus, Fault::kKill},
    {"PackDiskFull", Op::kPack, Fault::kNoSpace},
    {"PackIoError", Op::kPack, Fault::kIoError},
    {"PackShortWrite", Op::kPack, Fault::kShortWrite},
    {"PackKilled", Op::kPack, Fault::kKill},
    {"ReindexDiskFull", Op::kReindex, Fault::kNoSpace},
    {"ReindexIoError", Op::kReindex, Fault::kIoError},
    {"ReindexShortWrite", Op::kReindex, Fault::kShortWrite},
    {"ReindexKilled", Op::kReindex, Fault::kKill},
};

Operation OperationFor(Op op) {
  switch (op) {
    case Op::kAppend:
      return Append;
    case Op::kAppendBatch:
    case Op::kAppendBatchAlone:
      return AppendBatch;
    case Op::kStatus:
      return MarkSeen;
    case Op::kPack:
      return Pack;
    case Op::kReindex:
      return Reindex;
  }
  return nullptr;
}

// Whether `rows` is what the operation may leave when `acked` of its
// changes were acknowledged: each of those is there, nothing else changed.
bool Acceptable(Op op, const Rows& rows, size_t acked) {
  const Rows before = Before();
  switch (op) {
    case Op::kAppend:
    case Op::kAppendBatch:
    case Op::kAppendBatchAlone: {
      // The acknowledged rows, and perhaps the one being appended.
      if (rows.size() < before.size() + acked || rows.size() > before.size() + 3) return false;
      Rows want = before;
      for (size_t i = before.size(); i < rows.size(); ++i) {
        want.push_back(Row(false, kAppended[i - before.size()], 'N'));
      }
      return rows == want;
    }
    case Op::kStatus: {
      if (rows.size() != before.size()) return false;
      for (size_t i = 0; i < std::size(kMarked); ++i) {
        const size_t at = kMarked[i] - 1;
        std::string seen = before[at];
        seen.back() = 'Y';
        if (rows[at] != seen && (i < acked || rows[at] != before[at])) return false;
      }
      for (size_t at = 0; at < rows.size(); ++at) {
        bool marked = false;
        for (uint32_t rec : kMarked) marked = marked || rec - 1 == at;
        if (!marked && rows[at] != before[at]) return false;
      }
      return true;
    }
    case Op::kPack: {
      // The table as it was, or without its deleted rows.
      Rows live;
      for (const std::string& row : before) {
        if (row[0] != '*') live.push_back(row);
      }
      return rows == before || rows == live;
    }
    case Op::kReindex:
      return rows == before;
  }
  return false;
}

Rows ReadRows(const std::string& path) {
  Rows rows;
  Options options;
  options.read_only = true;
  std::unique_ptr<Table> table;
  Status s = Table::Open(path, options, &table);
  if (!s.ok()) return {"cannot open: " + s.ToString()};
  auto c = table->NewCursor();
  for (MoveResult m = c->Top(); m == MoveResult::kOk; m = c->Skip(1)) {
    const std::string status = c->FieldText(0);
    rows.push_back(Row(c->IsDeleted(), c->FieldText(1), status.empty() ? '?' : status[0]));
  }
  return rows;
}

// "" when the file ends with the mark right after its counted records.
std::string EndProblem(const std::string& path) {
  const std::string bytes = ReadFile(path);
  if (bytes.size() < 32) return "no header";
  auto at = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
  const uint64_t count = at(4) | at(5) << 8 | at(6) << 16 | at(7) << 24;
  const uint64_t end = (at(8) | at(9) << 8) + count * (at(10) | at(11) << 8);
  if (bytes.size() != end + 1) {
    return std::to_string(bytes.size()) + " bytes where " + std::to_string(count) +
           " records and the mark take " + std::to_string(end + 1);
  }
  if (bytes.back() != '\x1A') return "no end-of-file mark";
  return "";
}

struct Outcome {
  int exit_code = -1;
  size_t acked = 0;
  char result = '?';  // 'o' ok, 'f' failed, '?' never told
};

// Opens the table through `env`, runs the operation, flushes and closes,
// telling its progress to `tell_fd`. Returns how many calls were counted
// when the outcome was told.
size_t Drive(const std::string& path, FaultEnv* env, Op op, int tell_fd) {
  Options options;
  options.env = env;
  options.exclusive = op == Op::kAppendBatchAlone;
  std::unique_ptr<Table> table;
  Status s = Table::Open(path, options, &table);
  if (s.ok()) s = OperationFor(op)(table.get(), tell_fd);
  if (s.ok()) s = table->Flush();
  Tell(tell_fd, s.ok() ? 'o' : 'f');
  const size_t told_at = env->calls().size();
  table.reset();
  return told_at;
}

// Runs the operation in a child process whose `at`th counted call meets
// `fault`.
Outcome RunChild(const std::string& path, Op op, Fault fault, size_t at) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    FaultEnv env;
    env.Arm(fault, at);
    Drive(path, &env, op, fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  Outcome out;
  char c;
  while (::read(fds[0], &c, 1) == 1) {
    if (c == 'a') ++out.acked;
    if (c == 'o' || c == 'f') out.result = c;
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return out;
}

class FileFaultTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    pristine_ = dir_.File("pristine.dbf");
    std::unique_ptr<Table> table;
    // The status comes first, so that half a record written holds it.
    ASSERT_TRUE(Table::Create(pristine_, {{"STAT", 'C', 1, 0}, {"NAME", 'C', 12, 0}},
                              {{"NAME_TAG", "NAME", "", false, false},
                               {"STAT_TAG", "STAT+NAME", "STAT <> 'X'", false, false}},
                              Options(), &table)
                    .ok());
    auto c = table->NewCursor();
    for (const char* name : kNames) {
      c->AppendStart();
      ASSERT_TRUE(c->AssignText(0, "N").ok());
      ASSERT_TRUE(c->AssignText(1, name).ok());
      ASSERT_TRUE(c->Append().ok());
    }
    for (uint32_t rec : kDeleted) {
      ASSERT_EQ(c->Go(rec), MoveResult::kOk);
      ASSERT_TRUE(c->SetDeleted(true).ok());
    }
    c.reset();
    ASSERT_TRUE(table->Flush().ok());
    table.reset();
    ASSERT_EQ(ReadRows(pristine_), Before());
  }

  // A fresh copy of the table to spoil; returns its path.
  std::string Copy(size_t run) {
    const std::string path = dir_.File("t" + std::to_string(run) + ".dbf");
    EXPECT_TRUE(platform::CopyFile(pristine_, path).ok());
    EXPECT_TRUE(
        platform::CopyFile(dir_.File("pristine.cdx"), dir_.File("t" + std::to_string(run) + ".cdx"))
            .ok());
    return path;
  }

  TempFolder dir_;
  std::string pristine_;
};

TEST_P(FileFaultTest, EveryCallOfTheOperation) {
  const Case& c = GetParam();
  // A run without faults tells which calls the operation makes.
  FaultEnv counter;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const size_t told_at = Drive(Copy(0), &counter, c.op, fds[1]);
  ::close(fds[1]);
  ::close(fds[0]);
  const std::vector<FileCall> calls = counter.calls();
  ASSERT_FALSE(calls.empty());

  for (size_t at = 1; at <= calls.size(); ++at) {
    const FileCall call = calls[at - 1];
    if (c.fault == Fault::kShortWrite && call != FileCall::kWrite) continue;
    SCOPED_TRACE(std::string(test::FaultName(c.fault)) + " at call " + std::to_string(at) + " of " +
                 std::to_string(calls.size()) + " (" + test::FileCallName(call) + ")");
    const std::string path = Copy(at);
    const Outcome out = RunChild(path, c.op, c.fault, at);
    if (c.fault == Fault::kKill) {
      ASSERT_EQ(out.exit_code, FaultEnv::kKilledExitCode);
    } else {
      ASSERT_EQ(out.exit_code, 0);
      // A failed call is never reported as success (the closing calls, after
      // the outcome is told, have no one to tell).
      if (at <= told_at) {
        EXPECT_EQ(out.result, 'f') << "a failure reported as success";
      }
      // A failed write takes back what it began.
      EXPECT_EQ(EndProblem(path), "");
    }
    {
      std::unique_ptr<Table> table;
      Status s = Table::Open(path, Options(), &table);
      ASSERT_TRUE(s.ok()) << s.ToString();
    }
    EXPECT_EQ(EndProblem(path), "");
    int code = -1;
    const std::string report = test::RunTool({BinDir() + "/vabix-dbf", "check", path}, &code);
    EXPECT_EQ(code, 0) << report;
    const Rows rows = ReadRows(path);
    EXPECT_TRUE(Acceptable(c.op, rows, out.acked)) << out.acked << " acknowledged; rows:\n"
                                                   << ::testing::PrintToString(rows);
    if (::testing::Test::HasFailure()) return;
  }
}

// Options whose files go through `env`.
Options Through(FaultEnv* env) {
  Options options;
  options.env = env;
  return options;
}

// A new table of names (STAT, NAME) with one tag on NAME.
Status CreateNames(const std::string& path, const Options& options, std::unique_ptr<Table>* table) {
  return Table::Create(path, {{"STAT", 'C', 1, 0}, {"NAME", 'C', 100, 0}},
                       {{"NAME_TAG", "NAME", "", false, false}}, options, table);
}

// A batch's records go to the file when its buffer fills: when that write
// fails, the batch's appends are taken back (also those that returned), it
// appends nothing more, its end reports the failure, and the table holds
// what it held before the batch.
TEST(BufferedAppendsTest, AFailedWriteOfABatchsRecordsTakesThemBack) {
  TempFolder dir;
  const std::string path = dir.File("b.dbf");
  FaultEnv env;
  Options options = Through(&env);
  std::unique_ptr<Table> table;
  ASSERT_TRUE(CreateNames(path, options, &table).ok());
  auto c = table->NewCursor();
  auto append = [&](const std::string& name) {
    c->AppendStart();
    Status s = c->AssignText(0, "N");
    if (s.ok()) s = c->AssignText(1, name);
    if (s.ok()) s = c->Append();
    return s;
  };
  for (const char* name : kNames) ASSERT_TRUE(append(name).ok());
  ASSERT_TRUE(table->BeginBatch().ok());
  ASSERT_TRUE(append("first of the batch").ok());
  // From here the first write is that of the full buffer.
  env.Arm(Fault::kNoSpace, 1);
  Status s;
  int appended = 1;
  while ((s = append("batch row " + std::to_string(appended))).ok()) {
    ++appended;
    ASSERT_LT(appended, 100000) << "the buffer never went out";
  }
  EXPECT_GT(appended, 100);
  EXPECT_EQ(table->RecordCount(), std::size(kNames));
  EXPECT_FALSE(append("after the loss").ok());
  EXPECT_FALSE(table->EndBatch().ok());
  EXPECT_EQ(table->RecordCount(), std::size(kNames));
  // The next batch works again.
  ASSERT_TRUE(append("later").ok());
  ASSERT_TRUE(table->Flush().ok());
  table.reset();
  EXPECT_EQ(EndProblem(path), "");
  ASSERT_TRUE(Table::Open(path, Options(), &table).ok());
  EXPECT_EQ(table->RecordCount(), std::size(kNames) + 1);
  std::vector<std::string> problems;
  EXPECT_TRUE(table->Check(&problems).ok()) << problems.front();
  c = table->NewCursor();
  ASSERT_EQ(c->Go(static_cast<uint32_t>(std::size(kNames)) + 1), MoveResult::kOk);
  EXPECT_EQ(c->FieldText(1), "later");
}

// What a writer that was killed may leave after the counted records, cut by
// the next open for writing and left alone by one for reading.
TEST(LeftAfterRecordsTest, OpeningForWritingCutsItOpeningForReadingDoesNot) {
  TempFolder dir;
  const std::string path = dir.File("t.dbf");
  {
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Create(path, {{"NAME", 'C', 9, 0}}, {}, Options(), &table).ok());
    auto c = table->NewCursor();
    c->AppendStart();
    ASSERT_TRUE(c->AssignText(0, "kept").ok());
    ASSERT_TRUE(c->Append().ok());
  }
  const std::string clean = ReadFile(path);
  ASSERT_EQ(clean.back(), '\x1A');
  const std::string records = clean.substr(0, clean.size() - 1);
  struct Left {
    const char* name;
    std::string bytes;  // the file after the counted records
    bool cut;
  } cases[] = {
      {"part of a record", " gho", true},
      {"a whole record and the mark", " ghost    \x1A", true},
      {"a record's first byte", " ", true},
      {"no mark at all", "", false},
  };
  for (const Left& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(path, records + c.bytes);
    {
      Options options;
      options.read_only = true;
      std::unique_ptr<Table> table;
      ASSERT_TRUE(Table::Open(path, options, &table).ok());
      EXPECT_EQ(table->RecordCount(), 1u);
    }
    EXPECT_EQ(ReadFile(path), records + c.bytes);
    {
      std::unique_ptr<Table> table;
      ASSERT_TRUE(Table::Open(path, Options(), &table).ok());
      EXPECT_EQ(table->RecordCount(), 1u);
    }
    EXPECT_EQ(ReadFile(path), c.cut ? clean : records + c.bytes);
  }
}

// A new table of names with one tag, closed and opened again with `options`.
void CreateAndOpen(const std::string& path, const Options& options, std::unique_ptr<Table>* table) {
  ASSERT_TRUE(CreateNames(path, options, table).ok());
  table->reset();
  ASSERT_TRUE(Table::Open(path, options, table).ok());
}

// The sync every Options::flush_every_changes changes runs beside the work
// (on a thread of its own, or at once where the Env wants its calls in one
// order). When it fails, the appends go on; the failure is reported once,
// by the batch's end when it is known by then and else by a Flush (held
// alone, the next one, which waits for it); the flush after that syncs the
// files again, and nothing acknowledged is lost.
TEST(BackgroundSyncTest, AFailureIsReportedOnceAndTheNextFlushSyncsAgain) {
  struct Case {
    const char* name;
    bool background;  // a thread of its own
    bool exclusive;
    // Syncs before the background one: the .DBF's, at once, before the
    // index is first written on (shared, at the first change, for the
    // flag's clearing; held alone, at the first flush).
    size_t syncs_before;
  } cases[] = {
      {"shared, on a thread", true, false, 1},
      {"held alone, on a thread", true, true, 1},
      {"shared, at once", false, false, 1},
      {"held alone, at once", false, true, 1},
  };
  constexpr int kEvery = 20;
  constexpr int kRows = kEvery + 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.File("s.dbf");
    FaultEnv env;
    env.set_background(c.background);
    Options options = Through(&env);
    options.exclusive = c.exclusive;
    options.flush_every_changes = kEvery;
    std::unique_ptr<Table> table;
    ASSERT_NO_FATAL_FAILURE(CreateAndOpen(path, options, &table));
    auto cursor = table->NewCursor();
    ASSERT_TRUE(table->BeginBatch().ok());
    env.ArmNext(FileCall::kSync, Fault::kIoError, c.syncs_before);
    for (int i = 0; i < kRows; ++i) {
      cursor->AppendStart();
      ASSERT_TRUE(cursor->AssignText(1, "row " + std::to_string(i)).ok());
      ASSERT_TRUE(cursor->Append().ok()) << i;
    }
    auto syncs = [&] {
      size_t n = 0;
      for (FileCall call : env.calls()) n += call == FileCall::kSync;
      return n;
    };
    const Status ended = table->EndBatch();
    if (!c.background) {
      EXPECT_FALSE(ended.ok()) << "known at the batch's end";
    }
    // Held alone, the flush waits for the sync; shared, it syncs the records
    // itself and a later one tells the failure once the sync has ended.
    Status failure = ended;
    for (int wait_ms = 0; failure.ok() && wait_ms < 10000; ++wait_ms) {
      failure = table->Flush();
      if (failure.ok() && c.exclusive) break;
      if (failure.ok()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(failure.IsIOError()) << failure.ToString();
    // The flush's own sync may have met the fault while the other went on.
    env.WaitForBackground();
    size_t before = syncs();
    EXPECT_TRUE(table->Flush().ok());
    // Held alone, the table and its index; shared, the records (the index
    // waits for the periodic flush or the close).
    EXPECT_EQ(syncs(), before + (c.exclusive ? 2 : 1)) << "synced again";
    before = syncs();
    cursor.reset();
    table.reset();
    // Shared, the close syncs the records, the index, and the flag it sets.
    EXPECT_EQ(syncs(), before + (c.exclusive ? 0 : 3));
    ASSERT_TRUE(Table::Open(path, Options(), &table).ok());
    EXPECT_EQ(table->RecordCount(), static_cast<uint32_t>(kRows));
    EXPECT_FALSE(table->index_rebuilt()) << table->index_problem();
    std::vector<std::string> problems;
    EXPECT_TRUE(table->Check(&problems).ok()) << problems.front();
  }
}

// Held alone, only flushes write the index, so the disk may still hold it
// marked current: the first flush's sync of the records (and of the cleared
// flag) comes before any index page is written on. When it fails, the index
// file is as it was.
TEST(BackgroundSyncTest, HeldAloneNoIndexPageIsWrittenBeforeTheRecordsAreSynced) {
  TempFolder dir;
  const std::string path = dir.File("s.dbf");
  FaultEnv env;
  Options options = Through(&env);
  options.exclusive = true;
  options.flush_every_changes = 20;
  std::unique_ptr<Table> table;
  ASSERT_NO_FATAL_FAILURE(CreateAndOpen(path, options, &table));
  // All but the change counter (at 8), which a change makes odd first.
  auto index_pages = [&] {
    std::string bytes = ReadFile(dir.File("s.cdx"));
    if (bytes.size() >= 12) bytes.replace(8, 4, 4, '\0');
    return bytes;
  };
  const std::string index_before = index_pages();
  auto cursor = table->NewCursor();
  env.ArmNext(FileCall::kSync, Fault::kIoError);
  Status s;
  for (int i = 0; i < 20 && s.ok(); ++i) {
    cursor->AppendStart();
    s = cursor->AssignText(1, "row " + std::to_string(i));
    if (s.ok()) s = cursor->Append();
  }
  EXPECT_TRUE(s.IsIOError()) << s.ToString();
  EXPECT_TRUE(index_pages() == index_before) << "the index was written on";
  EXPECT_TRUE(table->Flush().ok());
  cursor.reset();
  table.reset();
  ASSERT_TRUE(Table::Open(path, Options(), &table).ok());
  EXPECT_EQ(table->RecordCount(), 20u);
  std::vector<std::string> problems;
  EXPECT_TRUE(table->Check(&problems).ok()) << problems.front();
}

// The machine stops at once (its power fails) while copies share a table:
// the disk then holds, of each file, anything from what was last synced to
// everything written, in any mix. A child stores batches and flushes after
// each, telling each flushed row, then stores one more batch and ends
// without flushing or closing; what each sync left on the disk is kept.
// After a restart every mix opens whole, with every flushed row found
// through the index; without a restart (the process ended, the OS cache
// lives on) the index the child left is trusted as it is.
TEST(PowerLossTest, EveryFlushedRowIsFoundAfterARestartWhateverReachedTheDisk) {
  TempFolder dir;
  const std::string path = dir.File("p.dbf");
  const std::string synced = dir.File("synced");
  ASSERT_TRUE(std::filesystem::create_directory(synced));
  {
    std::unique_ptr<Table> table;
    ASSERT_NO_FATAL_FAILURE(CreateAndOpen(path, Options(), &table));
  }
  // As created, the files are on the disk.
  for (const char* name : {"p.dbf", "p.cdx"}) {
    ASSERT_TRUE(platform::CopyFile(dir.File(name), synced + "/" + name).ok());
  }
  constexpr int kBatches = 4, kPerBatch = 30;
  auto name_of = [](int batch, int i) {
    return "row " + std::to_string(batch) + "." + std::to_string(i * 7919 % kPerBatch);
  };
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    FaultEnv env;
    env.set_boot_id("before");
    env.KeepSyncedCopies(synced);
    Options options = Through(&env);
    std::unique_ptr<Table> table;
    if (!Table::Open(path, options, &table).ok()) ::_exit(1);
    auto c = table->NewCursor();
    for (int b = 0; b <= kBatches; ++b) {
      if (!table->BeginBatch().ok()) ::_exit(1);
      for (int i = 0; i < kPerBatch; ++i) {
        c->AppendStart();
        if (!c->AssignText(0, "N").ok() || !c->AssignText(1, name_of(b, i)).ok() ||
            !c->Append().ok()) {
          ::_exit(1);
        }
      }
      if (!table->EndBatch().ok()) ::_exit(1);
      // The last batch is written, never flushed.
      if (b == kBatches) break;
      if (!table->Flush().ok()) ::_exit(1);
      Tell(fds[1], 'a');
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  int flushed = 0;
  char told;
  while (::read(fds[0], &told, 1) == 1) flushed += told == 'a';
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(flushed, kBatches);

  struct Case {
    const char* name;
    bool dbf_synced, cdx_synced;  // what reached the disk: the last sync's, or all
    const char* boot;             // "before": the same start of the machine
    bool rebuilt;
  } cases[] = {
      {"no restart", false, false, "before", false},
      {"restart, all written", false, false, "after", true},
      {"restart, the table written, the index as synced", false, true, "after", true},
      {"restart, the table as synced, the index written", true, false, "after", true},
      {"restart, both as synced", true, true, "after", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder after;
    for (auto [name, from_sync] : {std::pair{"p.dbf", c.dbf_synced}, {"p.cdx", c.cdx_synced}}) {
      ASSERT_TRUE(
          platform::CopyFile(from_sync ? synced + "/" + name : dir.File(name), after.File(name))
              .ok());
    }
    FaultEnv env;
    env.set_boot_id(c.boot);
    Options options = Through(&env);
    std::unique_ptr<Table> table;
    Status s = Table::Open(after.File("p.dbf"), options, &table);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(table->index_rebuilt(), c.rebuilt) << table->index_problem();
    std::vector<std::string> problems;
    EXPECT_TRUE(table->Check(&problems).ok());
    EXPECT_TRUE(problems.empty()) << problems.front();
    auto cursor = table->NewCursor();
    ASSERT_TRUE(cursor->SelectTag("NAME_TAG").ok());
    for (int b = 0; b < kBatches; ++b) {
      for (int i = 0; i < kPerBatch; ++i) {
        EXPECT_EQ(cursor->Seek(name_of(b, i)), SeekResult::kFound) << name_of(b, i);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FileFaultTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vabix::xbase
