#pragma once

#include <cstddef>
#include <string_view>

#include "core/env/pane_state.h"

// The three panes of the main window as the core sees them: which one is
// active, the select-all toggles, and what happens on selection changes,
// double-clicks, Enter and the right button. The GUI draws the panes from
// their ListPanes and calls these functions for what the user does.
namespace vabix {

class CAgentApp;
class ListPane;

// "Subjects", "Searches" or "Results": drawn in the pane's header strip.
std::string_view PaneName(PaneId pane);
ListPane& PaneList(CAgentApp& app, PaneId pane);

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

// The Results pane follows other copies of the program: when the results
// table changed elsewhere since this copy last read or wrote it (a
// scheduled run appended what it found), the pane is refilled as after a
// run. Nothing happens while a command, a run or a load is under way: the
// end of the outermost command looks again, and a run's or a load's end
// refills the pane anyway.
void FollowResultsChangedElsewhere(CAgentApp& app);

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
