/*
 * Fills the hook slots of the application, its document and its panes with lambdas that lead into
 * the wizard, the walk-through and the search editor. The lambdas hold the application by
 * reference, so it must outlive them. Their work is done when a hook fires, not at installation.
 */
#include "core/app/plugin_commands.h"

#include "core/app/agent_app.h"
#include "core/app/commands.h"
#include "core/document/is_doc.h"
#include "core/document/subject.h"
#include "core/plugins/search_creation.h"
#include "core/plugins/select_search.h"
#include "core/plugins/wizard.h"

namespace vabix {

void InstallPluginCommands(CAgentApp& app, RunCommandHook run_command) {
  // The wizard's search-now step starts its search through the dispatch,
  // which tests the command's rule first.
  if (!run_command) run_command = [&app](int id) { DispatchCommand(app, id); };
  // Copies run_command into the lambda, so the fallback has to be filled in before this point.
  app.doc().hooks().start_guided_subject = [&app, run_command](const std::string& title) {
    RunWizardForNewSubject(app, title, run_command);
  };
  app.hooks().start_walk_through = [&app] { StartWalkThrough(app); };
  auto& commands = app.pane_state().hooks.commands;
  commands[cmd::kAddSubject] = [&app, run_command] {
    RunWizardForNewSubject(app, "", run_command);
  };
  commands[cmd::kAddMoreSearches] = [&app, run_command] {
    RunWizardForSelectedSubject(app, run_command);
  };
  commands[cmd::kAddOneSearch] = [&app] { AddOneSearch(app); };
  app.pane_state().hooks.edit_search = [&app] {
    CSubject* subject = app.doc().SelectedSubject();
    CSearch* search = subject != nullptr ? subject->SelectedSearch() : nullptr;
    // With no subject or no search selected, Edit does nothing.
    if (search != nullptr) EditSearch(app, *search);
  };
}

}  // namespace vabix
