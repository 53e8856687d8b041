// The results table against SQLite doing the same work on the same data:
// appends, add-or-touch of stored and of new links, plain lookups of stored
// and of absent links, a walk of one subject in title and in date order, and
// a pack. SQLite has the seven equivalent indexes, the same cache memory as
// the table's node cache (kResultNodeCacheBytes), its write-ahead journal
// and an exclusive lock (the table locks its files too), and commits once
// per batch; the results table takes its lock and writes its changes once
// per batch of the same size (a ResultBatch, as a harvested page's links
// are stored), and is flushed after each one when SQLite's commits sync:
// the flush returns once the records are on the disk, and the index, which
// a restart before its sync makes the next open rebuild from them, is
// synced every 32,768 changes on a thread of its own and at close, as the
// program's flushes do. Lookups and walks run on both sides once
// before they are timed, then in turns, and each side's quickest round counts. Each pair's ratio is
// printed at the end beside SQLite's journal mode, synchronous setting and cache, with the lookup
// time at 1,000,000 rows against 10,000 and the memory the process took while working on the large
// table.
//
//   --sqlite_journal=MODE   SQLite's journal mode (default wal; delete,
//                           truncate, persist)
//   --table_exclusive       the results table holds its lock from open to
//                           close, as SQLite's exclusive locking does, and
//                           writes its index at its flushes (default: the
//                           lock and the index's changes once per batch, as
//                           the program shares the table)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/ui/ui.h"
#include "quiet_ui.h"
#include "support/fixed_clock.h"
#include "xbase/table.h"

namespace vabix {
namespace {

constexpr int kRows = 100000;
constexpr int kBatch = 1000;
constexpr int kSubjects = 20;
constexpr int kSearches = 5;

struct Row {
  std::string subject, search, title, url;
  int64_t time;
  char type, stat, viewed;
};

const test::FixedClock kClock{900000000};

uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Row i of a deterministic stream: twenty subjects, five searches each,
// titles and URLs of the lengths search engines give.
Row MakeRow(int i) {
  static const char* const kWords[] = {"web",    "search", "agent",  "news",  "review",
                                       "guide",  "home",   "page",   "list",  "space",
                                       "report", "online", "system", "tools", "daily"};
  const uint32_t h = Mix(static_cast<uint32_t>(i) * 2654435761U + 17);
  Row row;
  row.subject = "Subject " + std::to_string(h % kSubjects);
  row.search = "Search engine " + std::to_string((h >> 5) % kSearches);
  row.title = std::string(kWords[(h >> 8) % 15]) + " " + kWords[(h >> 12) % 15] + " " +
              kWords[(h >> 16) % 15] + " number " + std::to_string(i);
  row.url = "http://www.host" + std::to_string((h >> 10) % 5000) + ".example.com/" +
            kWords[(h >> 20) % 15] + "/" + std::to_string(i) + ".html";
  row.time = 800000000 + (h % 100000000);
  row.type = "ND"[(h >> 24) & 1];
  row.stat = "NOMR"[(h >> 25) & 3];
  row.viewed = "YN"[(h >> 27) & 1];
  return row;
}

CResult ToResult(const Row& row) {
  CResult result(kClock);
  result.set_own_subject(row.subject);
  result.set_own_search(row.search);
  result.set_title(row.title);
  result.set_url(row.url);
  result.set_first_found(row.time);
  result.set_modified(row.time);
  result.set_tagged(row.time);
  result.set_type(row.type);
  result.set_status(row.stat);
  result.set_viewed(row.viewed);
  return result;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vabix-bench-XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const char* what) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(what) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) {
      return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
  }
  return 0;
}

// Seconds per phase and engine, for the summary.
std::map<std::string, std::map<std::string, double>>& Timings() {
  static std::map<std::string, std::map<std::string, double>> timings;
  return timings;
}
std::map<std::string, std::string>& Notes() {
  static std::map<std::string, std::string> notes;
  return notes;
}

// The calling thread's processor time.
double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// SQLite's journal mode, as --sqlite_journal gives it.
std::string g_journal = "wal";
// Whether the results table holds its lock throughout (--table_exclusive).
bool g_exclusive = false;

// SQLite's settings as it reports them, per phase, for the summary.
std::map<std::string, std::string>& SqliteSettings() {
  static std::map<std::string, std::string> settings;
  return settings;
}

