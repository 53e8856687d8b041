// Harvesting an answer page: the scan alone (links counted, not stored)
// over a 10 MB page with 50,000 anchors, with the stop test after every
// character and the pump throttle, beside Python lxml taking the same links
// from the same file; then the same page harvested into an empty results
// table and once more (every link touched), beside lxml with SQLite doing
// the same work (seven equivalent indexes, one transaction per pass).
// The peer is bench/harvest_peer.py, found through $VABIX_HARVEST_PEER.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/app/agent_app.h"
#include "core/document/is_doc.h"
#include "core/plugins/search_definition.h"
#include "core/results/result_table.h"
#include "core/search/harvest.h"
#include "core/search/link_scanner.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "quiet_ui.h"
#include "xbase/table.h"

namespace vabix {
namespace {

constexpr int kAnchors = 50000;
constexpr size_t kPageBytes = 10 * 1000 * 1000;

// An answer page as engines write them: a head, result blocks of text and
// markup around each anchor, some anchors quoted, some not.
std::string MakePage() {
  std::vector<std::string> anchors;
  size_t anchor_bytes = 0;
  for (int i = 0; i < kAnchors; ++i) {
    char anchor[256];
    if (i % 2 == 0) {
      std::snprintf(anchor, sizeof anchor,
                    "<p class=r><a href=\"http://www.site%d.example/path/%d/page.html?q=%d&r=x\">"
                    "Result %d about things</a>\n<span>",
                    i % 997, i, i, i);
    } else {
      std::snprintf(anchor, sizeof anchor,
                    "<p class=r><A HREF=http://www.site%d.example/p%d.htm target=_top>"
                    "Result %d <i>in italics</i></A>\n<span>",
                    i % 991, i, i);
    }
    anchors.emplace_back(anchor);
    anchor_bytes += anchors.back().size() + 12;
  }
  // Text between the anchors fills the page to its size.
  const size_t filler = (kPageBytes - anchor_bytes) / kAnchors;
  std::string text;
  while (text.size() < filler) text += "lorem ipsum <b>dolor</b> sit amet, consectetur ";
  text.resize(filler);
  std::string page = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>\n";
  page.reserve(kPageBytes + 4096);
  for (const std::string& anchor : anchors) {
    page += anchor;
    page += text;
    page += "</span></p>\n";
  }
  page += "</body></html>\n";
  return page;
}

const std::string& Page() {
  static const std::string page = MakePage();
  return page;
}

SearchState g_state = SearchState::kSearching;

// Counts the links the rules pass; pumps (here: does nothing) when 5 ms
// have passed, as the storing harvest does.
struct CountingSink {
  const SearchState& state = g_state;
  std::vector<std::string> rules{"SWebCrawler/WebQuery.html"};
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  int pumps = 0;

  bool StopRequested() const { return state == SearchState::kStopRequested; }
  bool Link(const FoundLink& link) {
    const bool rejected = IsExcludedLink(rules, link.url, link.title);
    Tick();
    return !rejected;
  }
  void Tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(5)) return;
    ++pumps;
    benchmark::ClobberMemory();
    last = now;
  }
};

double g_scan_seconds = 0;

void BM_ScanCounting(benchmark::State& state) {
  const std::string& page = Page();
  int count = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    CountingSink sink;
    count = ScanLinks(page, sink);
    benchmark::DoNotOptimize(count);
  }
  g_scan_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                   static_cast<double>(state.iterations());
  state.counters["links"] = count;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ScanCounting)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A document with one subject and one search in a scratch folder.
struct Setup {
  Setup() {
    char pattern[] = "/tmp/vabix-bench-XXXXXX";
    folder = mkdtemp(pattern);
    const std::string dir = folder + "/Doc.DIR";
    (void)platform::CreateDirectoryOnce(dir).ok();
    (void)platform::WriteProfileString(dir + "/BENCH1.SSS", "Header", "Title", "Bench").ok();
    (void)platform::WriteProfileString(dir + "/BENCH1.SSS", "1", "Title", "Harvest").ok();
    doc = folder + "/Doc.NUT";
    (void)platform::WriteProfileString(doc, "VABIX", "Dir", dir).ok();
    (void)platform::WriteProfileString(folder + "/vabix.INI", "vabix", "Install", "1").ok();
    app = std::make_unique<CAgentApp>(ui, folder + "/vabix");
    app->doc().OnOpenDocument(doc);
  }
  ~Setup() {
    app.reset();
    const std::string command = "rm -rf '" + folder + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "left %s\n", folder.c_str());
  }
  std::string folder, doc;
  QuietUi ui;
  std::unique_ptr<CAgentApp> app;
};

