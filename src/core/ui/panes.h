#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string_view>

// The three panes of the main window as the core sees them: which one is
// active, the select-all toggles, and what happens on selection changes,
// double-clicks, Enter and the right button. The GUI draws the panes from
// their ListPanes and calls these functions for what the user does.
namespace vabix {

class CAgentApp;
class ListPane;

// The panes in their fixed order. The numbers are the views' positions.
enum class PaneId { kSubjects = 0, kSearches = 1, kResults = 2 };

// "Subjects", "Searches" or "Results": drawn in the pane's header strip.
std::string_view PaneName(PaneId pane);
ListPane& PaneList(CAgentApp& app, PaneId pane);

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
  WindowHooks hooks;
};

// A click in a pane's list makes it the active view (no select-all toggle).
void SetActivePane(CAgentApp& app, PaneId pane);

// The header strip was pressed, or Left/Right chose this pane: for Searches
// and Results flip the select-all toggle and set every row's selection to it
// (Searches then refills Results); then make the pane active and give its
// list the keyboard focus (Ui::ShowActivePane).
void ActivatePane(CAgentApp& app, PaneId pane);
// Right (32793) and Left (32794): Subjects -> Searches -> Results -> Subjects.
PaneId NextPane(PaneId pane);
PaneId PreviousPane(PaneId pane);

// The user changed the selection of a pane's list (the view has already set
// it in the ListPane). Programmatic changes by the core do not come here.
void OnPaneSelectionChanged(CAgentApp& app, PaneId pane);
// Double-click on a row, or Enter, in a pane's list.
void OnPaneListActivated(CAgentApp& app, PaneId pane);
// The right button was pressed over `row` of a pane's list (ListPane::kNone
// when below the last row): the row becomes the selection as a left press
// would make it, the selection change runs, and Edit (4514) is posted.
void OnPaneRightButton(CAgentApp& app, PaneId pane, size_t row);

// View "&Vertical Layout" (32791): flips the mark (refreshing the letters and
// reloading Results as every View option does), writes the opposite of the
// program settings' [View] Vertical and shows the note that the change
// takes effect at the next start.
void ToggleLayout(CAgentApp& app);

// The commands on the active pane.
void InsertOnActivePane(CAgentApp& app);
void EditOnActivePane(CAgentApp& app);
void DeleteOnActivePane(CAgentApp& app);
void LaunchOnActivePane(CAgentApp& app);

}  // namespace vabix