// ---------------------------------------------------------------------------
// The results table

// Whether the timed work makes each batch durable (synced) before the next
// one: SQLite's commit with synchronous=FULL, the table's Flush. Without,
// both leave the batch in the operating system's cache (SQLite with
// synchronous=OFF, the table writing its index pages when its own bound of
// changes is reached).
bool g_sync = false;

class VabixSide {
 public:
  VabixSide() {
    ResultTableSharing sharing;
    sharing.exclusive = g_exclusive;
    table_.set_sharing(sharing);
    table_.OpenResultTable(ui_, folder_.path(), "/bench/Bench.NUT");
    if (!table_.is_open()) {
      std::fprintf(stderr, "the results table did not open in %s\n", folder_.path().c_str());
      std::exit(1);
    }
  }
  CResultTable& table() { return table_; }
  void SetSync(bool sync) { sync_ = sync; }

  void Append(int from, int to) {
    ResultCursor cursor = table_.NewCursor();
    std::optional<ResultBatch> batch;
    for (int i = from; i < to; ++i) {
      if (!batch) Begin(&batch);
      cursor.AppendStart();
      Check(PutResultFields(cursor, ToResult(MakeRow(i))), "the fields");
      Check(cursor.Append(), "append");
      if ((i - from + 1) % kBatch == 0) End(&batch);
    }
    if (batch) End(&batch);
    Check(table_.table()->Flush(), "flush");
  }
  void AddOrTouch(const std::vector<int>& rows) {
    std::optional<ResultBatch> batch;
    for (size_t k = 0; k < rows.size(); ++k) {
      if (!batch) Begin(&batch);
      Check(AddOrTouchResult(table_, ToResult(MakeRow(rows[k])), kClock), "add or touch");
      if ((k + 1) % kBatch == 0) End(&batch);
    }
    if (batch) End(&batch);
    Check(table_.table()->Flush(), "flush");
  }
  int64_t Find(const CResult& result, const Row&) { return FindResult(table_, result); }
  // Reads every row of the subject in the tag's order, each column into a
  // string as the program's panes do; returns how many.
  int64_t Walk(bool by_date, const std::string& subject) {
    ResultCursor cursor = table_.NewCursor();
    cursor.SelectTag(by_date ? ResultTag::kDate : ResultTag::kTitl);
    int64_t count = 0;
    if (cursor.Seek(subject) != SeekOutcome::kFound) return 0;
    do {
      if (!cursor.FieldEquals(subject, ResultField::kSubject)) break;
      if (cursor.IsDeleted()) continue;
      benchmark::DoNotOptimize(cursor.FieldText(ResultField::kSearch));
      benchmark::DoNotOptimize(cursor.FieldText(ResultField::kTitle));
      benchmark::DoNotOptimize(cursor.FieldText(ResultField::kUrl));
      benchmark::DoNotOptimize(cursor.FieldLetter(ResultField::kStat));
      benchmark::DoNotOptimize(cursor.FieldLetter(ResultField::kType));
      benchmark::DoNotOptimize(cursor.FieldLetter(ResultField::kViewed));
      ++count;
    } while (cursor.Skip());
    return count;
  }
  void MarkDeleted(int every) {
    ResultCursor cursor = table_.NewCursor();
    ResultBatch batch(table_);
    Check(batch.status(), "batch");
    for (int64_t r = 1; r <= table_.RecordCount(); r += every) {
      cursor.Go(r);
      Check(cursor.MarkDeleted(), "mark deleted");
    }
    Check(batch.End(), "batch");
    Check(table_.table()->Flush(), "flush");
  }
  int Pack() { return table_.Pack(); }

 private:
  // A batch of kBatch changes, as SQLite's transaction of as many rows; its
  // end is synced as SQLite's commit when it syncs.
  void Begin(std::optional<ResultBatch>* batch) {
    batch->emplace(table_);
    Check((*batch)->status(), "batch");
  }
  void End(std::optional<ResultBatch>* batch) {
    Check((*batch)->End(), "batch");
    batch->reset();
    if (sync_) Check(table_.table()->Flush(), "flush");
  }

  ScratchFolder folder_;
  QuietUi ui_;
  CResultTable table_;
  bool sync_ = false;
};

// ---------------------------------------------------------------------------
// SQLite

