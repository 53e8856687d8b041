#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "core/results/result.h"
#include "core/results/result_table.h"
#include "core/ui/ui.h"
#include "platform/clock.h"

// The operations on rows of the results table. Each one opens its own
// cursor, positions it itself and writes what it changed before it returns.
// Every operation does nothing (and returns 0) when the table is not open.
// Those given a record number take it from the Results pane: once the table
// was packed since the pane was filled (CResultTable::RecordNumbersHold),
// here or by another copy of the program, they do as for a row that is not
// there.
namespace vabix {

class ListPane;

// Whether the row a cursor stands on still passes the Results pane's view
// (the view test without the duplicate test).
using RowTest = std::function<bool(const ResultCursor&)>;

// The record number of the row holding the record's subject, search, title
// and URL, compared as they are stored (cut to the column widths); deleted
// rows included. 0 when there is none.
int64_t FindResult(CResultTable& table, const CResult& result);

// Stores a found link: a row already holding it only gets TAGGED renewed;
// otherwise a new row is appended from the record. Returns the write's
// failure (also kept by the table, which then stores nothing more).
[[nodiscard]] Status AddOrTouchResult(CResultTable& table, const CResult& result,
                                      const platform::Clock& clock = platform::DefaultClock());

// Writes all twelve columns of the cursor's row from the record; stops at
// the first column refused.
[[nodiscard]] Status PutResultFields(ResultCursor& cursor, const CResult& result);

// Reads row `record_number` into `result` (which keeps no owner: subject
// and search go to its own copies). Returns 0.
int LoadResult(CResultTable& table, CResult& result, int64_t record_number);
// Writes the record into the existing row `record_number` (nothing for a
// row that is not there).
[[nodiscard]] Status SaveResult(CResultTable& table, const CResult& result, int64_t record_number);
// Sets TAGGED of the row to the current time (nothing for a row that is
// not there).
[[nodiscard]] Status TouchResult(CResultTable& table, int64_t record_number,
                                 const platform::Clock& clock = platform::DefaultClock());

// Writes `letter` into the column at 1-based `column` of the row; returns
// `passes` for the row afterwards (1 or 0). 0 for a row that is not there;
// -1 when the write failed (the row is unchanged).
[[nodiscard]] int SetResultField(CResultTable& table, int64_t record_number, int column,
                                 char letter, const RowTest& passes);
// The same test without changing anything.
int StillShown(CResultTable& table, int64_t record_number, const RowTest& passes);

// Marks deleted every row of `subject` (with `search` and `title` when they
// are given), asking first for each when `confirm` is set, and removes their
// lines from `results_pane`. A missing subject is refused with a message.
// Returns the number of rows deleted.
int DeleteResults(CResultTable& table, Ui& ui, ListPane& results_pane, bool confirm,
                  std::optional<std::string_view> subject, std::optional<std::string_view> search,
                  std::optional<std::string_view> title);
// Removes the pane line whose record-number companion is `record_number`
// and shows the new count. 1 when there was one, else 0.
int RemoveResultRow(ListPane& results_pane, Ui& ui, int64_t record_number);

// Changes STAT from `from` to `to`, for the rows of `subject` or, without
// one, for every row; costs the rows it changes, not the table's size. Shows
// progress and pumps messages every 50 of those rows; a row that messages
// run meanwhile changed or added is left as it is then. Stops at a failed
// write and returns it.
[[nodiscard]] Status ResetStatus(CResultTable& table, Ui& ui,
                                 std::optional<std::string_view> subject, char from, char to);

// The figures of the Database Status dialog; deleted rows count like the
// others.
struct ResultCounts {
  int64_t total = 0;
  int64_t status_new = 0;
  int64_t status_old = 0;
  int64_t status_modified = 0;
  int64_t status_rejected = 0;
  int64_t valid = 0;  // STAT other than R
  int64_t type_not_monitored = 0;
  int64_t type_monitored = 0;
  int64_t viewed = 0;
  int64_t not_viewed = 0;
};
// One pass over the table, showing "Scanning %ld" every 50 rows and
// emptying the message pane at the end.
ResultCounts CountResults(CResultTable& table, Ui& ui);

// The box that reports a pack's code.
MessageBoxRequest PackMessage(int code);
// Packs the table and reports the outcome in one box (a pack that could
// not write is reported by the table's WriteFailureReporter instead).
// Returns the pack's code (0 on success).
int PackResults(CResultTable& table, Ui& ui);

}  // namespace vabix
