// A run of 200 searches against a search engine on 127.0.0.1, each answer
// a page of 50 links: the time the program spends per search beyond the
// fetch itself (the same 200 pages fetched with the HTTP client alone), the
// whole command, and then the Results pane reloaded with the subject's
// 100,000 earlier results and the new ones shown (goal: under a second).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "check.h"
#include "core/app/agent_app.h"
#include "core/document/is_doc.h"
#include "core/env/command_ids.h"
#include "core/net/app_net.h"
#include "core/net/page_fetcher.h"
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

}  // namespace
}  // namespace vabix

int main() {
  using namespace vabix;
  test::LoopbackEngine engine(
      [](const std::string& request) { return PageFor(test::RequestPath(request)); },
      std::chrono::minutes(10));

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
  (void)platform::WriteProfileString(folder + "/vabix.INI", "vabix", "Install", "1").ok();

  QuietUi ui;
  auto app = std::make_unique<CAgentApp>(ui, folder + "/vabix");
  app->doc().OnOpenDocument(doc);
  CResultTable& table = *app->doc().results_table();

  // The subject's earlier results, spread over its searches.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kEarlierRows; ++i) {
    CResult r;
    r.set_own_subject("Bench");
    r.set_own_search("Search " + std::to_string(i % kSearches + 1));
    r.set_title("Earlier result " + std::to_string(i));
    r.set_url("http://old" + std::to_string(i) + ".example.org/page.html");
    Check(AddOrTouchResult(table, r), "an earlier result");
  }
  (void)table.table()->Flush().ok();
  std::printf("%d earlier results stored in %.1f s\n", kEarlierRows, Seconds(start));

  // The fetches alone.
  const std::string out = folder + "/fetch.htm";
  Check(NetStartup(*app) == 0, "NetStartup");
  start = std::chrono::steady_clock::now();
  for (int i = 1; i <= kSearches; ++i) {
    const int s = HttpConnect(*app, engine.HostText(), 80);
    const int file =
        HttpSendRequest(*app, "", engine.HostText(), s, "GET", "/s" + std::to_string(i), "", out);
    while (HttpReceiveChunk(*app, s, file) > 0) {
    }
    HttpCloseSocket(*app, s);
  }
  const double fetch = Seconds(start);

  // The same searches run one by one.
  CSubject& subject = *app->doc().subjects()[0];
  app->doc().set_search_state(SearchState::kSearching);
  start = std::chrono::steady_clock::now();
  for (const auto& search : subject.searches()) app->search_runner().RunSearch(*search);
  const double searches = Seconds(start);
  app->doc().set_search_state(SearchState::kIdle);
  NetCleanup(*app);
  std::printf("\n%d searches of %d links each\n", kSearches, kLinksPerPage);
  std::printf("Fetches alone:          %7.1f ms (%.2f ms each)\n", fetch * 1e3,
              fetch * 1e3 / kSearches);
  std::printf("RunSearch for each:     %7.1f ms (%.2f ms each)\n", searches * 1e3,
              searches * 1e3 / kSearches);
  std::printf("Overhead per search beyond the fetch: %.2f ms\n",
              (searches - fetch) * 1e3 / kSearches);

  // The whole command (its pane refill timed apart below).
  auto load = app->doc().hooks().load_results_pane;
  app->doc().hooks().load_results_pane = nullptr;
  app->doc().OnSubjectSelected();
  start = std::chrono::steady_clock::now();
  app->search_runner().SearchSelectedSubject();
  std::printf(
      "Search Selected Subject, whole:   %7.1f ms (status reset and monitor walk over "
      "%lld rows included)\n",
      Seconds(start) * 1e3, static_cast<long long>(table.RecordCount()));

  app->doc().hooks().load_results_pane = load;
  app->check_marks().SetChecked(cmd::kIncludeOld, true);
  start = std::chrono::steady_clock::now();
  ReloadResultsPane(*app);
  const double reload = Seconds(start);
  std::printf("Results pane reload: %zu rows in %.0f ms (goal: under 1000 ms)\n",
              app->results_pane().size(), reload * 1e3);

  app.reset();
  const std::string command = "rm -rf '" + folder + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "left %s\n", folder.c_str());
  return 0;
}
