#pragma once

#include "core/plugins/wizard.h"

// The commands the search engines and the walk-through wizard carry out,
// plugged into the application's hooks: New's guided first subject, Add
// Subject (4003, also Insert on the Subjects pane), Add One Search (4002,
// also Insert on the Searches pane), Add More Searches (4507), Edit on the
// Searches pane, and the walk-through at start-up.
namespace vabix {

class CAgentApp;

// `run_command` is how the wizard's search-now step starts its search;
// unset, through DispatchCommand. Installing again replaces the hooks.
void InstallPluginCommands(CAgentApp& app, RunCommandHook run_command = {});

}  // namespace vabix