// The statements that make the SQLite equivalents of the seven tags.
std::string SqliteIndexes() {
  std::ifstream in(VABIX_SQLITE_INDEXES);
  std::string sql((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (sql.empty()) {
    std::fprintf(stderr, "cannot read %s\n", VABIX_SQLITE_INDEXES);
    std::exit(1);
  }
  return sql;
}

class SqliteSide {
 public:
  SqliteSide() {
    if (sqlite3_open((folder_.path() + "/bench.db").c_str(), &db_) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
    // A negative cache size is in KiB.
    Exec("PRAGMA cache_size=-" + std::to_string(kResultNodeCacheBytes / 1024));
    Exec("PRAGMA locking_mode=EXCLUSIVE");
    Exec("PRAGMA journal_mode=" + g_journal);
    Exec(
        "CREATE TABLE results(datetime INTEGER, modified INTEGER, tagged INTEGER, subject TEXT,"
        " search TEXT, title TEXT, url TEXT, type TEXT, gather TEXT, stat TEXT, viewed TEXT,"
        " crc TEXT, deleted INTEGER NOT NULL DEFAULT 0);");
    Exec(SqliteIndexes());
    Prepare(&insert_,
            "INSERT INTO results(datetime, modified, tagged, subject, search, title, url, type,"
            " gather, stat, viewed, crc) VALUES(?1, ?1, ?1, ?2, ?3, ?4, ?5, ?6, 'N', ?7, ?8,"
            " '         0')");
    Prepare(&find_,
            "SELECT rowid FROM results INDEXED BY all_tag"
            " WHERE subject = ?1 AND search = ?2 AND title = ?3 AND url = ?4");
    Prepare(&touch_, "UPDATE results SET tagged = ?1 WHERE rowid = ?2");
    for (int by_date = 0; by_date < 2; ++by_date) {
      Prepare(
          &walk_[by_date],
          std::string("SELECT search, title, url, stat, type, viewed FROM results INDEXED BY ") +
              (by_date ? "date_tag" : "titl_tag") +
              " WHERE subject = ?1 AND deleted = 0 ORDER BY " + (by_date ? "tagged" : "title"));
    }
    SetSync(false);
  }
  void SetSync(bool sync) { Exec(sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF"); }
  ~SqliteSide() {
    for (sqlite3_stmt* s : {insert_, find_, touch_, walk_[0], walk_[1]}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  // The settings in force, as SQLite reports them.
  std::string Settings() {
    static const char* const kSynchronous[] = {"OFF", "NORMAL", "FULL", "EXTRA"};
    const std::string sync = Query("PRAGMA synchronous");
    const int level = std::atoi(sync.c_str());
    const long cache_kib = -std::atol(Query("PRAGMA cache_size").c_str());
    return "journal " + Query("PRAGMA journal_mode") + ", synchronous " +
           (level >= 0 && level < 4 ? kSynchronous[level] : sync.c_str()) + ", locking " +
           Query("PRAGMA locking_mode") + ", cache " + std::to_string(cache_kib / 1024) + " MB";
  }

  // What SQLite's page cache holds against the size of its file.
  std::string CacheNote() {
    int used = 0, highwater = 0;
    sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_USED, &used, &highwater, 0);
    return "SQLite's page cache " + std::to_string(used >> 20) + " MB of its " +
           std::to_string(std::filesystem::file_size(folder_.path() + "/bench.db") >> 20) +
           " MB file";
  }

  void Append(int from, int to) {
    Exec("BEGIN");
    for (int i = from; i < to; ++i) {
      Insert(MakeRow(i));
      if ((i - from + 1) % kBatch == 0) Exec("COMMIT; BEGIN");
    }
    Exec("COMMIT");
  }
  void AddOrTouch(const std::vector<int>& rows) {
    Exec("BEGIN");
    for (size_t k = 0; k < rows.size(); ++k) {
      const Row row = MakeRow(rows[k]);
      const int64_t rowid = Find(row);
      if (rowid != 0) {
        sqlite3_bind_int64(touch_, 1, kClock.Now());
        sqlite3_bind_int64(touch_, 2, rowid);
        Step(touch_);
        sqlite3_reset(touch_);
      } else {
        Insert(row);
      }
      if ((k + 1) % kBatch == 0) Exec("COMMIT; BEGIN");
    }
    Exec("COMMIT");
  }
  int64_t Find(const CResult&, const Row& row) { return Find(row); }
  int64_t Find(const Row& row) {
    Bind(find_, 1, row.subject);
    Bind(find_, 2, row.search);
    Bind(find_, 3, row.title);
    Bind(find_, 4, row.url);
    const int64_t rowid = sqlite3_step(find_) == SQLITE_ROW ? sqlite3_column_int64(find_, 0) : 0;
    sqlite3_reset(find_);
    return rowid;
  }
  int64_t Walk(bool by_date, const std::string& subject) {
    sqlite3_stmt* walk = walk_[by_date];
    Bind(walk, 1, subject);
    int64_t count = 0;
    while (sqlite3_step(walk) == SQLITE_ROW) {
      for (int c = 0; c < 3; ++c) {
        benchmark::DoNotOptimize(
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(walk, c)),
                        static_cast<size_t>(sqlite3_column_bytes(walk, c))));
      }
      for (int c = 3; c < 6; ++c) benchmark::DoNotOptimize(sqlite3_column_text(walk, c)[0]);
      ++count;
    }
    sqlite3_reset(walk);
    return count;
  }
  void MarkDeleted(int every) {
    Exec("UPDATE results SET deleted = 1 WHERE (rowid - 1) % " + std::to_string(every) + " = 0");
  }
  void Pack() { Exec("DELETE FROM results WHERE deleted = 1; VACUUM"); }

 private:
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), error ? error : "?");
      std::exit(1);
    }
  }
  // The first column of the first row of `sql`.
  std::string Query(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    Prepare(&stmt, sql);
    std::string value;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return value;
  }
  void Prepare(sqlite3_stmt** stmt, const std::string& sql) {
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, stmt, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
  }
  void Step(sqlite3_stmt* stmt) {
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
  }
  static void Bind(sqlite3_stmt* stmt, int at, const std::string& text) {
    sqlite3_bind_text(stmt, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Insert(const Row& row) {
    sqlite3_bind_int64(insert_, 1, row.time);
    Bind(insert_, 2, row.subject);
    Bind(insert_, 3, row.search);
    Bind(insert_, 4, row.title);
    Bind(insert_, 5, row.url);
    Bind(insert_, 6, std::string(1, row.type));
    Bind(insert_, 7, std::string(1, row.stat));
    Bind(insert_, 8, std::string(1, row.viewed));
    Step(insert_);
    sqlite3_reset(insert_);
  }

  ScratchFolder folder_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* touch_ = nullptr;
  sqlite3_stmt* walk_[2] = {nullptr, nullptr};
};

// ---------------------------------------------------------------------------
// Phases that write, each on fresh tables, timed by the clock

std::vector<int> Shuffled(int from, int to) {
  std::vector<int> rows;
  for (int i = from; i < to; ++i) rows.push_back(i);
  for (size_t k = rows.size(); k > 1; --k) std::swap(rows[k - 1], rows[Mix(k) % k]);
  return rows;
}

// The clock and the thread's processor time since a start.
class Stopwatch {
 public:
  double Clock() const { return Seconds(clock_); }
  double Processor() const { return ThreadSeconds() - processor_; }

 private:
  std::chrono::steady_clock::time_point clock_ = std::chrono::steady_clock::now();
  double processor_ = ThreadSeconds();
};

// Writes count by the clock, which includes waiting for the disk; their
// processor time is printed beside.
void Record(benchmark::State& state, const std::string& phase, const std::string& engine,
            const Stopwatch& watch, int64_t items) {
  const double seconds = watch.Clock();
  state.SetIterationTime(seconds);
  state.SetItemsProcessed(items);
  Timings()[phase][engine] = seconds;
  Timings()[phase][engine + " beside"] = watch.Processor();
}

template <typename Side>
void RunPhase(benchmark::State& state, const std::string& phase, const std::string& label,
              const std::string& engine) {
  for (auto _ : state) {
    Side side;
    side.SetSync(g_sync);
    if constexpr (std::is_same_v<Side, SqliteSide>) SqliteSettings()[label] = side.Settings();
    if (phase == "append 100,000") {
      Stopwatch watch;
      side.Append(0, kRows);
      Record(state, label, engine, watch, kRows);
      continue;
    }
    side.SetSync(false);
    side.Append(0, kRows);
    side.SetSync(g_sync);
    if (phase == "add-or-touch 100,000 stored") {
      const std::vector<int> rows = Shuffled(0, kRows);
      Stopwatch watch;
      side.AddOrTouch(rows);
      Record(state, label, engine, watch, kRows);
    } else if (phase == "add-or-touch 100,000 new") {
      const std::vector<int> rows = Shuffled(kRows, 2 * kRows);
      Stopwatch watch;
      side.AddOrTouch(rows);
      Record(state, label, engine, watch, kRows);
    } else if (phase == "pack 100,000 (10% deleted)") {
      side.MarkDeleted(10);
      Stopwatch watch;
      side.Pack();
      Record(state, label, engine, watch, kRows);
    }
  }
}

const char* const kPhases[] = {"append 100,000", "add-or-touch 100,000 stored",
                               "add-or-touch 100,000 new", "pack 100,000 (10% deleted)"};

// ---------------------------------------------------------------------------
// Reads of 100,000 rows, both sides warmed, timed in turns

constexpr int kProbes = 20000;
constexpr int kReadRounds = 7;

const char* const kLookupHits = "lookup 20,000 stored (hits), warmed";
const char* const kLookupMisses = "lookup 20,000 absent (misses), warmed";
const char* const kWalk = "walk one subject, title and date order x5, warmed";

// The quickest round of one side, by processor time and by the clock.
// Reads count by processor time: they wait neither for the disk nor for
// each other, and the other work on a shared machine then counts against
// neither side.
struct Best {
  double cpu = 1e9;
  double wall = 1e9;
};

void BM_Reads(benchmark::State& state) {
  for (auto _ : state) {
    VabixSide vabix;
    SqliteSide sqlite;
    vabix.Append(0, kRows);
    sqlite.Append(0, kRows);
    const std::string settings = sqlite.Settings();

    struct Probes {
      std::vector<Row> rows;
      std::vector<CResult> results;
    } hits, misses;
    for (int k = 0; k < kProbes; ++k) {
      const int stored = static_cast<int>(Mix(k + 99) % kRows);
      hits.rows.push_back(MakeRow(stored));
      misses.rows.push_back(MakeRow(kRows + stored));
    }
    for (Probes* probes : {&hits, &misses}) {
      for (const Row& row : probes->rows) probes->results.push_back(ToResult(row));
    }

    // One pass over the probes or the walks; each returns what it counted.
    auto lookups = [](auto& side, const Probes& probes) {
      int64_t found = 0;
      for (size_t k = 0; k < probes.rows.size(); ++k) {
        found += side.Find(probes.results[k], probes.rows[k]) != 0;
      }
      return found;
    };
    auto walks = [](auto& side) {
      int64_t count = 0;
      for (int repeat = 0; repeat < 5; ++repeat) {
        count += side.Walk(false, "Subject 7");
        count += side.Walk(true, "Subject 7");
      }
      return count;
    };

    struct Measure {
      const char* label;
      std::function<int64_t(VabixSide&)> on_vabix;
      std::function<int64_t(SqliteSide&)> on_sqlite;
    };
    struct Outcome {
      Best vabix, sqlite;
      int64_t vabix_count = 0, sqlite_count = 0;
    };
    Measure measures[] = {
        {kLookupHits, [&](VabixSide& s) { return lookups(s, hits); },
         [&](SqliteSide& s) { return lookups(s, hits); }},
        {kLookupMisses, [&](VabixSide& s) { return lookups(s, misses); },
         [&](SqliteSide& s) { return lookups(s, misses); }},
        {kWalk, [&](VabixSide& s) { return walks(s); }, [&](SqliteSide& s) { return walks(s); }},
    };
    auto timed = [](auto&& work, Best* best) {
      Stopwatch watch;
      const int64_t count = work();
      best->cpu = std::min(best->cpu, watch.Processor());
      best->wall = std::min(best->wall, watch.Clock());
      return count;
    };

    double total = 0;
    for (const Measure& m : measures) {
      Outcome o;
      // Warming: each side's caches hold what the measure reads.
      o.vabix_count = m.on_vabix(vabix);
      o.sqlite_count = m.on_sqlite(sqlite);
      for (int round = 0; round < kReadRounds; ++round) {
        if (timed([&] { return m.on_vabix(vabix); }, &o.vabix) != o.vabix_count ||
            timed([&] { return m.on_sqlite(sqlite); }, &o.sqlite) != o.sqlite_count) {
          state.SkipWithError("a round counted differently from the warming one");
        }
      }
      if (o.vabix_count != o.sqlite_count) {
        state.SkipWithError((std::string(m.label) + ": the sides found different rows").c_str());
      }
      Timings()[m.label]["vabix"] = o.vabix.cpu;
      Timings()[m.label]["sqlite"] = o.sqlite.cpu;
      Timings()[m.label]["vabix beside"] = o.vabix.wall;
      Timings()[m.label]["sqlite beside"] = o.sqlite.wall;
      SqliteSettings()[m.label] = settings;
      state.counters[std::string(m.label) + " rows"] = static_cast<double>(o.vabix_count);
      total += o.vabix.wall + o.sqlite.wall;
    }
    state.SetIterationTime(total);
    Notes()["cache memory after the reads"] = sqlite.CacheNote();
  }
}

// ---------------------------------------------------------------------------
// The table alone

// Lookups of stored links at two table sizes, and the memory the process
// takes while it builds and searches the large one. Both tables are built
// first and then searched in turns, five rounds each, keeping each size's
// quickest round: the machine's load changes over the minutes the large
// table takes to build, and measuring the sizes minutes apart would count
// that change as a difference between them.
void BM_LookupScaling(benchmark::State& state) {
  constexpr int kLookups = 20000;
  constexpr int kRounds = 5;
  const int sizes[] = {10000, 1000000};
  for (auto _ : state) {
    struct Scale {
      ScratchFolder folder;
      CResultTable table;
      std::vector<int> probe;
      double best = 1e9;
    };
    std::vector<std::unique_ptr<Scale>> scales;
    QuietUi ui;
    for (int rows : sizes) {
      const long anon_before = StatusKb("RssAnon");
      const long file_before = StatusKb("RssFile");
      auto scale = std::make_unique<Scale>();
      scale->table.OpenResultTable(ui, scale->folder.path(), "/bench/Scale.NUT");
      if (!scale->table.is_open()) {
        state.SkipWithError("the results table did not open");
        return;
      }
      {
        ResultCursor cursor = scale->table.NewCursor();
        std::optional<ResultBatch> batch;
        for (int i = 0; i < rows; ++i) {
          if (!batch) {
            batch.emplace(scale->table);
            Check(batch->status(), "batch");
          }
          cursor.AppendStart();
          Check(PutResultFields(cursor, ToResult(MakeRow(i))), "the fields");
          Check(cursor.Append(), "append");
          if ((i + 1) % kBatch == 0) {
            Check(batch->End(), "batch");
            batch.reset();
          }
        }
        if (batch) Check(batch->End(), "batch");
      }
      Check(scale->table.table()->Flush(), "flush");
      for (int k = 0; k < kLookups; ++k) {
        scale->probe.push_back(static_cast<int>(Mix(k + 99) % rows));
      }
      // Mapped index pages count as file-backed memory, which the system
      // reclaims at will; the heap is what the node cache bounds.
      Notes()["memory growth at " + std::to_string(rows) + " rows"] =
          "heap " + std::to_string((StatusKb("RssAnon") - anon_before) / 1024) +
          " MB, mapped files " + std::to_string((StatusKb("RssFile") - file_before) / 1024) +
          " MB, process peak " + std::to_string(StatusKb("VmHWM") / 1024) +
          " MB (node cache bound " + std::to_string(kResultNodeCacheBytes >> 20) +
          " MB, table file " +
          std::to_string(std::filesystem::file_size(scale->table.path() + ".DBF") >> 20) + " MB)";
      scales.push_back(std::move(scale));
    }
    double total = 0;
    int64_t found = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (auto& scale : scales) {
        auto start = std::chrono::steady_clock::now();
        for (int i : scale->probe) found += FindResult(scale->table, ToResult(MakeRow(i))) != 0;
        const double seconds = Seconds(start);
        total += seconds;
        scale->best = std::min(scale->best, seconds / kLookups * 1e6);
      }
    }
    state.SetIterationTime(total);
    state.SetItemsProcessed(int64_t{kLookups} * kRounds * 2);
    state.counters["found"] = static_cast<double>(found);
    for (size_t i = 0; i < scales.size(); ++i) {
      Timings()["lookup per row (us)"][std::to_string(sizes[i])] = scales[i]->best;
    }
  }
}

// ---------------------------------------------------------------------------
// Summary

std::vector<std::string>& Labels() {
  static std::vector<std::string> labels;
  return labels;
}

// The goal of a phase as the largest ratio that meets it; 0 when it has none.
double Goal(const std::string& label) {
  if (label.rfind("append", 0) == 0) return 1.0 / 3;  // at least 3 times SQLite's speed
  if (label.rfind("lookup", 0) == 0 || label.rfind("walk", 0) == 0) return 1.0;
  return 0;
}

void PrintSummary() {
  std::printf(
      "\nResults table against SQLite (time ratio: results table / SQLite; below 1 is faster).\n"
      "Writes count by the clock, with their processor time's ratio beside; reads by processor\n"
      "time, with the clock's ratio beside.\n");
  for (const std::string& label : Labels()) {
    auto& t = Timings()[label];
    if (t.count("vabix") == 0 || t.count("sqlite") == 0) continue;
    const double ratio = t["vabix"] / t["sqlite"];
    std::string goal;
    if (const double most = Goal(label); most > 0) {
      char text[64];
      std::snprintf(text, sizeof text, "goal <= %.2f %s", most, ratio <= most ? "met" : "NOT MET");
      goal = text;
    }
    const bool read = label.rfind("lookup", 0) == 0 || label.rfind("walk", 0) == 0;
    std::printf("  %-52s %7.3f s %7.3f s  ratio %.2f (%s %.2f)  %-18s [SQLite: %s]\n",
                label.c_str(), t["vabix"], t["sqlite"], ratio, read ? "clock" : "processor",
                t["vabix beside"] / t["sqlite beside"], goal.c_str(),
                SqliteSettings()[label].c_str());
  }
  auto& scale = Timings()["lookup per row (us)"];
  if (scale.count("10000") && scale.count("1000000")) {
    std::printf(
        "  lookup at 10,000 rows %.2f us, at 1,000,000 rows %.2f us (quickest of five rounds "
        "each, in turns): ratio %.2f (goal at most 2)\n",
        scale["10000"], scale["1000000"], scale["1000000"] / scale["10000"]);
  }
  std::printf("  results table's lock: %s\n",
              g_exclusive ? "held from open to close (--table_exclusive)"
                          : "taken once per batch of 1,000 changes, as the program shares it");
  for (const auto& [what, note] : Notes()) std::printf("  %s: %s\n", what.c_str(), note.c_str());
}

}  // namespace
}  // namespace vabix

