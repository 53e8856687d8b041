// The results table against SQLite doing the same work on the same data:
// appends, add-or-touch of stored and of new links, a walk of one subject
// in title and in date order, and a pack. SQLite has the seven equivalent
// indexes and commits once per batch; the results table is flushed (synced)
// once per batch of the same size. Each pair's ratio is printed at the end,
// with the lookup time at 1,000,000 rows against 10,000 and the memory the
// process took while working on the large table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/ui/ui.h"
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

class FixedClock : public platform::Clock {
 public:
  int64_t Now() const override { return 900000000; }
};
const FixedClock kClock;

class QuietUi : public Ui {
 public:
  MsgAnswer ShowMessageBox(const MessageBoxRequest& request) override {
    return DefaultAnswer(request);
  }
  void SetStatusText(std::string_view) override {}
  void SetIncludePane(std::string_view) override {}
  void SetExcludePane(std::string_view) override {}
  void SetCountPane(std::string_view) override {}
  void PumpMessages() override {}
  std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return {}; }
  void SetClipboardText(std::string_view) override {}
  void ShowHelpTopic(int) override {}
  void SetTitle(std::string_view) override {}
  void ShowAbout(std::string_view, std::string_view) override {}
};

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
  VabixSide() { table_.OpenResultTable(ui_, folder_.path(), "/bench/Bench.NUT"); }
  CResultTable& table() { return table_; }
  void SetSync(bool sync) { sync_ = sync; }

  void Append(int from, int to) {
    ResultCursor cursor = table_.NewCursor();
    for (int i = from; i < to; ++i) {
      cursor.AppendStart();
      PutResultFields(cursor, ToResult(MakeRow(i)));
      cursor.Append();
      if (sync_ && (i - from + 1) % kBatch == 0) table_.table()->Flush();
    }
    table_.table()->Flush();
  }
  void AddOrTouch(const std::vector<int>& rows) {
    for (size_t k = 0; k < rows.size(); ++k) {
      AddOrTouchResult(table_, ToResult(MakeRow(rows[k])), kClock);
      if (sync_ && (k + 1) % kBatch == 0) table_.table()->Flush();
    }
    table_.table()->Flush();
  }
  // Reads every row of the subject in the tag's order; returns how many.
  int64_t Walk(ResultTag tag, const std::string& subject) {
    ResultCursor cursor = table_.NewCursor();
    cursor.SelectTag(tag);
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
    for (int64_t r = 1; r <= table_.RecordCount(); r += every) {
      cursor.Go(r);
      cursor.MarkDeleted();
    }
    table_.table()->Flush();
  }
  int Pack() { return table_.Pack(); }

 private:
  ScratchFolder folder_;
  QuietUi ui_;
  CResultTable table_;
  bool sync_ = false;
};

// ---------------------------------------------------------------------------
// SQLite

class SqliteSide {
 public:
  SqliteSide() {
    sqlite3_open((folder_.path() + "/bench.db").c_str(), &db_);
    Exec(
        "CREATE TABLE results(datetime INTEGER, modified INTEGER, tagged INTEGER, subject TEXT,"
        " search TEXT, title TEXT, url TEXT, type TEXT, gather TEXT, stat TEXT, viewed TEXT,"
        " crc TEXT, deleted INTEGER NOT NULL DEFAULT 0);"
        "CREATE INDEX all_tag ON results(subject, search, title);"
        "CREATE INDEX titl_tag ON results(subject, title);"
        "CREATE INDEX url_tag ON results(subject, substr(url, 1, 120));"
        "CREATE INDEX date_tag ON results(subject, tagged);"
        "CREATE INDEX type_tag ON results(type);"
        "CREATE INDEX stat_tag ON results(stat);"
        "CREATE INDEX vwd_tag ON results(viewed);");
    Prepare(&insert_,
            "INSERT INTO results(datetime, modified, tagged, subject, search, title, url, type,"
            " gather, stat, viewed, crc) VALUES(?1, ?1, ?1, ?2, ?3, ?4, ?5, ?6, 'N', ?7, ?8,"
            " '         0')");
    Prepare(&find_,
            "SELECT rowid FROM results INDEXED BY all_tag"
            " WHERE subject = ?1 AND search = ?2 AND title = ?3 AND url = ?4");
    Prepare(&touch_, "UPDATE results SET tagged = ?1 WHERE rowid = ?2");
    SetSync(false);
  }
  void SetSync(bool sync) { Exec(sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF"); }
  ~SqliteSide() {
    for (sqlite3_stmt* s : {insert_, find_, touch_}) sqlite3_finalize(s);
    sqlite3_close(db_);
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
      Bind(find_, 1, row.subject);
      Bind(find_, 2, row.search);
      Bind(find_, 3, row.title);
      Bind(find_, 4, row.url);
      if (sqlite3_step(find_) == SQLITE_ROW) {
        const int64_t rowid = sqlite3_column_int64(find_, 0);
        sqlite3_reset(find_);
        sqlite3_bind_int64(touch_, 1, kClock.Now());
        sqlite3_bind_int64(touch_, 2, rowid);
        sqlite3_step(touch_);
        sqlite3_reset(touch_);
      } else {
        sqlite3_reset(find_);
        Insert(row);
      }
      if ((k + 1) % kBatch == 0) Exec("COMMIT; BEGIN");
    }
    Exec("COMMIT");
  }
  int64_t Walk(const char* index, const char* order, const std::string& subject) {
    sqlite3_stmt* walk = nullptr;
    Prepare(&walk, std::string("SELECT search, title, url, stat, type, viewed FROM results"
                               " INDEXED BY ") +
                       index + " WHERE subject = ?1 AND deleted = 0 ORDER BY " + order);
    Bind(walk, 1, subject);
    int64_t count = 0;
    while (sqlite3_step(walk) == SQLITE_ROW) {
      for (int c = 0; c < 6; ++c) benchmark::DoNotOptimize(sqlite3_column_text(walk, c));
      ++count;
    }
    sqlite3_finalize(walk);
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
      std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
      sqlite3_free(error);
    }
  }
  void Prepare(sqlite3_stmt** stmt, const std::string& sql) {
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, stmt, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db_));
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
    sqlite3_step(insert_);
    sqlite3_reset(insert_);
  }

  ScratchFolder folder_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* touch_ = nullptr;
};

