#include "core/results/results_pane.h"

#include <chrono>
#include <set>

#include "core/app/agent_app.h"
#include "core/document/commands.h"
#include "core/document/is_doc.h"
#include "core/results/view_options.h"

namespace vabix {
namespace {

// A pump costs a microsecond or two; after every row of a large subject
// that is a good part of the load. Waiting input is run at the first row and
// then whenever this much time has passed, which keeps the window alive and
// lets a new request end the load within a few milliseconds.
constexpr auto kPumpInterval = std::chrono::milliseconds(5);

class Pumper {
 public:
  explicit Pumper(Ui& ui) : ui_(ui) {}
  void MaybePump() {
    const auto now = std::chrono::steady_clock::now();
    if (pumped_ && now - last_ < kPumpInterval) return;
    pumped_ = true;
    last_ = now;
    ui_.PumpMessages();
  }

 private:
  Ui& ui_;
  bool pumped_ = false;
  std::chrono::steady_clock::time_point last_;
};

// One pass of the load. Returns the rows added.
int FillOnce(CAgentApp& app, ResultRowSource& rows, Pumper& pumper) {
  ListPane& pane = app.results_pane();
  const ListPane& subjects = app.subjects_pane();
  if (subjects.SelectedCount() == 0) return 0;
  Ui& ui = app.ui();
  ui.SetWaitCursor(true);
  const std::string subject = subjects.Text(subjects.SelectedRows().front());
  // The texts, not the positions: a nested command may change the Searches
  // pane while this pass pumps.
  std::set<std::string, std::less<>> searches;
  for (size_t row : app.searches_pane().SelectedRows()) {
    searches.insert(app.searches_pane().Text(row));
  }
  const CheckMarks& marks = app.check_marks();
  const bool by_date = marks.IsChecked(cmd::kSortByDate);
  int added = 0;
  if (!searches.empty() && rows.SeekSubject(subject, by_date)) {
    const int& loading_count = app.pane_state().loading_count;
    ResultRowFields row;
    while (loading_count <= 1) {
      rows.Read(&row);
      if (row.subject != subject) break;
      if (!row.deleted && searches.count(row.search) != 0) {
        pumper.MaybePump();
        const ViewRow view{row.stat, row.type, row.viewed, row.title, row.url};
        if (PassesView(app, view, true)) {
          // Read the display mode per row: the pass started under one mode
          // ends at its next row when the mode changed.
          const bool show_urls = marks.IsChecked(cmd::kShowUrls);
          std::string shown = show_urls ? row.url : row.title;
          std::string other = show_urls ? row.title : row.url;
          if (by_date) {
            pane.AddAtEnd(std::move(shown), std::to_string(row.recno), std::move(other));
          } else {
            pane.AddSorted(std::move(shown), std::to_string(row.recno), std::move(other));
          }
          ++added;
        }
      }
      if (!rows.Skip()) break;
    }
  }
  ui.SetWaitCursor(false);
  return added;
}

}  // namespace

int LoadResultsPane(CAgentApp& app, ResultRowSource* rows) {
  CIsDoc& doc = app.doc();
  if (!doc.loaded() || rows == nullptr) return 0;
  int& loading_count = app.pane_state().loading_count;
  ++loading_count;
  if (doc.results_loading()) return 0;  // the running load sees the count and starts over

  Pumper pumper(app.ui());
  int added = 0;
  for (;;) {
    doc.set_results_loading(true);
    app.ui().SetCountPane("LDNG");
    app.results_pane().Clear();
    added = FillOnce(app, *rows, pumper);
    --loading_count;
    doc.set_results_loading(false);
    // Each request that came during this pass costs one more pass; all but
    // the last of them end at once, and the last fills the pane.
    if (loading_count == 0) break;
  }
  return added;
}

int LoadResultsPane(CAgentApp& app) {
  std::unique_ptr<ResultRowSource> rows = OpenResultRows(app);
  return LoadResultsPane(app, rows.get());
}

void ShowResultsCount(CAgentApp& app) {
  app.ui().SetCountPane(std::to_string(app.results_pane().size()));
}

void ReloadResultsPane(CAgentApp& app) {
  LoadResultsPane(app);
  // A nested request returns while the outer load still runs; the outer one
  // shows the count when it ends.
  if (!app.doc().results_loading()) ShowResultsCount(app);
}

std::unique_ptr<ResultRowSource> OpenResultRows(CAgentApp&) {
  // The document keeps no results table yet, so there is nothing to walk.
  return nullptr;
}

bool IsResultsLoading(CAgentApp& app) { return app.doc().results_loading(); }

}  // namespace vabix
