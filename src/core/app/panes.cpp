/*
 * Turns what the user does to the three panes into changes of the core's state. Header presses,
 * clicks and the right button set the active pane or the ListPane selection; a changed selection
 * then flows on from subject to searches to results, and the window is told to update its
 * commands. The active pane, the select-all toggles and the hooks live in the application's
 * pane_state, and the commands on the active pane switch on it.
 */
#include "core/app/panes.h"

#include "core/app/agent_app.h"
#include "core/app/commands.h"
#include "core/document/is_doc.h"
#include "core/env/settings.h"
#include "core/results/result_editing.h"
#include "core/results/result_table.h"
#include "core/results/results_pane.h"
#include "core/results/view_options.h"

namespace vabix {
namespace {

// An empty std::function throws when called, so a hook that nobody has set is skipped.
void Run(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

std::string_view PaneName(PaneId pane) {
  switch (pane) {
    case PaneId::kSubjects:
      return "Subjects";
    case PaneId::kSearches:
      return "Searches";
    case PaneId::kResults:
      return "Results";
  }
  return "";
}

ListPane& PaneList(CAgentApp& app, PaneId pane) {
  switch (pane) {
    case PaneId::kSubjects:
      return app.subjects_pane();
    case PaneId::kSearches:
      return app.searches_pane();
    case PaneId::kResults:
      break;
  }
  return app.results_pane();
}

void FollowResultsChangedElsewhere(CAgentApp& app) {
  // A command, a run or a load under way may still use the pane's rows; the
  // end of the outermost command looks again, and runs and loads refill the
  // pane themselves.
  if (app.commands_running() > 0) return;
  CIsDoc& doc = app.doc();
  if (!doc.loaded() || doc.search_state() != SearchState::kIdle || doc.results_loading()) return;
  CResultTable* table = DocumentResultTable(app);
  if (table == nullptr || !table->ChangedElsewhere()) return;
  doc.RefillResultsPane();
}

PaneId NextPane(PaneId pane) { return static_cast<PaneId>((static_cast<int>(pane) + 1) % 3); }

// Adding 2 modulo 3 steps back by one without going below zero: 0 gives 2, 2 gives 1.
PaneId PreviousPane(PaneId pane) { return static_cast<PaneId>((static_cast<int>(pane) + 2) % 3); }

void SetActivePane(CAgentApp& app, PaneId pane) {
  if (app.pane_state().active == pane) return;
  app.pane_state().active = pane;
  // Edit and Launch follow the active pane.
  app.ui().UpdateCommandUi();
}

void ActivatePane(CAgentApp& app, PaneId pane) {
  if (pane != PaneId::kSubjects) {
    // The stored toggle decides, not the rows: at 1 a press clears the selection, even if only one
    // row is selected by then.
    int& toggle = app.pane_state().select_all_toggle[static_cast<size_t>(pane)];
    toggle = toggle ? 0 : 1;
    PaneList(app, pane).SelectAll(toggle != 0);
    if (pane == PaneId::kSearches) app.doc().RefillResultsPane();
  }
  // Set directly, since SetActivePane returns early for a pane that is already active, and the new
  // selection and the focus must reach the window then too.
  app.pane_state().active = pane;
  app.ui().ShowActivePane(static_cast<int>(pane));
  app.ui().UpdateCommandUi();
}

void OnPaneSelectionChanged(CAgentApp& app, PaneId pane) {
  switch (pane) {
    case PaneId::kSubjects:
      app.doc().OnSubjectSelected();
      break;
    case PaneId::kSearches:
      app.doc().RefillResultsPane();
      break;
    case PaneId::kResults:
      ShowCurrentResultInStatus(app);
      break;
  }
  app.ui().UpdateCommandUi();
}

void OnPaneListActivated(CAgentApp& app, PaneId pane) {
  const WindowHooks& hooks = app.pane_state().hooks;
  if (pane == PaneId::kSearches) Run(hooks.show_search_page);
  if (pane == PaneId::kResults) Run(hooks.launch_result);
}

void OnPaneRightButton(CAgentApp& app, PaneId pane, size_t row) {
  ListPane& list = PaneList(app, pane);
  SetActivePane(app, pane);
  // A row past the end leaves the selection as it was; the pane still becomes active and Edit is
  // still posted.
  if (row < list.size()) {
    // What a plain left press does: this row alone is selected and current.
    if (list.mode() == ListPane::SelectionMode::kExtended) list.SelectAll(false);
    list.SetSelected(row, true);
    list.SetCurrent(row);
    // Setting the ListPane from the core does not report a user change, so the follow-up is run by
    // hand.
    OnPaneSelectionChanged(app, pane);
  }
  app.ui().PostCommand(cmd::kEdit);
}

void ToggleLayout(CAgentApp& app) {
  ToggleViewOption(app, cmd::kVerticalLayout, true);
  const std::string& program = app.program_path();
  // The new value comes from the program's setting, not from the mark flipped above: vertical
  // writes 0, otherwise 1.
  if (!SetVerticalLayout(program, IsVerticalLayout(program) ? 0 : 1)) ShowSettingsNotSaved(app);
  app.ui().ShowMessage("Note", "This setting will take effect next time you start the program");
}

// Goes through DispatchCommand so that the add command's own rule is tested as well: a results
// table that is not open stops Insert on Results.
void InsertOnActivePane(CAgentApp& app) {
  switch (app.pane_state().active) {
    case PaneId::kSubjects:
      DispatchCommand(app, cmd::kAddSubject);
      break;
    case PaneId::kSearches:
      DispatchCommand(app, cmd::kAddOneSearch);
      break;
    case PaneId::kResults:
      DispatchCommand(app, cmd::kAddResult);
      break;
  }
}

void EditOnActivePane(CAgentApp& app) {
  switch (app.pane_state().active) {
    case PaneId::kSubjects:
      break;
    case PaneId::kSearches:
      Run(app.pane_state().hooks.edit_search);
      break;
    case PaneId::kResults:
      EditResult(app);
      break;
  }
}

void DeleteOnActivePane(CAgentApp& app) {
  CIsDoc& doc = app.doc();
  switch (app.pane_state().active) {
    case PaneId::kSubjects:
      if (CSubject* subject = doc.SelectedSubject()) doc.DeleteSubject(*subject);
      break;
    case PaneId::kSearches:
      if (CSubject* subject = doc.SelectedSubject()) {
        subject->DeleteSelectedSearches();
        // Selecting the subject again lists the searches that are left and refills Results from
        // them.
        doc.OnSubjectSelected();
      }
      break;
    case PaneId::kResults:
      DeleteSelectedResults(app);
      break;
  }
}

void LaunchOnActivePane(CAgentApp& app) {
  const PaneId pane = app.pane_state().active;
  if (pane != PaneId::kSubjects) OnPaneListActivated(app, pane);
}

}  // namespace vabix
