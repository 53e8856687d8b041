// A run of 200 searches against a search engine on 127.0.0.1, each answer
// a page of 50 links, once against an empty results table and once against
// one that already holds 100,000 earlier results of the subject (mostly
// Old, every tenth still New from the run before), printed side by side.
// First each step of Search Selected Subject on its own: the status reset,
// the searches (beside the same 200 pages fetched with the HTTP client
// alone), the walk for monitored results, the written page and the Results
// pane's refill; then the whole command as the program runs it, and the
// pane reloaded with every row, Old ones included (goal: under a second).
// A step whose time per search grows with the table is work that does not
// belong to a search.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "check.h"
#include "core/app/agent_app.h"
#include "core/document/is_doc.h"
#include "core/env/command_ids.h"
#include "core/monitor/monitor.h"
#include "core/net/app_net.h"
#include "core/net/page_fetcher.h"
#include "core/output/after_write.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/results/results_pane.h"
#include "core/search/search_runner.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "quiet_ui.h"
#include "support/loopback_engine.h"
#include "xbase/table.h"

namespace vabix {
namespace {

const int kSearches =
    std::getenv("VABIX_BENCH_SEARCHES") ? std::atoi(std::getenv("VABIX_BENCH_SEARCHES")) : 200;
constexpr int kLinksPerPage = 50;
const int kEarlierRows =
    std::getenv("VABIX_BENCH_ROWS") ? std::atoi(std::getenv("VABIX_BENCH_ROWS")) : 100000;

std::string PageFor(const std::string& path) {
  std::string page = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>\n";
  for (int i = 0; i < kLinksPerPage; ++i) {
    page += "<p><a href=\"http://www.example" + std::to_string(i) + ".com" + path + "/" +
            std::to_string(i) + ".html\">Result " + std::to_string(i) + " for " + path +
            "</a> some text about it.</p>\n";
  }
  return page + "</body></html>\n";
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall time and this thread's CPU time in milliseconds. The engine answers
// on a thread of its own, so the CPU time is the program's alone and stays
// near its figure on a machine other jobs share.
struct Time {
  double wall = 0;
  double cpu = 0;
};

class Stopwatch {
 public:
  Stopwatch() : wall_(std::chrono::steady_clock::now()), cpu_(ThreadCpuMs()) {}
  Time Read() const { return {Seconds(wall_) * 1e3, ThreadCpuMs() - cpu_}; }

 private:
  std::chrono::steady_clock::time_point wall_;
  double cpu_;
};

// Each step of the command timed on its own, then the whole command.
struct Figures {
  long long rows = 0;
  double fill_seconds = 0;
  Time fetch, reset, searches, monitor, write, refill, whole, reload_all;
  size_t pane_rows = 0;
};

Figures Measure(test::LoopbackEngine& engine, int earlier_rows) {
  Figures f;
  char pattern[] = "/tmp/vabix-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  setenv("TMPDIR", folder.c_str(), 1);
  const std::string dir = folder + "/Doc.DIR";
  (void)platform::CreateDirectoryOnce(dir).ok();
  std::string sss = "[Header]\r\nTitle=Bench\r\n";
  for (int i = 1; i <= kSearches; ++i) {
    sss += "[" + std::to_string(i) + "]\r\nTitle=Search " + std::to_string(i) +
           "\r\nServer=" + engine.HostText() + "\r\nType=GET\r\nURL=/s" + std::to_string(i) +
           "\r\n";
  }
  (void)platform::WriteFileAtomic(dir + "/BENCH1.SSS", sss).ok();
  const std::string doc = folder + "/Doc.NUT";
  (void)platform::WriteProfileString(doc, "VABIX", "Dir", dir).ok();
  // The page is written after the run; no box offers to show it (a viewer
  // started is not the program's time).
  (void)platform::WriteProfileString(doc, "W", "Notify", "0").ok();
  (void)platform::WriteProfileString(folder + "/vabix.INI", "vabix", "Install", "1").ok();

  QuietUi ui;
  auto app = std::make_unique<CAgentApp>(ui, folder + "/vabix");
  app->doc().OnOpenDocument(doc);
  CResultTable& table = *app->doc().results_table();

  // The subject's earlier results, spread over its searches: Old, and every
  // tenth New from the run before.
  // Stored a thousand rows to a lock, as a harvest stores a page's links
  // under one.
  const auto start = std::chrono::steady_clock::now();
  std::optional<ResultBatch> batch;
  for (int i = 0; i < earlier_rows; ++i) {
    if (i % 1000 == 0) {
      if (batch) Check(batch->End(), "a batch of earlier results");
      batch.emplace(table);
      Check(batch->status(), "a batch of earlier results");
    }
    CResult r;
    r.set_own_subject("Bench");
    r.set_own_search("Search " + std::to_string(i % kSearches + 1));
    r.set_title("Earlier result " + std::to_string(i));
    r.set_url("http://old" + std::to_string(i) + ".example.org/page.html");
    r.set_status(i % 10 == 0 ? 'N' : 'O');
    Check(AddOrTouchResult(table, r), "an earlier result");
  }
  if (batch) Check(batch->End(), "a batch of earlier results");
  (void)table.table()->Flush().ok();
  f.fill_seconds = Seconds(start);
  f.rows = table.RecordCount();

  // The fetches alone.
  const std::string out = folder + "/fetch.htm";
  Check(NetStartup(*app) == 0, "NetStartup");
  Stopwatch watch;
  for (int i = 1; i <= kSearches; ++i) {
    const int s = HttpConnect(*app, engine.HostText(), 80);
    const int file =
        HttpSendRequest(*app, "", engine.HostText(), s, "GET", "/s" + std::to_string(i), "", out);
    while (HttpReceiveChunk(*app, s, file) > 0) {
    }
    HttpCloseSocket(*app, s);
  }
  f.fetch = watch.Read();

  // The steps of Search Selected Subject one by one, in its order.
  CSubject& subject = *app->doc().subjects()[0];
  app->doc().set_search_state(SearchState::kSearching);
  watch = Stopwatch();
  Check(ResetStatus(table, ui, std::string_view("Bench"), 'N', 'O'), "the status reset");
  f.reset = watch.Read();
  watch = Stopwatch();
  for (const auto& search : subject.searches()) app->search_runner().RunSearch(*search);
  f.searches = watch.Read();
  watch = Stopwatch();
  MonitorResults(*app, app->search_runner().fetcher(), "Bench");
  f.monitor = watch.Read();
  app->doc().set_search_state(SearchState::kIdle);
  NetCleanup(*app);
  watch = Stopwatch();
  AfterWrite(*app, false, true);
  f.write = watch.Read();
  app->doc().OnSubjectSelected();
  watch = Stopwatch();
  ReloadResultsPane(*app);
  f.refill = watch.Read();

  // The whole command as the program runs it (every link found again now).
  // Found again in the same second, a link's TAGGED would not change and
  // nothing would be written: the command starts in a later second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  watch = Stopwatch();
  app->search_runner().SearchSelectedSubject();
  f.whole = watch.Read();

  // The pane with every row shown, Old ones included.
  app->check_marks().SetChecked(cmd::kIncludeOld, true);
  watch = Stopwatch();
  ReloadResultsPane(*app);
  f.reload_all = watch.Read();
  f.pane_rows = app->results_pane().size();

  app.reset();
  const std::string command = "rm -rf '" + folder + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "left %s\n", folder.c_str());
  return f;
}

void PrintLine(const char* name, Time empty, Time full) {
  std::printf("%-36s %8.1f %8.1f %6.2f %8.1f %8.1f %6.2f %7.2f\n", name, empty.wall, empty.cpu,
              empty.cpu / kSearches, full.wall, full.cpu, full.cpu / kSearches,
              (full.cpu - empty.cpu) / kSearches);
}

Time Minus(Time a, Time b) { return {a.wall - b.wall, a.cpu - b.cpu}; }

}  // namespace
}  // namespace vabix

