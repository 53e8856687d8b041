// Two copies of a table on the same files, as two programs have them: each
// Table here opens the files itself, and the lock is per open file, so two
// Tables in one process exclude each other as two processes do.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/fault_env.h"
#include "support/temp_folder.h"
#include "xbase/table.h"

namespace vabix::xbase {
namespace {

using test::TempFolder;

std::vector<FieldDesc> Fields() { return {{"NAME", 'C', 20, 0}, {"STAT", 'C', 1, 0}}; }
std::vector<TagDesc> Tags() {
  return {{"NAME_TAG", "NAME", "", false, false}, {"STAT_TAG", "STAT+NAME", "", false, false}};
}

Options Quick() {
  Options options;
  // A lock another copy holds is given up on soon; the tests never wait
  // for one that is released.
  options.lock_wait_ms = 200;
  // Small enough that walks read pages from the file, not only the cache.
  options.node_cache_bytes = 64 << 10;
  return options;
}

std::unique_ptr<Table> OpenCopy(const std::string& path, Options options = Quick()) {
  std::unique_ptr<Table> table;
  Status s = Table::Open(path, options, &table);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return table;
}

Status Append(Table* table, const std::string& name, char stat = 'N') {
  auto c = table->NewCursor();
  c->AppendStart();
  Status s = c->AssignText(0, name);
  if (s.ok()) s = c->AssignText(1, std::string(1, stat));
  if (s.ok()) s = c->Append();
  return s;
}

// Every name in NAME_TAG order with its status, walked by `table`.
std::map<std::string, char> Walk(Table* table, size_t* rows) {
  std::map<std::string, char> seen;
  auto c = table->NewCursor();
  EXPECT_TRUE(c->SelectTag("NAME_TAG").ok());
  *rows = 0;
  for (MoveResult m = c->Top(); m == MoveResult::kOk; m = c->Skip(1)) {
    ++*rows;
    seen[c->FieldText(0)] = c->FieldText(1)[0];
  }
  EXPECT_TRUE(c->status().ok()) << c->status().ToString();
  return seen;
}

void ExpectChecked(Table* table) {
  std::vector<std::string> problems;
  Status s = table->Check(&problems);
  EXPECT_TRUE(s.ok()) << s.ToString() << (problems.empty() ? "" : "\n" + problems.front());
}

class TableSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("t.dbf");
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Create(path_, Fields(), Tags(), Quick(), &table).ok());
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(Append(table.get(), "base" + std::to_string(i)).ok());
  }
  TempFolder dir_;
  std::string path_;
};

// Changes of both copies, interleaved: each appends after the other's last
// record, seeks and updates the other's rows on fresh index nodes, and walks
// what the other wrote without opening the table again.
TEST_F(TableSharingTest, TwoCopiesChangeOneTableInTurn) {
  auto a = OpenCopy(path_);
  auto b = OpenCopy(path_);
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(Append(a.get(), "a" + std::to_string(i)).ok());
    ASSERT_TRUE(Append(b.get(), "b" + std::to_string(i)).ok());
    // Each sets the status of the row the other just wrote.
    for (auto [copy, other] : {std::pair{a.get(), "b"}, std::pair{b.get(), "a"}}) {
      auto c = copy->NewCursor();
      ASSERT_TRUE(c->SelectTag("NAME_TAG").ok());
      const std::string name = other + std::to_string(i);
      ASSERT_EQ(c->Seek(name), SeekResult::kFound) << name;
      ASSERT_TRUE(c->AssignText(1, "O").ok());
    }
  }
  EXPECT_EQ(a->RecordCount(), 700u);
  EXPECT_EQ(b->RecordCount(), 700u);
  for (Table* copy : {a.get(), b.get()}) {
    size_t rows = 0;
    const auto seen = Walk(copy, &rows);
    EXPECT_EQ(rows, 700u);
    EXPECT_EQ(seen.size(), 700u);
    for (int i = 0; i < 200; ++i) {
      EXPECT_EQ(seen.at("a" + std::to_string(i)), 'O');
      EXPECT_EQ(seen.at("b" + std::to_string(i)), 'O');
    }
  }
  EXPECT_GT(a->outside_changes(), 0u);
  a.reset();
  ExpectChecked(b.get());
}

