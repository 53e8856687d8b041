// The Results pane as the screen shows it: 100,000 rows arriving one by one
// into a list with its view attached, and scrolling through them. Runs
// offscreen unless a display is chosen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <cstdlib>
#include <random>
#include <string>

#include "core/ui/list_pane.h"
#include "gui/ui/is_view.h"

namespace {

constexpr int kRows = 100000;

std::string RowText(int i) {
  return "Result page number " + std::to_string((i * 7919) % kRows) + " about gardening";
}

// Every row added in sorted order with the view following, as a load does,
// until the view shows them all.
void BM_LoadShownPane(benchmark::State& state) {
  for (auto _ : state) {
    vabix::ListPane pane(vabix::ListPane::SelectionMode::kExtended);
    vabix::CIsView view(2, QStringLiteral("Results"), pane);
    view.resize(400, 600);
    view.show();
    for (int i = 0; i < kRows; ++i) {
      pane.AddSorted(RowText(i), std::to_string(i + 1));
      if (i % 64 == 0) QCoreApplication::processEvents();
    }
    view.model()->Flush();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(view.model()->rowCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LoadShownPane)->Unit(benchmark::kMillisecond);

// One jump to a random place in the list and the repaint of what shows.
void BM_ScrollFullPane(benchmark::State& state) {
  vabix::ListPane pane(vabix::ListPane::SelectionMode::kExtended);
  for (int i = 0; i < kRows; ++i) pane.AddSorted(RowText(i), std::to_string(i + 1));
  vabix::CIsView view(2, QStringLiteral("Results"), pane);
  view.resize(400, 600);
  view.show();
  QCoreApplication::processEvents();
  QScrollBar* bar = view.list()->verticalScrollBar();
  std::mt19937 random(7);
  for (auto _ : state) {
    bar->setValue(static_cast<int>(random() % static_cast<unsigned>(bar->maximum() + 1)));
    view.list()->viewport()->repaint();
  }
}
BENCHMARK(BM_ScrollFullPane)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