struct StoreTimes {
  double first = 0, second = 0;
  int count = 0;
};

StoreTimes HarvestTwice() {
  Setup setup;
  CAgentApp& app = *setup.app;
  app.doc().set_search_state(SearchState::kSearching);
  CSearch& search = *app.doc().subjects()[0]->searches()[0];
  StoreTimes times;
  for (double* seconds : {&times.first, &times.second}) {
    const auto start = std::chrono::steady_clock::now();
    times.count = HarvestLinks(app, search, Page());
    (void)app.doc().results_table()->table()->Flush().ok();
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return times;
}

// Runs the peer and returns its "name value" lines.
std::vector<std::pair<std::string, double>> RunPeer(const std::string& page_file, bool store) {
  std::vector<std::pair<std::string, double>> values;
  const char* peer = std::getenv("VABIX_HARVEST_PEER");
  if (peer == nullptr) return values;
  // The system's interpreter, which the Debian package serves.
  const char* python = platform::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string command = std::string(python) + " '" + std::string(peer) + "' '" + page_file +
                              "'" + (store ? " --store" : "");
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return values;
  char name[64];
  double value = 0;
  while (std::fscanf(out, "%63s %lf", name, &value) == 2) values.emplace_back(name, value);
  pclose(out);
  return values;
}

double Value(const std::vector<std::pair<std::string, double>>& values, const std::string& name) {
  for (const auto& [n, v] : values) {
    if (n == name) return v;
  }
  return 0;
}

}  // namespace
}  // namespace vabix

int main(int argc, char** argv) {
  using namespace vabix;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  char pattern[] = "/tmp/vabix-page-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string page_file = folder + "/page.htm";
  std::ofstream(page_file, std::ios::binary) << Page();

  const double mb = static_cast<double>(Page().size()) / 1e6;
  std::printf("\nPage: %.1f MB, %d anchors\n", mb, kAnchors);
  std::printf("Scan, counted:        %8.1f ms  %7.0f MB/s\n", g_scan_seconds * 1e3,
              mb / g_scan_seconds);
  const auto scan_peer = RunPeer(page_file, false);
  if (const double lxml = Value(scan_peer, "scan"); lxml > 0) {
    std::printf("lxml, same links:     %8.1f ms  %7.0f MB/s  (%d links)\n", lxml * 1e3, mb / lxml,
                static_cast<int>(Value(scan_peer, "links")));
    std::printf("Scan is %.1f times lxml (goal: at least 10)\n", lxml / g_scan_seconds);
  } else {
    std::printf("lxml peer not run (python3-lxml missing or VABIX_HARVEST_PEER unset)\n");
  }

  const StoreTimes times = HarvestTwice();
  std::printf("\nHarvest into an empty table: %8.1f ms (%d links counted)\n", times.first * 1e3,
              times.count);
  std::printf("Harvest again (all touched): %8.1f ms\n", times.second * 1e3);
  const auto store_peer = RunPeer(page_file, true);
  const double peer1 = Value(store_peer, "store1"), peer2 = Value(store_peer, "store2");
  if (peer1 > 0) {
    std::printf("lxml + SQLite, empty:        %8.1f ms\n", peer1 * 1e3);
    std::printf("lxml + SQLite, again:        %8.1f ms\n", peer2 * 1e3);
    std::printf("Ratio peer/ours: %.2f first, %.2f again (goal: at least 1)\n", peer1 / times.first,
                peer2 / times.second);
  }
  (void)vabix::platform::RemoveFile(page_file).ok();
  (void)vabix::platform::RemoveEmptyDirectory(folder).ok();
  return 0;
}
