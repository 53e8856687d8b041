// Filling the Results pane: 100,000 results of one subject with the default
// View options (New, Modified, Exclude Duplicate URLs, Alphabetical), so
// every row goes through the view test, the duplicate test and the pane's
// sorted insert. The goal is well under a second per fill.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "core/app/agent_app.h"
#include "core/app/commands.h"
#include "core/app/main_frame.h"
#include "core/document/is_doc.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/results/results_pane.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "quiet_ui.h"

namespace vabix {
namespace {

// The rows in the order the walk delivers them.
class MemoryRows final : public ResultRowSource {
 public:
  std::vector<ResultRowFields> rows;
  bool SeekSubject(std::string_view, bool) override {
    at_ = 0;
    return !rows.empty();
  }
  void Read(ResultRowFields* row) override { *row = rows[at_]; }
  bool Skip() override { return ++at_ < rows.size(); }

 private:
  size_t at_ = 0;
};

struct Setup {
  Setup() {
    char pattern[] = "/tmp/vabix-bench-XXXXXX";
    folder = mkdtemp(pattern);
    const std::string dir = folder + "/Doc.DIR";
    Check(platform::CreateDirectoryOnce(dir), "the data folder");
    Check(platform::WriteProfileString(dir + "/NEWS1.SSS", "Header", "Title", "News"), "a subject");
    Check(platform::WriteProfileString(dir + "/NEWS1.SSS", "1", "Title", "Alpha"), "a search");
    doc = folder + "/Doc.NUT";
    Check(platform::WriteProfileString(doc, "VABIX", "Dir", dir), "the document");
    Check(platform::WriteProfileString(folder + "/vabix.INI", "vabix", "Install", "1"),
          "the settings");
    app = std::make_unique<CAgentApp>(ui, folder + "/vabix");
    app->doc().OnOpenDocument(doc);
  }
  ~Setup() {
    app.reset();
    std::string command = "rm -rf '" + folder + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "left %s\n", folder.c_str());
  }

  std::string folder, doc;
  QuietUi ui;
  std::unique_ptr<CAgentApp> app;
};

// `shuffled`: the pane's order differs from the walk's (Show URLs on a
// title walk), so every insert lands somewhere in the middle.
MemoryRows MakeRows(size_t n, bool shuffled) {
  MemoryRows rows;
  rows.rows.reserve(n);
  std::mt19937 rng(42);
  for (size_t i = 0; i < n; ++i) {
    char title[64], url[96];
    std::snprintf(title, sizeof title, "Result title %07zu about something", i);
    const unsigned key = shuffled ? static_cast<unsigned>(rng()) : static_cast<unsigned>(i);
    std::snprintf(url, sizeof url, "http://host%08x.example.com/path/page%07zu.html", key, i);
    ResultRowFields row;
    row.recno = static_cast<uint32_t>(i + 1);
    row.subject = "News";
    row.search = "Alpha";
    row.title = title;
    row.url = url;
    row.stat = (i % 3 == 0) ? 'O' : 'N';
    rows.rows.push_back(std::move(row));
  }
  return rows;
}

void FillPane(benchmark::State& state, bool show_urls, bool by_date) {
  Setup setup;
  CAgentApp& app = *setup.app;
  if (show_urls) app.check_marks().SetChecked(cmd::kShowUrls, true);
  if (by_date) {
    app.check_marks().SetChecked(cmd::kSortByDate, true);
    app.check_marks().SetChecked(cmd::kAlphabetical, false);
  }
  MemoryRows rows = MakeRows(static_cast<size_t>(state.range(0)), show_urls || by_date);
  int added = 0;
  for (auto _ : state) {
    added = LoadResultsPane(app, &rows);
    benchmark::DoNotOptimize(added);
  }
  state.counters["rows_shown"] = added;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FillByTitle(benchmark::State& state) { FillPane(state, false, false); }
void BM_FillShowingUrls(benchmark::State& state) { FillPane(state, true, false); }
void BM_FillByDate(benchmark::State& state) { FillPane(state, false, true); }

BENCHMARK(BM_FillByTitle)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillShowingUrls)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillByDate)->Arg(100000)->Unit(benchmark::kMillisecond);

// The whole reload over a real results table: the TITL_TAG walk of one
// subject's 100,000 rows (and another subject's 10,000 that the seek
// skips), the view and duplicate tests and the pane.
void BM_ReloadFromTable(benchmark::State& state) {
  Setup setup;
  CAgentApp& app = *setup.app;
  CResultTable* table = app.doc().results_table();
  if (table == nullptr || !table->is_open()) {
    state.SkipWithError("no results table");
    return;
  }
  const int64_t n = state.range(0);
  {
    ResultCursor cursor = table->NewCursor();
    for (int64_t i = 0; i < n + 10000; ++i) {
      CResult r(platform::DefaultClock());
      const bool other = i >= n;
      r.set_own_subject(other ? "Other" : "News");
      r.set_own_search("Alpha");
      char title[64], url[96];
      std::snprintf(title, sizeof title, "Result title %07lld about something",
                    static_cast<long long>(i));
      std::snprintf(url, sizeof url, "http://host%07lld.example.com/page.html",
                    static_cast<long long>(i * 7919 % 1000003));
      r.set_title(title);
      r.set_url(url);
      r.set_status(i % 3 == 0 ? 'O' : 'N');
      cursor.AppendStart();
      Check(PutResultFields(cursor, r), "the fields");
      Check(cursor.Append(), "append");
    }
  }
  // "News" and its search "Alpha" are selected by the open.
  app.doc().OnSubjectSelected();
  for (auto _ : state) {
    ReloadResultsPane(app);
    benchmark::DoNotOptimize(app.results_pane().size());
  }
  state.counters["rows_shown"] = static_cast<double>(app.results_pane().size());
}
BENCHMARK(BM_ReloadFromTable)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pane alone: sorted inserts in random order.
void BM_ListPaneRandomInserts(benchmark::State& state) {
  std::vector<std::string> texts;
  std::mt19937 rng(1);
  for (int64_t i = 0; i < state.range(0); ++i) texts.push_back(std::to_string(rng()));
  for (auto _ : state) {
    ListPane pane(ListPane::SelectionMode::kExtended);
    for (const std::string& t : texts) pane.AddSorted(t, t, t);
    benchmark::DoNotOptimize(pane.size());
  }
}
BENCHMARK(BM_ListPaneRandomInserts)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vabix

BENCHMARK_MAIN();
