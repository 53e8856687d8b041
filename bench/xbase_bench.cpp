// The xBase engine at 10k, 100k and 1M rows of a results-like table (twelve
// columns, seven tags): appends, and seeks with a full ALL_TAG key. A seek
// descends one path of the tree, so its time grows with the tree's depth
// only; the node cache keeps memory at its bound whatever the table's size.

#include <benchmark/benchmark.h>
#include <ftw.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "check.h"
#include "core/results/result_table.h"
#include "xbase/table.h"

namespace {

using vabix::Check;
using vabix::xbase::Cursor;
using vabix::xbase::FieldDesc;
using vabix::xbase::Options;
using vabix::xbase::SeekResult;
using vabix::xbase::Table;
using vabix::xbase::TagDesc;

const size_t kCacheBytes = size_t{8} << 20;

// The program's own results layout.
std::vector<FieldDesc> Fields() { return vabix::ResultTableFields(); }
std::vector<TagDesc> Tags() { return vabix::ResultTableTags(); }

// Results arrive a search at a time: runs of rows share subject and search.
// With `scattered`, every row belongs to another subject than the last (the
// worst case for the cache: each append lands in another part of each tree).
bool scattered = false;
std::string Subject(long i) {
  return "Subject " + std::to_string(scattered ? i % 40 : (i / 2500) % 40);
}
std::string Search(long i) {
  return "Search " + std::to_string(scattered ? (i / 40) % 5 : (i / 500) % 5);
}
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
    Check(c->AssignLong(0, 800000000 + i), "assign");
    Check(c->AssignLong(1, 800000000 + i), "assign");
    Check(c->AssignLong(2, 800000000 + i), "assign");
    Check(c->AssignText(3, Subject(i)), "assign");
    Check(c->AssignText(4, Search(i)), "assign");
    Check(c->AssignText(5, Title(i)), "assign");
    Check(c->AssignText(6, "http://www.example.com/" + std::to_string(i) + "/index.html"),
          "assign");
    Check(c->AssignText(7, "N"), "assign");
    Check(c->AssignText(8, "N"), "assign");
    Check(c->AssignText(9, "N"), "assign");
    Check(c->AssignText(10, "N"), "assign");
    Check(c->AssignLong(11, 0), "assign");
    if (!c->Append().ok()) std::abort();
  }
  (void)table;
}

// Heap in use now: the node caches (8 MB per open table) and the rest.
// The mapped index file is the OS cache's, not counted here.
double HeapMb() { return static_cast<double>(mallinfo2().uordblks) / (1 << 20); }

// Appends N rows to a new table; reports the time per append.
void BM_Append(benchmark::State& state) {
  long n = state.range(0);
  scattered = state.range(1) != 0;
  for (auto _ : state) {
    std::string dir = MakeDir();
    std::unique_ptr<Table> table;
    Options options;
    options.node_cache_bytes = kCacheBytes;
    // The engine alone: one copy holds the table (sharing_bench times the
    // lock and the index writes per batch that sharing adds).
    options.exclusive = true;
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
  state.counters["heap_MB"] = HeapMb();
}
BENCHMARK(BM_Append)
    ->ArgNames({"rows", "scattered"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
    // The engine alone: one copy holds the table (sharing_bench times the
    // lock and the index writes per batch that sharing adds).
    options.exclusive = true;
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

// A cursor in the order of `tag` on the table of `n` rows.
std::unique_ptr<Cursor> CursorOn(long n, const char* tag) {
  auto c = TableOf(n)->table->NewCursor();
  if (!c->SelectTag(tag).ok()) std::abort();
  return c;
}

// 4096 full ALL_TAG keys of rows drawn at random from [first, first + count),
// the same on every run.
std::vector<std::string> RandomKeys(long first, long count) {
  std::mt19937 rng(1);
  std::vector<std::string> keys;
  for (int i = 0; i < 4096; ++i) keys.push_back(FullKey(first + static_cast<long>(rng() % count)));
  return keys;
}

// Runs `seek` (with the cursor and a key) on the keys RandomKeys(first,
// count) in turn, in a table of state.range(0) rows ordered by ALL_TAG.
template <typename Seek>
void SeekKeys(benchmark::State& state, long first, long count, Seek seek) {
  auto c = CursorOn(state.range(0), "ALL_TAG");
  const std::vector<std::string> keys = RandomKeys(first, count);
  size_t k = 0;
  for (auto _ : state) seek(c.get(), keys[k++ & 4095]);
}

// A seek of a row that is there, and the read of a field of it.
void SeekAndRead(Cursor* c, const std::string& key) {
  if (c->Seek(key) != SeekResult::kFound) std::abort();
  benchmark::DoNotOptimize(c->FieldLong(2));
}

// Seeks a random existing row by its full ALL_TAG key and reads a field.
void BM_Seek(benchmark::State& state) {
  SeekKeys(state, 0, state.range(0), SeekAndRead);
  state.counters["heap_MB"] = HeapMb();
}
BENCHMARK(BM_Seek)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Seeks as a search run makes them: the rows of the search being stored
// (one subject and search, 500 rows), anywhere in a table of N rows.
void BM_SeekWithinSearch(benchmark::State& state) {
  SeekKeys(state, (state.range(0) / 2) / 500 * 500, 500, SeekAndRead);
}
BENCHMARK(BM_SeekWithinSearch)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

// The index alone: the seek without reading the record.
void BM_SeekKeyOnly(benchmark::State& state) {
  SeekKeys(state, 0, state.range(0),
           [](Cursor* c, const std::string& key) { benchmark::DoNotOptimize(c->Seek(key)); });
}
BENCHMARK(BM_SeekKeyOnly)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// A subject walk of 100 rows in TITL_TAG order after a partial-key seek.
void BM_SeekAndWalk(benchmark::State& state) {
  long n = state.range(0);
  auto c = CursorOn(n, "TITL_TAG");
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