// While copies change the table, its flag stays clear on the disk (their
// index pages may not be synced yet), yet every copy that opens meanwhile
// trusts the index; a copy that closes while no other is changing the
// table syncs the files and sets the flag. Where the system names no start
// of the machine, each batch's end sets the flag again instead.
TEST_F(TableSharingTest, TheFlagIsClearWhileCopiesChangeTheTableAndSetWhenOneCloses) {
  auto flagged = [&] {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(path_, &bytes).ok());
    return bytes.size() > 28 && (bytes[28] & 1) != 0;
  };
  for (bool named_start : {true, false}) {
    SCOPED_TRACE(named_start ? "the machine's start named" : "no start named");
    test::FaultEnv env;
    if (!named_start) env.set_boot_id("");
    Options options = Quick();
    options.env = &env;
    const uint32_t rows = named_start ? 303 : 306;
    EXPECT_TRUE(flagged());
    auto a = OpenCopy(path_, options);
    ASSERT_TRUE(Append(a.get(), "a").ok());
    EXPECT_EQ(flagged(), !named_start);
    auto b = OpenCopy(path_, options);
    EXPECT_FALSE(b->index_rebuilt()) << b->index_problem();
    ASSERT_TRUE(Append(b.get(), "b").ok());
    a.reset();
    EXPECT_TRUE(flagged());
    ASSERT_TRUE(Append(b.get(), "c").ok());
    EXPECT_EQ(flagged(), !named_start);
    b.reset();
    EXPECT_TRUE(flagged());
    auto c = OpenCopy(path_, options);
    EXPECT_FALSE(c->index_rebuilt()) << c->index_problem();
    EXPECT_EQ(c->RecordCount(), rows);
    ExpectChecked(c.get());
  }
}

// The index's change counter (big-endian at 8 of the .CDX) as the file has it.
uint32_t CounterOnFile(const std::string& dbf_path) {
  std::string cdx;
  EXPECT_TRUE(platform::ReadWholeFile(dbf_path.substr(0, dbf_path.size() - 3) + "cdx", &cdx).ok());
  if (cdx.size() < 12) return 0;
  uint32_t v = 0;
  for (int i = 8; i < 12; ++i) v = v << 8 | static_cast<uint8_t>(cdx[i]);
  return v;
}

Status AppendBatch(Table* table, const std::string& prefix, int rows) {
  Status s = table->BeginBatch();
  for (int i = 0; s.ok() && i < rows; ++i) s = Append(table, prefix + std::to_string(i));
  Status ended = table->EndBatch();
  return s.ok() ? ended : s;
}

// What every copy must find of `names`: each through both tags, and the
// whole table in a walk and in the check.
void ExpectFound(Table* table, const std::vector<std::string>& names, size_t rows) {
  auto c = table->NewCursor();
  for (const std::string& name : names) {
    ASSERT_TRUE(c->SelectTag("NAME_TAG").ok());
    EXPECT_EQ(c->Seek(name), SeekResult::kFound) << name << " " << c->status().ToString();
    ASSERT_TRUE(c->SelectTag("STAT_TAG").ok());
    EXPECT_EQ(c->Seek("N" + name), SeekResult::kFound) << name << " " << c->status().ToString();
  }
  size_t walked = 0;
  Walk(table, &walked);
  EXPECT_EQ(walked, rows);
  ExpectChecked(table);
}

Options Lagging() {
  Options options = Quick();
  // Room for a few batches' keys in the tags' buffers.
  options.node_cache_bytes = 1 << 20;
  return options;
}

