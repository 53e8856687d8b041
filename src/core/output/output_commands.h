#pragma once

// Plugs the output commands into the application: the preferences
// dialogs, the Write commands, Copy, Launch, the home page, Import and the
// unattended run.
namespace vabix {

class AppContext;

void InstallOutputCommands(AppContext& app);

}  // namespace vabix
