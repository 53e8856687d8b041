#include "core/app/commands.h"

#include "core/app/agent_app.h"
#include "core/app/panes.h"
#include "core/document/is_doc.h"
#include "core/net/app_net.h"
#include "core/results/result_editing.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/results/results_pane.h"
#include "core/results/view_options.h"
#include "core/search/search_runner.h"

namespace vabix {
namespace {

// The help index page.
constexpr int kHelpIndexTopic = 0;

// Commands whose feature is not built yet: enabled by their rules, they run
// what the feature plugged in (WindowHooks::commands) and otherwise nothing.
void RunLaterCommand(CAgentApp& app, int id) {
  const auto& handlers = app.pane_state().hooks.commands;
  auto it = handlers.find(id);
  if (it != handlers.end() && it->second) it->second();
}

// Show Status (4004): the counts of one pass over the table in the
// Database Status dialog.
void ShowDatabaseStatus(CAgentApp& app) {
  CResultTable* table = DocumentResultTable(app);
  if (table == nullptr) return;
  const ResultCounts c = CountResults(*table, app.ui());
  DatabaseStatusCounts counts;
  counts.total = static_cast<long>(c.total);
  counts.new_count = static_cast<long>(c.status_new);
  counts.modified = static_cast<long>(c.status_modified);
  counts.old_count = static_cast<long>(c.status_old);
  counts.rejects = static_cast<long>(c.status_rejected);
  counts.valid = static_cast<long>(c.valid);
  counts.monitored = static_cast<long>(c.type_monitored);
  counts.non_monitored = static_cast<long>(c.type_not_monitored);
  counts.viewed = static_cast<long>(c.viewed);
  counts.non_viewed = static_cast<long>(c.not_viewed);
  app.ui().ShowDatabaseStatusDialog(counts);
}

// Pack and Reindex Results (4513): the pack with its message; the Results
// pane is refilled after a pack, whose record numbers are new.
void PackAndReindex(CAgentApp& app) {
  CResultTable* table = DocumentResultTable(app);
  if (table == nullptr) return;
  // The pane's rows carry record numbers, which a pack renumbers: editing or
  // setting a row afterwards would reach another record. A pack that fails
  // after compacting the table has renumbered it too, so the pane is
  // refilled whatever the outcome.
  PackResults(*table, app.ui());
  app.doc().RefillResultsPane();
}

void RunCoreCommand(CAgentApp& app, int id) {
  if (FindViewKey(id) != nullptr) {
    RunViewToggle(app, id);
    return;
  }
  int column = 0;
  char letter = 0;
  if (SetterFor(id, &column, &letter)) {
    SetSelectedResults(app, id);
    return;
  }
  switch (id) {
    case cmd::kVerticalLayout:
      ToggleLayout(app);
      break;
    case cmd::kShowStatus:
      ShowDatabaseStatus(app);
      break;
    case cmd::kPackReindex:
      PackAndReindex(app);
      break;
    case cmd::kNew:
      app.doc().OnFileNew();
      break;
    case cmd::kOpen:
      app.doc().OnFileOpen();
      break;
    case cmd::kOptions:
      OnOptions(app);
      break;
    case cmd::kSchedule:
      break;  // the item has no action
    case cmd::kAddResult:
      AddManualResult(app);
      break;
    case cmd::kInsert:
      InsertOnActivePane(app);
      break;
    case cmd::kEdit:
      EditOnActivePane(app);
      break;
    case cmd::kDelete:
      DeleteOnActivePane(app);
      break;
    case cmd::kLaunch:
      LaunchOnActivePane(app);
      break;
    case cmd::kNextPane:
      ActivatePane(app, NextPane(app.pane_state().active));
      break;
    case cmd::kPreviousPane:
      ActivatePane(app, PreviousPane(app.pane_state().active));
      break;
    case cmd::kHelpIndex:
    case cmd::kDefaultHelp:
      app.ui().ShowHelpTopic(kHelpIndexTopic);
      break;
    case cmd::kAbout:
      app.OnAppAbout();
      break;
    case cmd::kSearchSelectedSubject:
      app.search_runner().SearchSelectedSubject();
      break;
    case cmd::kSearchAllSubjects:
      app.search_runner().SearchAllSubjects();
      break;
    case cmd::kSearchSelectedSearches:
      app.search_runner().SearchSelectedSearches();
      break;
    case cmd::kSearchAllMonitored:
      app.search_runner().SearchAllMonitored();
      break;
    case cmd::kStopSearch:
      app.search_runner().StopSearch();
      break;
    default:
      break;
  }
}

}  // namespace

CommandState CurrentCommandState(CAgentApp& app) {
  CommandState s;
  const CIsDoc& doc = app.doc();
  s.loaded = doc.loaded();
  s.search_state = static_cast<int>(doc.search_state());
  s.subjects_listed = app.subjects_pane().size();
  s.subjects_selected = app.subjects_pane().SelectedCount();
  s.searches_selected = app.searches_pane().SelectedCount();
  s.results_selected = app.results_pane().SelectedCount();
  s.active_pane = app.pane_state().active;
  const CResultTable* table = app.doc().results_table();
  s.results_table_open = table != nullptr && table->is_open();
  return s;
}

bool NeedsResultsTable(int id, PaneId active_pane) {
  switch (id) {
    case cmd::kAddResult:
    case cmd::kShowStatus:
    case cmd::kPackReindex:
    case cmd::kImport:
    case cmd::kCopy:
    case cmd::kWriteSelected:
    case cmd::kWriteAll:
    case cmd::kSetMonitored:
    case cmd::kSetNonMonitored:
    case cmd::kSetNew:
    case cmd::kSetOld:
    case cmd::kSetModified:
    case cmd::kSetRejected:
    case cmd::kSetViewed:
    case cmd::kSetNonViewed:
    case cmd::kSearchSelectedSubject:
    case cmd::kSearchSelectedSearches:
    case cmd::kSearchAllSubjects:
    case cmd::kSearchAllMonitored:
      return true;
    case cmd::kEdit:
    case cmd::kDelete:
      return active_pane == PaneId::kResults;
    default:
      return false;
  }
}

bool CommandAllowed(const CommandInfo& info, const CommandState& state) {
  if (!RuleHolds(info.rule, state)) return false;
  return !state.loaded || state.results_table_open ||
         !NeedsResultsTable(info.id, state.active_pane);
}

bool IsCommandEnabled(CAgentApp& app, int id) {
  const CommandInfo* info = FindCommand(id);
  return info != nullptr && CommandAllowed(*info, CurrentCommandState(app));
}

bool IsCommandChecked(const CAgentApp& app, int id) { return app.check_marks().IsChecked(id); }

DispatchResult DispatchCommand(CAgentApp& app, int id) {
  const CommandInfo* info = FindCommand(id);
  if (info == nullptr) return DispatchResult::kUnknown;
  if (!CommandAllowed(*info, CurrentCommandState(app))) return DispatchResult::kDisabled;
  switch (info->handler) {
    case CommandHandler::kFrame:
      return DispatchResult::kFrame;
    case CommandHandler::kNone:
      return DispatchResult::kDisabled;
    case CommandHandler::kLater:
    case CommandHandler::kCore:
      app.set_commands_running(app.commands_running() + 1);
      if (info->handler == CommandHandler::kLater) {
        RunLaterCommand(app, id);
      } else {
        RunCoreCommand(app, id);
      }
      app.set_commands_running(app.commands_running() - 1);
      break;
  }
  // Another copy may have written to the table while this one waited for
  // the command (or for the answers of its boxes). Not from a command nested
  // in another: the outer one may still walk the pane's rows.
  FollowResultsChangedElsewhere(app);
  app.ui().UpdateCommandUi();
  return DispatchResult::kDone;
}

}  // namespace vabix