// A copy storing batch after batch leaves their records out of the trees on
// the file (the counter stays odd, with the lag words its own): every other
// copy, reading or opening meanwhile, indexes them itself and finds them; a
// change by another copy puts them into the trees, and so does a flush.
TEST_F(TableSharingTest, RecordsLeftOutOfTheTreesAreFoundByEveryCopy) {
  auto a = OpenCopy(path_, Lagging());
  auto b = OpenCopy(path_, Lagging());
  std::vector<std::string> names;
  for (int batch = 0; batch < 6; ++batch) {
    const std::string prefix = "a" + std::to_string(batch) + "-";
    ASSERT_TRUE(AppendBatch(a.get(), prefix, 20).ok());
    for (int i = 0; i < 20; ++i) names.push_back(prefix + std::to_string(i));
    EXPECT_EQ(CounterOnFile(path_) % 2, 1u) << batch;
    // A reader that looked before and looks again between the batches.
    ExpectFound(b.get(), names, 300 + names.size());
  }
  Options reading = Lagging();
  reading.read_only = true;
  auto r = OpenCopy(path_, reading);
  EXPECT_FALSE(r->index_rebuilt()) << r->index_problem();
  ExpectFound(r.get(), names, 420);
  // B's change of one of A's rows: its batch puts every record into the
  // trees, and A, whose buffers went stale, goes on from the file.
  {
    auto c = b->NewCursor();
    ASSERT_TRUE(c->SelectTag("NAME_TAG").ok());
    ASSERT_EQ(c->Seek("a2-5"), SeekResult::kFound);
    ASSERT_TRUE(c->AssignText(1, "O").ok());
  }
  EXPECT_EQ(CounterOnFile(path_) % 2, 0u);
  // A's first batch after B's change leaves nothing out (B is likely to
  // look again soon); the next ones do again.
  for (const std::string prefix : {"late", "later"}) {
    ASSERT_TRUE(AppendBatch(a.get(), prefix, 20).ok());
    for (int i = 0; i < 20; ++i) names.push_back(prefix + std::to_string(i));
    EXPECT_EQ(CounterOnFile(path_) % 2, prefix == "late" ? 0u : 1u) << prefix;
  }
  ASSERT_TRUE(a->Flush().ok());
  EXPECT_EQ(CounterOnFile(path_) % 2, 0u);
  names.erase(std::find(names.begin(), names.end(), "a2-5"));
  ExpectFound(b.get(), names, 460);
  r.reset();
  a.reset();
  b.reset();
  auto c = OpenCopy(path_, Lagging());
  EXPECT_FALSE(c->index_rebuilt()) << c->index_problem();
  ExpectFound(c.get(), names, 460);
}