// ---------------------------------------------------------------------------
// Phases

std::vector<int> Shuffled(int from, int to) {
  std::vector<int> rows;
  for (int i = from; i < to; ++i) rows.push_back(i);
  for (size_t k = rows.size(); k > 1; --k) std::swap(rows[k - 1], rows[Mix(k) % k]);
  return rows;
}

void Record(benchmark::State& state, const std::string& phase, const std::string& engine,
            double seconds, int64_t items) {
  state.SetIterationTime(seconds);
  state.SetItemsProcessed(items);
  Timings()[phase][engine] = seconds;
}

template <typename Side>
void RunPhase(benchmark::State& state, const std::string& phase, const std::string& label,
              const std::string& engine) {
  for (auto _ : state) {
    Side side;
    side.SetSync(g_sync);
    if (phase == "append 100,000") {
      auto start = std::chrono::steady_clock::now();
      side.Append(0, kRows);
      Record(state, label, engine, Seconds(start), kRows);
      continue;
    }
    side.SetSync(false);
    side.Append(0, kRows);
    side.SetSync(g_sync);
    if (phase == "add-or-touch 100,000 stored") {
      const std::vector<int> rows = Shuffled(0, kRows);
      auto start = std::chrono::steady_clock::now();
      side.AddOrTouch(rows);
      Record(state, label, engine, Seconds(start), kRows);
    } else if (phase == "add-or-touch 100,000 new") {
      const std::vector<int> rows = Shuffled(kRows, 2 * kRows);
      auto start = std::chrono::steady_clock::now();
      side.AddOrTouch(rows);
      Record(state, label, engine, Seconds(start), kRows);
    } else if (phase == "walk one subject, title and date order") {
      int64_t count = 0;
      auto start = std::chrono::steady_clock::now();
      for (int repeat = 0; repeat < 10; ++repeat) {
        if constexpr (std::is_same_v<Side, VabixSide>) {
          count += side.Walk(ResultTag::kTitl, "Subject 7");
          count += side.Walk(ResultTag::kDate, "Subject 7");
        } else {
          count += side.Walk("titl_tag", "title", "Subject 7");
          count += side.Walk("date_tag", "tagged", "Subject 7");
        }
      }
      Record(state, label, engine, Seconds(start), count);
    } else if (phase == "pack 100,000 (10% deleted)") {
      side.MarkDeleted(10);
      auto start = std::chrono::steady_clock::now();
      side.Pack();
      Record(state, label, engine, Seconds(start), kRows);
    }
  }
}

const char* const kPhases[] = {"append 100,000", "add-or-touch 100,000 stored",
                               "add-or-touch 100,000 new", "walk one subject, title and date order",
                               "pack 100,000 (10% deleted)"};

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
      {
        ResultCursor cursor = scale->table.NewCursor();
        for (int i = 0; i < rows; ++i) {
          cursor.AppendStart();
          PutResultFields(cursor, ToResult(MakeRow(i)));
          cursor.Append();
        }
      }
      scale->table.table()->Flush();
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

std::vector<std::string>& Labels() {
  static std::vector<std::string> labels;
  return labels;
}

void PrintSummary() {
  std::printf(
      "\nResults table against SQLite (time ratio: results table / SQLite; below 1 is "
      "faster)\n");
  for (const std::string& label : Labels()) {
    auto& t = Timings()[label];
    if (t.count("vabix") == 0 || t.count("sqlite") == 0) continue;
    std::printf("  %-58s %9.3f s  %9.3f s  ratio %.2f\n", label.c_str(), t["vabix"], t["sqlite"],
                t["vabix"] / t["sqlite"]);
  }
  auto& scale = Timings()["lookup per row (us)"];
  if (scale.count("10000") && scale.count("1000000")) {
    std::printf(
        "  lookup at 10,000 rows %.2f us, at 1,000,000 rows %.2f us (quickest of five rounds "
        "each, in turns): ratio %.2f (goal at most 2)\n",
        scale["10000"], scale["1000000"], scale["1000000"] / scale["10000"]);
  }
  for (const auto& [what, note] : Notes()) std::printf("  %s: %s\n", what.c_str(), note.c_str());
}

}  // namespace
}  // namespace vabix

int main(int argc, char** argv) {
  using vabix::kPhases;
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