int main(int argc, char** argv) {
  using vabix::kPhases;
  // Takes out the flags of our own before the library sees the rest.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--table_exclusive") {
      vabix::g_exclusive = true;
    } else if (arg.rfind("--sqlite_journal=", 0) == 0) {
      vabix::g_journal = arg.substr(std::strlen("--sqlite_journal="));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  for (const char* phase : kPhases) {
    const std::string name = phase;
    const bool has_sync_mode = name.rfind("append", 0) == 0 || name.rfind("add-or-touch", 0) == 0;
    for (bool sync : {false, true}) {
      if (sync && !has_sync_mode) continue;
      const std::string label =
          has_sync_mode ? name + (sync ? ", synced per batch" : ", in the OS cache") : name;
      vabix::Labels().push_back(label);
      benchmark::RegisterBenchmark(("results table/" + label).c_str(),
                                   [name, label, sync](benchmark::State& s) {
                                     vabix::g_sync = sync;
                                     vabix::RunPhase<vabix::VabixSide>(s, name, label, "vabix");
                                   })
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("sqlite/" + label).c_str(),
                                   [name, label, sync](benchmark::State& s) {
                                     vabix::g_sync = sync;
                                     vabix::RunPhase<vabix::SqliteSide>(s, name, label, "sqlite");
                                   })
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const char* label : {vabix::kLookupHits, vabix::kLookupMisses, vabix::kWalk}) {
    vabix::Labels().push_back(label);
  }
  benchmark::RegisterBenchmark("both/lookups and walk", vabix::BM_Reads)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("results table/lookup scaling", vabix::BM_LookupScaling)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vabix::PrintSummary();
  return 0;
}