// A copy killed between its batches leaves records out of the trees: the
// next open on this start of the machine trusts the index and indexes them
// from the table; after a restart it rebuilds the index; lag words that
// cannot hold (more records than the table has) are damage, rebuilt too.
TEST_F(TableSharingTest, RecordsLeftOutByAKilledCopyAreIndexedAtTheNextOpen) {
  std::vector<std::string> names;
  for (int batch = 0; batch < 5; ++batch) {
    for (int i = 0; i < 20; ++i)
      names.push_back("k" + std::to_string(batch) + "-" + std::to_string(i));
  }
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::unique_ptr<Table> table;
    if (!Table::Open(path_, Lagging(), &table).ok()) ::_exit(3);
    for (int batch = 0; batch < 5; ++batch) {
      if (!AppendBatch(table.get(), "k" + std::to_string(batch) + "-", 20).ok()) ::_exit(4);
    }
    ::_exit(0);  // no flush, no close
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(CounterOnFile(path_) % 2, 1u);
  // The files as the killed copy left them (an open that closes again
  // puts its records into the trees and sets the flag).
  std::string dbf_copy, cdx_copy;
  const std::string cdx_path = dir_.File("t.cdx");
  ASSERT_TRUE(platform::ReadWholeFile(path_, &dbf_copy).ok());
  ASSERT_TRUE(platform::ReadWholeFile(cdx_path, &cdx_copy).ok());
  {
    auto a = OpenCopy(path_, Lagging());
    EXPECT_FALSE(a->index_rebuilt()) << a->index_problem();
    ExpectFound(a.get(), names, 400);
  }
  struct Case {
    const char* name;
    bool restart;
    bool damage;
  };
  for (const Case& k : {Case{"restart", true, false}, Case{"damaged lag words", false, true}}) {
    SCOPED_TRACE(k.name);
    std::string cdx = cdx_copy;
    // NAME_TAG's word (the first tag's, at 0x030 + 4) naming a record past
    // the table's last.
    if (k.damage) cdx[0x34] = static_cast<char>(0x7F);
    ASSERT_TRUE(platform::WriteFileAtomic(path_, dbf_copy).ok());
    ASSERT_TRUE(platform::WriteFileAtomic(cdx_path, cdx).ok());
    test::FaultEnv env;
    if (k.restart) env.set_boot_id("another start of the machine");
    Options options = Lagging();
    options.env = &env;
    auto a = OpenCopy(path_, options);
    EXPECT_TRUE(a->index_rebuilt());
    EXPECT_EQ(a->index_damaged(), k.damage) << a->index_problem();
    ExpectFound(a.get(), names, 400);
  }
}

// A copy of the program from before the lag words takes an odd counter for
// a killed writer's: it rebuilds the index and renames the new file over
// the old one without moving the old one's counter. The copy that left
// records out looks for that rename before its next batch, so nothing it
// writes goes to the file no longer under the name.
TEST_F(TableSharingTest, AnIndexRebuiltByAnOlderCopyIsFollowedWhileRecordsAreLeftOut) {
  auto a = OpenCopy(path_, Lagging());
  ASSERT_TRUE(AppendBatch(a.get(), "first", 20).ok());
  ASSERT_EQ(CounterOnFile(path_) % 2, 1u);
  // The older copy's rebuild, done on a copy of the table elsewhere.
  TempFolder other;
  ASSERT_TRUE(platform::CopyFile(path_, other.File("t.dbf")).ok());
  ASSERT_TRUE(platform::CopyFile(dir_.File("t.cdx"), other.File("t.cdx")).ok());
  {
    test::FaultEnv env;
    env.set_boot_id("the older copy's start");
    Options options = Lagging();
    options.env = &env;
    auto old = OpenCopy(other.File("t.dbf"), options);
    ASSERT_TRUE(old->index_rebuilt());
  }
  ASSERT_TRUE(platform::RenameFile(other.File("t.cdx"), dir_.File("t.cdx")).ok());
  ASSERT_TRUE(AppendBatch(a.get(), "second", 20).ok());
  std::vector<std::string> names;
  for (const char* prefix : {"first", "second"}) {
    for (int i = 0; i < 20; ++i) names.push_back(prefix + std::to_string(i));
  }
  ExpectFound(a.get(), names, 340);
  EXPECT_GT(a->outside_changes(), 0u);
  a.reset();
  // A wrote its second batch into the file under the name, and closing
  // marked it current: nothing to rebuild.
  auto c = OpenCopy(path_, Lagging());
  EXPECT_FALSE(c->index_rebuilt()) << c->index_problem();
  ExpectFound(c.get(), names, 340);
}

