// The xBase engine at 10k, 100k and 1M rows of a results-like table (twelve
// columns, seven tags): appends, and seeks with a full ALL_TAG key. A seek
// descends one path of the tree, so its time grows with the tree's depth
// only; the node cache keeps memory at its bound whatever the table's size.

#include <benchmark/benchmark.h>
#include <ftw.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "xbase/table.h"

namespace {

using vabix::xbase::Cursor;
using vabix::xbase::FieldDesc;
using vabix::xbase::Options;
using vabix::xbase::SeekResult;
using vabix::xbase::Table;
using vabix::xbase::TagDesc;

const size_t kCacheBytes = size_t{8} << 20;

std::vector<FieldDesc> Fields() {
  return {{"DATETIME", 'N', 10, 0}, {"MODIFIED", 'N', 10, 0}, {"TAGGED", 'N', 10, 0},
          {"SUBJECT", 'C', 80, 0},  {"SEARCH", 'C', 80, 0},   {"TITLE", 'C', 80, 0},
          {"URL", 'C', 240, 0},     {"TYPE", 'C', 1, 0},      {"GATHER", 'C', 1, 0},
          {"STAT", 'C', 1, 0},      {"VIEWED", 'C', 1, 0},    {"CRC", 'C', 10, 0}};
}

std::vector<TagDesc> Tags() {
  return {{"ALL_TAG", "SUBJECT + SEARCH + TITLE", "", false, false},
          {"TITL_TAG", "SUBJECT+TITLE", "", false, false},
          {"URL_TAG", "SUBJECT+SUBSTR(URL,1,120)", "", false, false},
          {"DATE_TAG", "SUBJECT+STR(TAGGED,10,0)", "", false, false},
          {"TYPE_TAG", "TYPE", "", false, false},
          {"STAT_TAG", "STAT", "", false, false},
          {"VWD_TAG", "VIEWED", "", false, false}};
}

std::string Subject(long i) { return "Subject " + std::to_string(i % 40); }
std::string Search(long i) { return "Search " + std::to_string((i / 40) % 5); }
std::string Title(long i) {
  return "Result page title number " + std::to_string(i * 7919 % 1000003);
}

std::string MakeDir() {
  char tmpl[] = "/tmp/xbase-bench-XXXXXX";
  return ::mkdtemp(tmpl);
}
void RemoveDir(const std::string& dir) {
  ::nftw(
      dir.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); },
      16, FTW_DEPTH | FTW_PHYS);
}

void AppendRows(Table* table, Cursor* c, long from, long to) {
  for (long i = from; i < to; ++i) {
    c->AppendStart();
    c->AssignLong(0, 800000000 + i);
    c->AssignLong(1, 800000000 + i);
    c->AssignLong(2, 800000000 + i);
    c->AssignText(3, Subject(i));
    c->AssignText(4, Search(i));
    c->AssignText(5, Title(i));
    c->AssignText(6, "http://www.example.com/" + std::to_string(i) + "/index.html");
    c->AssignText(7, "N");
    c->AssignText(8, "N");
    c->AssignText(9, "N");
    c->AssignText(10, "N");
    c->AssignLong(11, 0);
    if (!c->Append().ok()) std::abort();
  }
  (void)table;
}

long MaxRssKb() {
  struct rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Appends N rows to a new table; reports the time per append.
void BM_Append(benchmark::State& state) {
  long n = state.range(0);
  for (auto _ : state) {
    std::string dir = MakeDir();
    std::unique_ptr<Table> table;
    Options options;
    options.node_cache_bytes = getenv("CACHE_MB") ? atol(getenv("CACHE_MB")) << 20 : kCacheBytes;
    if (getenv("FLUSH_EVERY")) options.flush_every_changes = atol(getenv("FLUSH_EVERY"));
    if (!Table::Create(dir + "/R.DBF", Fields(), Tags(), options, &table).ok()) std::abort();
    auto c = table->NewCursor();
    AppendRows(table.get(), c.get(), 0, n);
    if (!table->Flush().ok()) std::abort();
    c.reset();
    table.reset();
    state.PauseTiming();
    RemoveDir(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["max_rss_MB"] = static_cast<double>(MaxRssKb()) / 1024.0;
}
BENCHMARK(BM_Append)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(
    benchmark::kMillisecond);

// One table per size, built once and kept for the seek runs.
struct Built {
  std::string dir;
  std::unique_ptr<Table> table;
};
Built* TableOf(long n) {
  static std::map<long, std::unique_ptr<Built>> tables;
  auto& slot = tables[n];
  if (!slot) {
    slot = std::make_unique<Built>();
    slot->dir = MakeDir();
    Options options;
    options.node_cache_bytes = kCacheBytes;
    if (!Table::Create(slot->dir + "/R.DBF", Fields(), Tags(), options, &slot->table).ok()) {
      std::abort();
    }
    auto c = slot->table->NewCursor();
    AppendRows(slot->table.get(), c.get(), 0, n);
    if (!slot->table->Flush().ok()) std::abort();
    std::atexit([] {
      for (auto& [size, built] : tables) {
        built->table.reset();
        RemoveDir(built->dir);
      }
    });
  }
  return slot.get();
}

std::string FullKey(long i) {
  std::string key = Subject(i);
  key.resize(80, ' ');
  std::string s = Search(i);
  s.resize(80, ' ');
  std::string t = Title(i);
  t.resize(80, ' ');
  return key + s + t;
}

// Seeks a random existing row by its full ALL_TAG key and reads a field.
void BM_Seek(benchmark::State& state) {
  long n = state.range(0);
  Built* built = TableOf(n);
  auto c = built->table->NewCursor();
  if (!c->SelectTag("ALL_TAG").ok()) std::abort();
  std::mt19937 rng(1);
  std::vector<std::string> keys;
  for (int i = 0; i < 4096; ++i) keys.push_back(FullKey(static_cast<long>(rng() % n)));
  size_t k = 0;
  for (auto _ : state) {
    if (c->Seek(keys[k++ & 4095]) != SeekResult::kFound) std::abort();
    benchmark::DoNotOptimize(c->FieldLong(2));
  }
  state.counters["max_rss_MB"] = static_cast<double>(MaxRssKb()) / 1024.0;
}
BENCHMARK(BM_Seek)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// A subject walk of 100 rows in TITL_TAG order after a partial-key seek.
void BM_SeekAndWalk(benchmark::State& state) {
  long n = state.range(0);
  Built* built = TableOf(n);
  auto c = built->table->NewCursor();
  if (!c->SelectTag("TITL_TAG").ok()) std::abort();
  long i = 0;
  for (auto _ : state) {
    std::string subject = Subject(i++);
    if (c->Seek(subject) != SeekResult::kFound) std::abort();
    for (int j = 0; j < 100; ++j) {
      benchmark::DoNotOptimize(c->FieldText(5));
      c->Skip(1);
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SeekAndWalk)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
