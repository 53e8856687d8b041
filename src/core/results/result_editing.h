#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ui/ui.h"

// Adding a result by hand and editing one through the Add/Edit URL dialog
// (Ui::EditResultDialog). The dialog edits a ResultEditFields; these
// functions move a CResult to and from it and the record to and from the
// results table.
namespace vabix {

class AppContext;
class CResult;

inline constexpr size_t kEditTitleMax = 79;
inline constexpr size_t kEditUrlMax = 254;
// The help topic of the dialog's Help button.
inline constexpr int kUrlEditHelpTopic = 89;

// "First Found: 07/25/95 14:03:05": the label and the time in local time.
std::string TimeLine(std::string_view label, int64_t seconds);

// What the dialog shows for `result`: exactly the radio of its status
// letter (none for another letter), Monitor for TYPE D, Viewed for Y, and
// the three time lines.
ResultEditFields FieldsFromResult(const CResult& result);
// OK: the title cut to 79 characters and the URL to 254; the status of the
// checked radio (unchanged with none); TYPE D or N (a hidden C becomes N);
// VIEWED Y or N. Times, subject, search, gather and crc stay.
void ApplyResultEdit(const ResultEditFields& fields, CResult& result);

// Add Result (4005): a new result of the selected subject's "Manual"
// search (made with the source "'Added Manually'" when missing), shown in
// the dialog and on OK stored (a row with the same subject, search, title
// and URL is only touched), then the Results pane is refilled.
void AddManualResult(AppContext& app);
// Edit on the Results pane: the current row's result in the dialog; on OK
// saved to its record, and its row removed when it no longer passes the
// view (its texts otherwise stay until the next reload).
void EditResult(AppContext& app);

}  // namespace vabix