// A batch holds the lock: another copy's change waits for it and then gives
// up with Busy, changing nothing; reads need no lock while nothing changes.
TEST_F(TableSharingTest, ABatchKeepsOtherWritersOutForItsLength) {
  auto a = OpenCopy(path_);
  auto b = OpenCopy(path_);
  ASSERT_TRUE(a->BeginBatch().ok());
  {
    auto c = b->NewCursor();
    ASSERT_TRUE(c->SelectTag("NAME_TAG").ok());
    EXPECT_EQ(c->Seek("base7"), SeekResult::kFound) << c->status().ToString();
  }
  Status refused = Append(b.get(), "b-refused");
  EXPECT_EQ(refused.code(), Status::Code::kBusy) << refused.ToString();
  EXPECT_NE(refused.message().find("locked by another copy"), std::string::npos);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(Append(a.get(), "a" + std::to_string(i)).ok());
  ASSERT_TRUE(a->EndBatch().ok());
  ASSERT_TRUE(Append(b.get(), "b-after").ok());
  size_t rows = 0;
  const auto seen = Walk(b.get(), &rows);
  EXPECT_EQ(rows, 351u);
  EXPECT_EQ(seen.count("b-refused"), 0u);
  EXPECT_EQ(seen.count("a49"), 1u);
  ExpectChecked(a.get());
}

