// Two copies of the program on one document, each a process of its own on
// the real files: one harvests (pages of links stored as add-or-touch under
// one lock each), the other reads, touches and sets statuses as the window
// does, both at once.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "support/fixed_clock.h"
#include "support/results_test_util.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"
#include "xbase/table.h"

namespace vabix {
namespace {

using test::FixedClock;
using test::MakeResult;
using test::ScriptedUi;

constexpr const char* kDocument = "/docs/Shared.NUT";
constexpr int kLinksPerPage = 20;
// The harvest goes on until it has stored this many pages and the window's
// copy has ended this many walks since its first page: the two copies'
// progress decides when they stop, never the clock, so a slow machine only
// makes the test take longer.
constexpr int kMinPages = 50;
constexpr int kWalksWhileHarvesting = 3;
// Bounds that only catch a hang; nothing else waits on the clock.
constexpr auto kHarvestHangs = std::chrono::seconds(60);
constexpr auto kWindowHangs = std::chrono::seconds(90);

// What the window's copy tells the harvesting one while both run, in
// memory both share.
struct Progress {
  std::atomic<int> walks{0};  // walks ended
  std::atomic<int> steps{0};  // walks, stores, touches and status changes ended
};
static_assert(std::atomic<int>::is_always_lock_free);

std::string WriterUrl(int page, int link) {
  return "http://w.example/" + std::to_string(page) + "/" + std::to_string(link);
}
std::string ReaderUrl(int n) { return "http://r.example/" + std::to_string(n); }

CResult Link(const FixedClock& clock, const std::string& url) {
  // Two subjects, so that walks and seeks cross between ranges.
  const std::string subject = url.find("w.example") != std::string::npos ? "Harvest" : "Window";
  return MakeResult(clock, subject, "Search", "Title " + url, url);
}

// Every row's URL as one walk in ALL_TAG order meets them; `twice` gets
// any URL the walk met more than once.
std::multiset<std::string> Walk(CResultTable& table, std::set<std::string>* twice) {
  std::multiset<std::string> urls;
  ResultCursor cursor = table.NewCursor();
  cursor.SelectTag(ResultTag::kAll);
  for (bool on = cursor.Top(); on; on = cursor.Skip()) {
    const std::string url = cursor.FieldText(ResultField::kUrl);
    if (urls.count(url) != 0) twice->insert(url);
    urls.insert(url);
  }
  EXPECT_TRUE(cursor.status().ok()) << cursor.status().ToString();
  return urls;
}

// The harvesting copy: pages of new links, each page also touching the
// links of the page before (found again), until it has stored kMinPages
// and the window's copy has ended kWalksWhileHarvesting walks after the
// first page. As a real harvest fetches between its pages, it lets the
// window's copy in between them: the next page waits until that copy has
// ended a step since the last one. (Back to back, a batch takes the lock
// again at once, and a copy waiting for it may not get it at all.) Tells
// the number of pages stored to `tell_fd`; exits with 0, or the step that
// failed.
[[noreturn]] void Harvest(const std::string& folder, int tell_fd, const Progress& progress) {
  ScriptedUi ui;
  CResultTable table;
  bool failed = false;
  table.set_write_failure_reporter([&](const Status&) { failed = true; });
  table.OpenResultTable(ui, folder, kDocument);
  if (!table.is_open()) {
    std::fprintf(stderr, "the harvesting copy: %s\n", ui.BoxLines().front().c_str());
    ::_exit(201);
  }
  FixedClock clock(1000);
  const auto hang = std::chrono::steady_clock::now() + kHarvestHangs;
  int page = 0;
  int walks_before = 0;   // the window's walks before the first page was stored
  int steps_before = -1;  // the window's steps when the last page was stored
  while (page < kMinPages || progress.walks.load() - walks_before < kWalksWhileHarvesting) {
    while (progress.steps.load() == steps_before) {
      if (std::chrono::steady_clock::now() > hang) {
        std::fprintf(stderr, "the harvesting copy: %d pages, %d walks of the other copy\n", page,
                     progress.walks.load() - walks_before);
        ::_exit(208);
      }
      std::this_thread::yield();
    }
    ResultBatch batch(table);
    if (!batch.status().ok()) ::_exit(202);
    clock.Set(1000 + page);
    for (int link = 0; link < kLinksPerPage; ++link) {
      if (!AddOrTouchResult(table, Link(clock, WriterUrl(page, link)), clock).ok()) ::_exit(203);
      if (page > 0 &&
          !AddOrTouchResult(table, Link(clock, WriterUrl(page - 1, link)), clock).ok()) {
        ::_exit(204);
      }
    }
    if (!batch.End().ok()) ::_exit(205);
    steps_before = progress.steps.load();
    if (page == 0) walks_before = progress.walks.load();
    ++page;
  }
  table.CloseResultTable();
  if (::write(tell_fd, &page, sizeof page) != sizeof page) ::_exit(207);
  ::_exit(failed ? 206 : 0);
}

TEST(ResultSharingTest, AHarvestAndAWindowShareTheTableAtOnce) {
  const char* bin_dir = std::getenv("VABIX_BIN_DIR");
  ASSERT_NE(bin_dir, nullptr);
  test::TempFolder folder;
  {
    ScriptedUi ui;
    CResultTable table;
    table.OpenResultTable(ui, folder.path(), kDocument);
    ASSERT_TRUE(table.is_open());
  }
  void* shared =
      ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  Progress* progress = new (shared) Progress;
  int tell[2];
  ASSERT_EQ(::pipe(tell), 0);
  const pid_t pid = ::fork();
  if (pid == 0) Harvest(folder.path(), tell[1], *progress);
  ::close(tell[1]);
  // A failed check below ends this copy's part; the other must not go on.
  struct Reap {
    pid_t pid;
    bool reaped = false;
    ~Reap() {
      if (reaped) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{pid};

  // The window's copy, opened after the fork so that no open file is shared.
  ScriptedUi ui;
  CResultTable table;
  std::vector<std::string> reported;
  table.set_write_failure_reporter([&](const Status& s) { reported.push_back(s.ToString()); });
  table.OpenResultTable(ui, folder.path(), kDocument);
  ASSERT_TRUE(table.is_open());
  FixedClock clock(5000);
  std::mt19937 random(7);
  std::map<int64_t, char> statuses;  // what this copy set, by record
  std::set<std::string> twice;
  int own = 0, walks = 0, status = 0;
  const auto hang = std::chrono::steady_clock::now() + kWindowHangs;
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), hang) << "the harvesting copy did not end";
    Walk(table, &twice);
    progress->walks.store(++walks);
    ++progress->steps;
    ASSERT_TRUE(AddOrTouchResult(table, Link(clock, ReaderUrl(own++)), clock).ok());
    ++progress->steps;
    const int64_t rows = table.RecordCount();
    for (int i = 0; i < 5 && rows > 0; ++i) {
      const int64_t rec = static_cast<int64_t>(random() % static_cast<uint32_t>(rows)) + 1;
      ASSERT_TRUE(TouchResult(table, rec, clock).ok());
      ++progress->steps;
      const char letter = "ORM"[random() % 3];
      ASSERT_EQ(SetResultField(table, rec, static_cast<int>(ResultField::kStat), letter, nullptr),
                1);
      ++progress->steps;
      statuses[rec] = letter;
    }
  }
  ASSERT_EQ(done, pid);
  reap.reaped = true;
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the harvesting copy failed";
  int pages = 0;
  ASSERT_EQ(::read(tell[0], &pages, sizeof pages), static_cast<ssize_t>(sizeof pages));
  ::close(tell[0]);
  ASSERT_GE(pages, kMinPages);
  EXPECT_GE(walks, kWalksWhileHarvesting);
  RecordProperty("pages", pages);
  RecordProperty("walks", walks);
  EXPECT_TRUE(twice.empty()) << "a walk met " << *twice.begin() << " twice";