int main() {
  using namespace vabix;
  test::LoopbackEngine engine(
      [](const std::string& request) { return PageFor(test::RequestPath(request)); },
      std::chrono::minutes(10));

  const Figures empty = Measure(engine, 0);
  const Figures full = Measure(engine, kEarlierRows);

  std::printf("\n%d searches of %d links each; %lld earlier results stored in %.1f s\n", kSearches,
              kLinksPerPage, full.rows, full.fill_seconds);
  std::printf("%-36s %24s %24s %7s\n", "", "empty table", "with the earlier rows", "added");
  std::printf("%-36s %8s %8s %6s %8s %8s %6s %7s\n", "(milliseconds)", "wall", "cpu", "/srch",
              "wall", "cpu", "/srch", "/srch");
  PrintLine("Fetches alone", empty.fetch, full.fetch);
  PrintLine("Status reset (N to O)", empty.reset, full.reset);
  PrintLine("RunSearch for each", empty.searches, full.searches);
  PrintLine("  beyond the fetch", Minus(empty.searches, empty.fetch),
            Minus(full.searches, full.fetch));
  PrintLine("Walk for monitored results", empty.monitor, full.monitor);
  PrintLine("Results page written", empty.write, full.write);
  PrintLine("Results pane refill (New, Modified)", empty.refill, full.refill);
  PrintLine("Search Selected Subject, whole", empty.whole, full.whole);
  std::printf("Results pane reload with Old: %zu rows in %.0f ms (goal: under 1000 ms)\n",
              full.pane_rows, full.reload_all.wall);
  return 0;
}
