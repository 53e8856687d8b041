#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"
#include "core/env/view_keys.h"

// The View options: which results the Results pane shows and in which order.
// While the program runs they are the check marks of their menu items
// (CheckMarks, keyed by command id); the document's "View" section keeps a
// copy written on every change and read when the document opens. The writer
// keeps its own copies in sections "W" and "U" as ViewOptions.
namespace vabix {

class AppContext;
class CheckMarks;

// The thirteen view flags in their stored order; each is 1 or 0.
struct ViewOptions {
  int32_t include_new = 1;
  int32_t include_modified = 1;
  int32_t include_old = 0;
  int32_t include_rejects = 0;
  int32_t ex_dup_titles = 0;
  int32_t ex_dup_urls = 1;
  int32_t ex_monitored = 0;
  int32_t ex_non_monitored = 0;
  int32_t ex_viewed = 0;
  int32_t ex_non_viewed = 0;
  int32_t vertical_layout = 0;
  int32_t alpha = 1;
  int32_t by_date = 0;

  // Keys New, Modified, Old, Rejects, ExDupTitles, ExDupURLs, ExMonitored,
  // ExNonMonitored, ExViewed, ExNonViewed, VerticalLayout, Alpha, ByDate of
  // `section` in the document file `doc_path`; a missing key gives the
  // default above, any value other than 0 reads as 1.
  static ViewOptions Read(const std::string& doc_path, std::string_view section);
  // All thirteen keys as "1" or "0".
  Status Write(const std::string& doc_path, std::string_view section) const;

  // The twelve menu items New ... ByDate (Vertical Layout is not one of them:
  // its mark follows the program settings).
  static ViewOptions FromMarks(const CheckMarks& marks);
  void ApplyToMarks(CheckMarks& marks) const;

  bool operator==(const ViewOptions&) const = default;
};

// "NMOR" and "T U M N V nV" (without blanks) for the checked items, in that
// order.
std::string IncludeLetters(const CheckMarks& marks);
std::string ExcludeLetters(const CheckMarks& marks);
// Writes both letter panes (2001 and 2003) from the check marks.
void ShowViewLetters(AppContext& app);

// Flips the mark of `command_id`; with `reload` refreshes the letter panes
// and reloads the Results pane through the document. Returns the new state.
bool ToggleViewOption(AppContext& app, int command_id, bool reload);
// Writes the mark's key to the open document's "View" section.
void SaveViewKey(AppContext& app, int command_id);
// The command handler of one View, logging or Keep Source toggle, pairs
// included: Exclude Monitored / Non-Monitored and Exclude Viewed /
// Non-Viewed are never both on; Alphabetical / Sort by Date always exactly
// one on. Every mark it changes has its key written.
void RunViewToggle(AppContext& app, int command_id);

// The letters and texts of one results row that the view tests. `title` and
// `url` are trimmed.
struct ViewRow {
  char stat = 'N';
  char type = 'N';
  char viewed = 'N';
  std::string_view title;
  std::string_view url;
};
// Whether the row passes the include and exclude options (a TYPE of C never
// passes); with `dup`, also that it is not a duplicate of a row already in
// the Results pane.
bool PassesView(AppContext& app, const ViewRow& row, bool dup);
// The include and exclude test alone, from the marks.
bool PassesViewLetters(const CheckMarks& marks, char stat, char type, char viewed);
// Whether the Results pane already has a row whose title begins with
// `title` (Duplicate Titles on) or, failing that, whose URL begins with
// `url` (Duplicate URLs on), without regard to case. O(log n).
bool IsDuplicateRow(AppContext& app, std::string_view title, std::string_view url);

}  // namespace vabix
