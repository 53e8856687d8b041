#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>

// The window-wide state of the three panes, which lower layers read (the
// Results pane's loader counts its requests here) and the pane controller
// (core/app/panes.h) drives.
namespace vabix {

// The panes in their fixed order. The numbers are the views' positions.
enum class PaneId { kSubjects = 0, kSearches = 1, kResults = 2 };

// Where features built elsewhere plug into the window's commands and panes.
// An unset hook does nothing.
struct WindowHooks {
  // Handlers of commands whose table entry says CommandHandler::kLater,
  // keyed by command id; DispatchCommand runs one once the rule holds.
  std::map<int, std::function<void()>> commands;
  // Edit on the Searches pane: edit the selected search with its engine.
  std::function<void()> edit_search;
  // Launch, double-click or Enter on the Searches pane: show the selected
  // search's kept result page.
  std::function<void()> show_search_page;
  // Launch, double-click or Enter on the Results pane: open the selected
  // result in the browser.
  std::function<void()> launch_result;
};

// Window-wide state of the panes; lives in the application for the life of
// the program (it survives document changes).
struct ThreePaneState {
  // The frame's active view: the one whose header is drawn in blue and that
  // Insert, Edit, Delete and Launch act on.
  PaneId active = PaneId::kSubjects;
  // Per pane, flipped by each activation of Searches and Results; the first
  // activation therefore clears the selection and the second selects all.
  std::array<int, 3> select_all_toggle{1, 1, 1};
  // LoadingCount: pending requests to fill the Results pane, 0 when idle.
  // The loading flag itself is the document's (CIsDoc::results_loading).
  int loading_count = 0;
  // The record whose title or URL the message pane shows for the Results
  // pane's current line, 0 when it shows none. A refill or a removed row
  // takes that text away, so that it never names a result no longer there.
  int64_t shown_result_record = 0;
  WindowHooks hooks;
};

}  // namespace vabix