// A copy storing batches back to back (a status reset, 50 rows a batch)
// takes the lock again microseconds after it let it go. Another copy's
// single changes and a reader's open still get in, well within their
// wait, and the batches go on.
TEST_F(TableSharingTest, OthersGetInBetweenACopysBackToBackBatches) {
  Options waiting = Quick();
  waiting.lock_wait_ms = 500;
  auto b = OpenCopy(path_, waiting);
  ASSERT_TRUE(b);
  int go_on[2], started[2];
  ASSERT_EQ(::pipe(go_on), 0);
  ASSERT_EQ(::pipe(started), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(go_on[1]);
    ::close(started[0]);
    Options options = Quick();
    options.lock_wait_ms = 4000;
    std::unique_ptr<Table> table;
    if (!Table::Open(path_, options, &table).ok()) ::_exit(3);
    auto c = table->NewCursor();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int batch = 0;; ++batch) {
      if (!table->BeginBatch().ok()) ::_exit(4);
      for (uint32_t rec = 1 + (batch % 6) * 50, n = 0; n < 50; ++rec, ++n) {
        if (c->Go(rec) != MoveResult::kOk) ::_exit(5);
        if (!c->AssignText(1, batch / 6 % 2 ? "N" : "R").ok()) ::_exit(5);
      }
      if (!table->EndBatch().ok()) ::_exit(6);
      // Once the batches run at their pace.
      if (batch == 20 && ::write(started[1], "s", 1) != 1) ::_exit(7);
      // Until the parent closes its end (or a bound, should it hang).
      pollfd p = {go_on[0], POLLIN, 0};
      if (::poll(&p, 1, 0) != 0) ::_exit(0);
      if (std::chrono::steady_clock::now() > give_up) ::_exit(8);
    }
  }
  ::close(go_on[0]);
  ::close(started[1]);
  char byte = 0;
  ASSERT_EQ(::read(started[0], &byte, 1), 1);
  // By chance alone (the lock free at one of their polls) these would
  // seldom all get in.
  for (int i = 0; i < 10; ++i) {
    Status s = Append(b.get(), "between" + std::to_string(i));
    EXPECT_TRUE(s.ok()) << i << ": " << s.ToString();
  }
  Options reading = waiting;
  reading.read_only = true;
  std::unique_ptr<Table> reader;
  Status opened = Table::Open(path_, reading, &reader);
  EXPECT_TRUE(opened.ok()) << opened.ToString();
  ::close(go_on[1]);
  ::close(started[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  size_t rows = 0;
  const auto seen = Walk(b.get(), &rows);
  EXPECT_EQ(rows, 310u);
  EXPECT_EQ(seen.count("between9"), 1u);
  ExpectChecked(b.get());
}

// Pack and reindex by one copy replace the files under the other, which
// reopens them by itself at its next read or change.
TEST_F(TableSharingTest, PackAndReindexByOneCopyAreFollowedByTheOther) {
  auto a = OpenCopy(path_);
  auto b = OpenCopy(path_);
  {
    auto c = a->NewCursor();
    for (uint32_t rec = 1; rec <= 300; rec += 3) {
      ASSERT_EQ(c->Go(rec), MoveResult::kOk);
      ASSERT_TRUE(c->SetDeleted(true).ok());
    }
  }
  auto stale = b->NewCursor();
  ASSERT_EQ(stale->Go(300), MoveResult::kOk);
  Status detail;
  ASSERT_EQ(a->Pack(&detail), kPackOk) << detail.ToString();
  EXPECT_EQ(b->RecordCount(), 200u);
  size_t rows = 0;
  auto seen = Walk(b.get(), &rows);
  EXPECT_EQ(rows, 200u);
  EXPECT_EQ(seen.count("base0"), 0u);
  EXPECT_EQ(seen.count("base1"), 1u);
  EXPECT_EQ(b->replacements(), 1u);
  // Record 300 is no more: a write through a position from before the pack
  // is refused rather than landing on another record.
  EXPECT_FALSE(stale->AssignText(1, "X").ok());
  ASSERT_TRUE(Append(b.get(), "b-after-pack").ok());

  ASSERT_TRUE(b->Reindex().ok());
  ASSERT_TRUE(Append(a.get(), "a-after-reindex").ok());
  for (Table* copy : {a.get(), b.get()}) {
    seen = Walk(copy, &rows);
    EXPECT_EQ(rows, 202u);
    EXPECT_EQ(seen.count("b-after-pack"), 1u);
    EXPECT_EQ(seen.count("a-after-reindex"), 1u);
  }
  b.reset();
  ExpectChecked(a.get());
}

// The exclusive mode holds the lock from open to close, as today's tools
// need: another copy cannot open the table meanwhile.
TEST_F(TableSharingTest, TheExclusiveModeHoldsTheLockWhileOpen) {
  Options exclusive = Quick();
  exclusive.exclusive = true;
  auto a = OpenCopy(path_, exclusive);
  std::unique_ptr<Table> b;
  Status s = Table::Open(path_, Quick(), &b);
  EXPECT_EQ(s.code(), Status::Code::kBusy) << s.ToString();
  ASSERT_TRUE(Append(a.get(), "held").ok());
  a.reset();
  b = OpenCopy(path_);
  size_t rows = 0;
  EXPECT_EQ(Walk(b.get(), &rows).count("held"), 1u);
}

// Batches large enough that their ends merge the seven tags side by side
// (each on a thread of its own), and then a copy that holds the table to
// itself, whose flush does the same: the table checks clean and every row
// is found again through every tag that names it alone.
TEST(TableMergeTest, TagsMergedSideBySideFindEveryRow) {
  TempFolder dir;
  const std::string path = dir.File("m.dbf");
  const std::vector<FieldDesc> fields = {{"SUBJECT", 'C', 40, 0},
                                         {"TITLE", 'C', 100, 0},
                                         {"URL", 'C', 120, 0},
                                         {"STAT", 'C', 1, 0},
                                         {"TAGGED", 'N', 10, 0}};
  const std::vector<TagDesc> tags = {{"SUBJ", "SUBJECT+TITLE", "", false, false},
                                     {"TITL", "TITLE", "", false, false},
                                     {"URL", "URL", "", false, false},
                                     {"STAT", "STAT", "", false, false},
                                     {"TAGGED", "STR(TAGGED,10)", "", false, false},
                                     {"SUBURL", "SUBJECT+URL", "", false, false},
                                     {"STATSUB", "STAT+SUBJECT", "", false, false}};
  std::unique_ptr<Table> table;
  ASSERT_TRUE(Table::Create(path, fields, tags, Options(), &table).ok());
  std::mt19937 rng(3);
  auto word = [&](size_t letters) {
    std::string w;
    for (size_t i = 0; i < letters; ++i) w.push_back(static_cast<char>('a' + rng() % 26));
    return w;
  };
  struct Row {
    std::string subject, title, url;
  };
  std::vector<Row> rows;
  auto append = [&](Table* t, int count) {
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(rows.size() + 1);
      Row row{"subject " + word(1 + rng() % 2), word(8 + rng() % 30) + " " + n,
              "https://" + word(4) + ".example/" + word(rng() % 40) + "/" + n};
      auto c = t->NewCursor();
      c->AppendStart();
      ASSERT_TRUE(c->AssignText(0, row.subject).ok());
      ASSERT_TRUE(c->AssignText(1, row.title).ok());
      ASSERT_TRUE(c->AssignText(2, row.url).ok());
      ASSERT_TRUE(c->AssignText(3, std::string(1, "NRDM"[rng() % 4])).ok());
      ASSERT_TRUE(c->AssignLong(4, static_cast<long>(rows.size() + 1)).ok());
      ASSERT_TRUE(c->Append().ok()) << c->status().ToString();
      rows.push_back(row);
    }
  };
  for (int batch = 0; batch < 8; ++batch) {
    ASSERT_TRUE(table->BeginBatch().ok());
    append(table.get(), 1500);
    ASSERT_TRUE(table->EndBatch().ok());
  }
  table.reset();
  Options exclusive;
  exclusive.exclusive = true;
  ASSERT_TRUE(Table::Open(path, exclusive, &table).ok());
  append(table.get(), 3000);
  ASSERT_TRUE(table->Flush().ok());

  ExpectChecked(table.get());
  auto pad = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  struct Lookup {
    const char* tag;
    std::function<std::string(const Row&, size_t)> key;
  } lookups[] = {
      {"SUBJ", [&](const Row& r, size_t) { return pad(r.subject, 40) + pad(r.title, 100); }},
      {"TITL", [&](const Row& r, size_t) { return pad(r.title, 100); }},
      {"URL", [&](const Row& r, size_t) { return pad(r.url, 120); }},
      {"TAGGED",
       [](const Row&, size_t recno) {
         std::string n = std::to_string(recno);
         return std::string(10 - n.size(), ' ') + n;
       }},
      {"SUBURL", [&](const Row& r, size_t) { return pad(r.subject, 40) + pad(r.url, 120); }},
  };
  for (const Lookup& l : lookups) {
    auto c = table->NewCursor();
    ASSERT_TRUE(c->SelectTag(l.tag).ok());
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(c->Seek(l.key(rows[i], i + 1)), SeekResult::kFound) << l.tag << " row " << i + 1;
      ASSERT_EQ(c->RecNo(), static_cast<uint32_t>(i + 1)) << l.tag;
    }
  }
  for (const char* tag : {"STAT", "STATSUB"}) {
    auto c = table->NewCursor();
    ASSERT_TRUE(c->SelectTag(tag).ok());
    size_t walked = 0;
    for (MoveResult m = c->Top(); m == MoveResult::kOk; m = c->Skip(1)) ++walked;
    EXPECT_EQ(walked, rows.size()) << tag;
  }
}

// What a killed pack or rebuild leaves beside the table goes at the next
// open for writing; a reader leaves it.
TEST_F(TableSharingTest, AKilledPacksLeftoversGoAtTheNextOpenForWriting) {
  const std::string left[] = {path_ + ".pack", dir_.File("t.cdx.new")};
  for (const std::string& file : left) test::WriteFile(file, "left by a killed pack");
  Options reader = Quick();
  reader.read_only = true;
  OpenCopy(path_, reader);
  for (const std::string& file : left) EXPECT_EQ(::access(file.c_str(), F_OK), 0) << file;
  OpenCopy(path_);
  for (const std::string& file : left) EXPECT_NE(::access(file.c_str(), F_OK), 0) << file;
}

}  // namespace
}  // namespace vabix::xbase