  // The last walk, after the harvest ended, without opening the table again.
  const std::multiset<std::string> seen = Walk(table, &twice);
  EXPECT_TRUE(twice.empty());
  for (int page = 0; page < pages; ++page) {
    for (int link = 0; link < kLinksPerPage; ++link) {
      ASSERT_EQ(seen.count(WriterUrl(page, link)), 1u) << WriterUrl(page, link);
    }
  }
  for (int n = 0; n < own; ++n) ASSERT_EQ(seen.count(ReaderUrl(n)), 1u) << ReaderUrl(n);
  EXPECT_EQ(seen.size(), static_cast<size_t>(pages * kLinksPerPage + own));
  EXPECT_EQ(table.RecordCount(), pages * kLinksPerPage + own);
  // No status this copy set was written over by the other's touches.
  for (const auto& [rec, letter] : statuses) {
    ResultCursor cursor = table.NewCursor();
    ASSERT_TRUE(cursor.Go(rec));
    EXPECT_EQ(cursor.FieldLetter(ResultField::kStat), letter) << "record " << rec;
  }
  EXPECT_TRUE(reported.empty()) << reported.front();
  std::vector<std::string> problems;
  EXPECT_TRUE(table.table()->Check(&problems).ok()) << problems.front();
  const std::string dbf = table.path() + ".DBF";
  table.CloseResultTable();
  const std::string command = std::string(bin_dir) + "/vabix-dbf check '" + dbf + "' > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// A copy that cannot get the table (another holds it beyond the wait) says
// so, naming the file, and stores nothing: neither a silent drop nor a row
// stored twice. Once the table is free again, storing goes on.
TEST(ResultSharingTest, ATableHeldBeyondTheWaitIsAClearErrorNotADrop) {
  test::TempFolder folder;
  ScriptedUi ui;
  CResultTable holder;
  holder.OpenResultTable(ui, folder.path(), kDocument);
  ASSERT_TRUE(holder.is_open());
  FixedClock clock(1000);
  ASSERT_TRUE(AddOrTouchResult(holder, Link(clock, WriterUrl(0, 0)), clock).ok());

  CResultTable table;
  std::vector<std::string> reported;
  table.set_write_failure_reporter([&](const Status& s) { reported.push_back(s.message()); });
  ResultTableSharing quick;
  quick.lock_wait_ms = 50;
  table.set_sharing(quick);
  table.OpenResultTable(ui, folder.path(), kDocument);
  ASSERT_TRUE(table.is_open());
  {
    ResultBatch held(holder);
    ASSERT_TRUE(held.status().ok());
    struct Case {
      const char* name;
      std::function<Status()> store;
    } cases[] = {
        {"a new link", [&] { return AddOrTouchResult(table, Link(clock, ReaderUrl(1)), clock); }},
        {"a link found again",
         [&] { return AddOrTouchResult(table, Link(clock, WriterUrl(0, 0)), clock); }},
        {"a touch", [&] { return TouchResult(table, 1, clock); }},
        {"a batch", [&] { return ResultBatch(table).status(); }},
    };
    for (const Case& c : cases) {
      const Status s = c.store();
      EXPECT_EQ(s.code(), Status::Code::kBusy) << c.name << ": " << s.ToString();
    }
    EXPECT_EQ(SetResultField(table, 1, static_cast<int>(ResultField::kStat), 'O', nullptr), -1);
  }
  // Told once, naming the table, until something is stored again.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find(table.path() + ".DBF"), std::string::npos) << reported[0];
  EXPECT_NE(reported[0].find("another copy"), std::string::npos) << reported[0];
  EXPECT_TRUE(table.write_failure().ok());
  ASSERT_TRUE(AddOrTouchResult(table, Link(clock, ReaderUrl(2)), clock).ok());
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_EQ(FindResult(holder, Link(clock, ReaderUrl(2))), 2);
  EXPECT_EQ(FindResult(holder, Link(clock, ReaderUrl(1))), 0);
  EXPECT_EQ(reported.size(), 1u);
}

// Another copy packs the table under a window's Results pane: the record
// numbers the pane holds name other rows now, so setting or editing by
// them changes nothing until the pane is filled again.
TEST(ResultSharingTest, RowsTakenBeforeAnotherCopysPackAreNotWrittenByNumber) {
  test::TempFolder folder;
  ScriptedUi ui;
  FixedClock clock(1000);
  CResultTable window, other;
  window.OpenResultTable(ui, folder.path(), kDocument);
  other.OpenResultTable(ui, folder.path(), kDocument);
  ASSERT_TRUE(window.is_open() && other.is_open());
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(AddOrTouchResult(window, Link(clock, ReaderUrl(n)), clock).ok());
  }
  window.NoteTableRead();  // the pane is filled: rows 1, 2 and 3
  {
    ResultCursor cursor = other.NewCursor();
    ASSERT_TRUE(cursor.Go(1));
    ASSERT_TRUE(cursor.MarkDeleted().ok());
  }
  ASSERT_EQ(other.Pack(), 0);
  // Row 3 of the pane is gone; row 2 of the table is now the pane's row 3.
  const int column = static_cast<int>(ResultField::kStat);
  EXPECT_EQ(SetResultField(window, 2, column, 'R', nullptr), 0);
  EXPECT_TRUE(TouchResult(window, 2, clock).ok());
  CResult loaded(clock);
  LoadResult(window, loaded, 2);
  EXPECT_EQ(loaded.url(), "");
  EXPECT_TRUE(window.ChangedElsewhere());
  EXPECT_EQ(FindResult(other, Link(clock, ReaderUrl(3))), 2);
  {
    ResultCursor cursor = other.NewCursor();
    ASSERT_TRUE(cursor.Go(2));
    EXPECT_EQ(cursor.FieldLetter(ResultField::kStat), 'N');
    EXPECT_EQ(cursor.FieldNumber(ResultField::kTagged), 1000);
  }
  window.NoteTableRead();  // filled again
  EXPECT_EQ(SetResultField(window, 2, column, 'R', nullptr), 1);
  EXPECT_EQ(FindResult(other, Link(clock, ReaderUrl(3))), 2);
  ResultCursor cursor = other.NewCursor();
  ASSERT_TRUE(cursor.Go(2));
  EXPECT_EQ(cursor.FieldLetter(ResultField::kStat), 'R');
}

}  // namespace
}  // namespace vabix
