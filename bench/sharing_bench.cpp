// The results table shared with other copies of the program against the
// table held by one copy alone, on the same work: 100,000 results stored as
// a harvest stores them (pages of 50 links, add-or-touch each), first all
// new (appends), then all found again (touches). Shared, each page takes the
// table's lock once, checks first whether another copy changed the table,
// and at its end writes the changed index pages for other copies; alone
// (the exclusive mode, which held the lock from open to close), nothing of
// that happens and the index is written every 32,768 changes. A third row
// shows the shared table when another copy changes one row between pages,
// so that each page starts by dropping what it cached.
//
// Each setting runs three times, in turns; the quickest of each phase counts. The
// ratio shared : alone is printed at the end (goal: within 1.10).
//
//   VABIX_BENCH_ROWS=N   results per run (default 100000)
//   VABIX_BENCH_MODE=M   only setting M (0 alone, 1 shared, 2 shared with
//                        another copy), once: for profiling
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "quiet_ui.h"
#include "support/fixed_clock.h"
#include "support/temp_folder.h"

namespace vabix {
namespace {

const int kRows =
    std::getenv("VABIX_BENCH_ROWS") ? std::atoi(std::getenv("VABIX_BENCH_ROWS")) : 100000;
constexpr int kLinksPerPage = 50;
constexpr int kSubjects = 20;
constexpr int kSearches = 5;
constexpr const char* kDocument = "/docs/Sharing.NUT";

enum class Mode { kAlone, kShared, kSharedWithOther };
const char* Name(Mode mode) {
  switch (mode) {
    case Mode::kAlone:
      return "alone (lock held while open)";
    case Mode::kShared:
      return "shared (lock per page of 50)";
    case Mode::kSharedWithOther:
      return "shared, another copy writing between pages";
  }
  return "?";
}

CResult Link(const platform::Clock& clock, int i) {
  CResult result(clock);
  const int page = i / kLinksPerPage;
  result.set_own_subject("Subject " + std::to_string(page % kSubjects));
  result.set_own_search("Search " + std::to_string(page / kSubjects % kSearches));
  result.set_title("A found page about item " + std::to_string(i * 7919 % kRows));
  result.set_url("http://www.example.com/articles/" + std::to_string(i * 104729 % 1000003) +
                 "/index.html");
  return result;
}

void Check(const Status& status, const char* what) {
  if (status.ok()) return;
  std::fprintf(stderr, "%s: %s\n", what, status.ToString().c_str());
  std::exit(1);
}

struct Times {
  double append = 0, touch = 0;
};

// One pass of every row, page by page.
double StorePages(CResultTable& table, CResultTable* other, const platform::Clock& clock) {
  const auto start = std::chrono::steady_clock::now();
  for (int first = 0; first < kRows; first += kLinksPerPage) {
    {
      ResultBatch batch(table);
      Check(batch.status(), "batch");
      for (int i = first; i < first + kLinksPerPage && i < kRows; ++i) {
        Check(AddOrTouchResult(table, Link(clock, i), clock), "add-or-touch");
      }
      Check(batch.End(), "end of the batch");
    }
    if (other != nullptr) Check(TouchResult(*other, 1, clock), "the other copy's touch");
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Times Run(Mode mode) {
  test::TempFolder folder;
  QuietUi ui;
  test::FixedClock clock(900000000);
  ResultTableSharing sharing;
  sharing.exclusive = mode == Mode::kAlone;
  CResultTable table;
  table.set_sharing(sharing);
  table.OpenResultTable(ui, folder.path(), kDocument);
  if (!table.is_open()) std::exit(1);
  CResultTable other;
  if (mode == Mode::kSharedWithOther) {
    other.OpenResultTable(ui, folder.path(), kDocument);
    if (!other.is_open()) std::exit(1);
    // The row the other copy touches.
    Check(AddOrTouchResult(table, Link(clock, -1), clock), "first row");
  }
  CResultTable* writer = mode == Mode::kSharedWithOther ? &other : nullptr;
  Times t;
  t.append = StorePages(table, writer, clock);
  clock.Set(900000100);
  t.touch = StorePages(table, writer, clock);
  const auto start = std::chrono::steady_clock::now();
  other.CloseResultTable();
  table.CloseResultTable();
  // Closing syncs the files: part of the work.
  const double close =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.touch += close;
  return t;
}

}  // namespace
}  // namespace vabix

int main() {
  using vabix::Mode;
  const Mode modes[] = {Mode::kAlone, Mode::kShared, Mode::kSharedWithOther};
  if (const char* only = std::getenv("VABIX_BENCH_MODE")) {
    const vabix::Times t = vabix::Run(modes[std::atoi(only) % 3]);
    std::printf("%s: append %.3f s, add-or-touch %.3f s\n", vabix::Name(modes[std::atoi(only) % 3]),
                t.append, t.touch);
    return 0;
  }
  vabix::Times best[3];
  for (int round = 0; round < 3; ++round) {
    for (int m = 0; m < 3; ++m) {
      const vabix::Times t = vabix::Run(modes[m]);
      std::printf("round %d  %-44s append %6.3f s  add-or-touch %6.3f s\n", round + 1,
                  vabix::Name(modes[m]), t.append, t.touch);
      if (round == 0 || t.append < best[m].append) best[m].append = t.append;
      if (round == 0 || t.touch < best[m].touch) best[m].touch = t.touch;
    }
  }
  std::printf("\n%d results, pages of %d links; the quickest of three runs each:\n", vabix::kRows,
              vabix::kLinksPerPage);
  for (int m = 0; m < 3; ++m) {
    const double total = best[m].append + best[m].touch;
    const double alone = best[0].append + best[0].touch;
    std::printf("  %-44s append %6.3f s  add-or-touch %6.3f s  total %6.3f s  ratio %.3f\n",
                vabix::Name(modes[m]), best[m].append, best[m].touch, total, total / alone);
  }
  std::printf("  append ratio shared : alone %.3f, add-or-touch ratio %.3f (goal: within 1.10)\n",
              best[1].append / best[0].append, best[1].touch / best[0].touch);
  return 0;
}
