/*
 * Carries a result through the edit dialog: its values are copied into plain fields, the dialog
 * changes those, and only OK copies them back and writes the record. Adding and editing share this
 * path but differ at the end: adding stores by content and refills the pane, while editing saves
 * to a known record number and touches the pane only when the row must go.
 */
#include "core/results/result_editing.h"

#include "base/strings.h"
#include "core/document/is_doc.h"
#include "core/document/subject.h"
#include "core/env/app_context.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/results/results_pane.h"
#include "platform/clock.h"

namespace vabix {
namespace {

void FocusActivePane(AppContext& app) {
  app.ui().ShowActivePane(static_cast<int>(app.pane_state().active));
}

// The row Edit acts on: the current line, or else the first selected one.
size_t EditedRow(const ListPane& pane) {
  if (pane.current() != ListPane::kNone) return pane.current();
  // Reached when no line is current; the count check keeps front() off an empty list.
  if (pane.SelectedCount() > 0) return pane.SelectedRows().front();
  return ListPane::kNone;
}

}  // namespace

std::string TimeLine(std::string_view label, int64_t seconds) {
  return std::string(label) + platform::FormatDateTime(seconds);
}

ResultEditFields FieldsFromResult(const CResult& result) {
  ResultEditFields fields;
  fields.subject = result.subject();
  fields.search = result.search();
  fields.title = result.title();
  fields.url = result.url();
  const char status = result.status();
  // Any other letter becomes 0, which checks no radio; ApplyResultEdit then skips the status, so
  // the letter survives an edit.
  fields.status = (status == 'N' || status == 'O' || status == 'M' || status == 'R') ? status : 0;
  fields.monitor = result.type() == 'D';
  fields.viewed = result.viewed() == 'Y';
  fields.first_found_line = TimeLine("First Found: ", result.first_found());
  fields.modified_line = TimeLine("Last Modified: ", result.modified());
  fields.tagged_line = TimeLine("Last Tagged: ", result.tagged());
  return fields;
}

void ApplyResultEdit(const ResultEditFields& fields, CResult& result) {
  // The dialog's limits, 79 and 254, are below the record's own 80 and 512, so the setters cut
  // nothing more.
  result.set_title(CutTo(fields.title, kEditTitleMax));
  result.set_url(CutTo(fields.url, kEditUrlMax));
  if (fields.status != 0) result.set_status(fields.status);
  result.set_type(fields.monitor ? 'D' : 'N');
  result.set_viewed(fields.viewed ? 'Y' : 'N');
}

void AddManualResult(AppContext& app) {
  CIsDoc& doc = app.doc();
  CSubject* subject = doc.SelectedSubject();
  if (subject == nullptr) return;
  // This runs before the dialog, so a "Manual" search made here stays even when the dialog is
  // cancelled.
  CSearch* search = subject->FindOrAddSearch("Manual", "'Added Manually'");
  if (search == nullptr) return;
  CResult result(search, app.clock());
  ResultEditFields fields = FieldsFromResult(result);
  const DialogResult answer = app.ui().EditResultDialog(fields);
  // Done before the answer is looked at, so that the pane is shown as active again after Cancel
  // too.
  FocusActivePane(app);
  if (answer != DialogResult::kOk) return;
  ApplyResultEdit(fields, result);
  CResultTable* table = DocumentResultTable(app);
  // A write that fails has been reported by the table; the pane is refilled
  // from what it holds either way.
  if (table != nullptr && !AddOrTouchResult(*table, result, app.clock()).ok()) {
    app.ui().SetStatusText("The result was not stored");
  }
  doc.RefillResultsPane();
}

void EditResult(AppContext& app) {
  CResultTable* table = DocumentResultTable(app);
  ListPane& pane = app.results_pane();
  const size_t row = EditedRow(pane);
  if (table == nullptr || row == ListPane::kNone) return;
  // From here on the record number identifies the result, both for the save and for finding its
  // row again.
  const int64_t recno = RowRecordNumber(pane, row);
  CResult result(app.clock());
  LoadResult(*table, result, recno);
  ResultEditFields fields = FieldsFromResult(result);
  const DialogResult answer = app.ui().EditResultDialog(fields);
  FocusActivePane(app);
  if (answer != DialogResult::kOk) return;
  ApplyResultEdit(fields, result);
  // A write that fails has been reported by the table; the row stays as
  // the table holds it.
  if (!SaveResult(*table, result, recno).ok()) return;
  const RowTest passes = [&app](const ResultCursor& c) { return RowPassesView(app, c); };
  // Checked after the save because the test reads the stored row: a new status or title can put it
  // outside the current view.
  if (StillShown(*table, recno, passes) == 0) {
    RemoveResultRow(pane, app.ui(), recno);
    // If the removed row was also the result being shown, that has to be dropped too, or the state
    // would still name a record the pane no longer lists.
    if (app.pane_state().shown_result_record == recno) ForgetShownResult(app);
  }
}

}  // namespace vabix
