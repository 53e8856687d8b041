#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/document/is_doc.h"
#include "core/results/result_table.h"

// Filling the Results pane: the rows of the selected subject that belong to
// the selected searches and pass the View options, in title order (sorted
// by the shown text) or in TAGGED order. Each pane row holds the shown text
// (the URL with Show URLs on, else the title), the record number as decimal
// text (companion 0) and the other text (companion 1).
namespace vabix {

class AppContext;
class CResultTable;
class ListPane;
class ResultCursor;

// One row of the results table as the loader reads it: subject and search
// as their columns keep them (trailing blanks gone), title and URL
// trimmed.
struct ResultRowFields {
  uint32_t recno = 0;
  bool deleted = false;
  std::string subject;
  std::string search;
  std::string title;
  std::string url;
  char type = 'N';
  char stat = 'N';
  char viewed = 'N';
};

// A walk over the results table in one subject's rows. Each load makes its
// own, so a nested operation never moves its position.
class ResultRowSource {
 public:
  virtual ~ResultRowSource() = default;
  // Selects DATE_TAG (`by_date`) or TITL_TAG and seeks `subject` as the
  // SUBJECT column stores it (cut to its width, blank-padded). True when an
  // entry begins with it (positioned there); false otherwise.
  virtual bool SeekSubject(std::string_view subject, bool by_date) = 0;
  // REQUIRES: positioned on a row (after a successful seek or skip).
  virtual void Read(ResultRowFields* row) = 0;
  // One row forward; false on anything but success.
  virtual bool Skip() = 0;
};

// The walk over the open document's results table; nullptr when the
// document has none.
std::unique_ptr<ResultRowSource> OpenResultRows(AppContext& app);

// Refills the Results pane and returns the number of rows added. Nothing
// (0) without an open document or without `rows`. While it runs it pumps
// messages; a request that arrives meanwhile (a nested call) only counts in
// LoadingCount and returns 0 at once, and the running load then stops at
// its next row and starts over, once however many requests came.
int LoadResultsPane(AppContext& app, ResultRowSource* rows);
// The same over OpenResultRows.
int LoadResultsPane(AppContext& app);
// The document's reload: LoadResultsPane, then the row count in pane 2002.
// It is the document's load_results_pane hook (CIsDoc's RefillResultsPane
// skips it while the program exits when done).
void ReloadResultsPane(AppContext& app);
// The same over `rows`.
void ReloadResultsPane(AppContext& app, ResultRowSource* rows);
// Pane 2002: the number of rows in the Results pane.
void ShowResultsCount(AppContext& app);

// Whether the Results pane is being filled (the document's loading flag).
bool IsResultsLoading(AppContext& app);

// The results table of the document `app` has just loaded, opened in its
// data folder (failures reported through the Ui; the table then has no open
// handle). The document's open_results hook.
ResultTableHandle OpenDocumentResultTable(AppContext& app,
                                          const ResultTableSharing& sharing = ResultTableSharing());
// The open document's results table; nullptr when there is none or it has
// no open handle.
CResultTable* DocumentResultTable(AppContext& app);
// Whether the row a cursor stands on passes the include and exclude
// options (the view test without the duplicate test).
bool RowPassesView(AppContext& app, const ResultCursor& cursor);

// The record number a Results pane row carries (companion 0); 0 when the
// text is not a number.
int64_t RowRecordNumber(const ListPane& pane, size_t row);

// The column and letter each of the eight setters of "Set Selected
// Result(s) To" writes; false for any other command.
bool SetterFor(int command_id, int* column, char* letter);
// One of the eight setters on the selected rows of the Results pane, from
// the last to the first; a row that no longer passes the view leaves the
// pane at once and the count follows.
void SetSelectedResults(AppContext& app, int command_id);
// Delete on the Results pane: for each selected search, from the last to
// the first, and each selected result, from the last to the first, the
// rows of the selected subject with that search and title, each asked
// about; then the pane is refilled.
void DeleteSelectedResults(AppContext& app);
// A selection change in the Results pane: the message pane shows the
// current row's title when URLs are shown and its URL otherwise, as the
// table holds them.
void ShowCurrentResultInStatus(AppContext& app);
// Empties the message pane when it shows a result's title or URL.
void ForgetShownResult(AppContext& app);

}  // namespace vabix
