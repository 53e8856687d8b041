/*
 * Connects menu commands and Launch requests to the functions that carry them out, by filling the
 * application's window hooks. Both preference commands open the same dialog and differ only in the
 * section they pass. The handlers keep a reference to the application, so it must outlive them.
 */
#include "core/output/output_commands.h"

#include "core/env/app_context.h"
#include "core/env/command_ids.h"
#include "core/env/pane_state.h"
#include "core/output/after_write.h"
#include "core/output/links.h"
#include "core/output/write_prefs.h"

namespace vabix {

void InstallOutputCommands(AppContext& app) {
  WindowHooks& hooks = app.pane_state().hooks;
  hooks.commands[cmd::kAttendedPrefs] = [&app] { EditWritePrefs(app, kAttendedSection); };
  hooks.commands[cmd::kUnattendedPrefs] = [&app] { EditWritePrefs(app, kUnattendedSection); };
  hooks.commands[cmd::kWriteSelected] = [&app] { OnWriteSelectedResults(app); };
  hooks.commands[cmd::kWriteAll] = [&app] { OnWriteAllResults(app); };
  hooks.commands[cmd::kImport] = [&app] { ImportFile(app); };
  hooks.commands[cmd::kCopy] = [&app] { CopySelectedUrls(app); };
  hooks.commands[cmd::kHome] = [&app] { ShowHomePage(app); };
  hooks.show_search_page = [&app] { ShowSearchPage(app); };
  hooks.launch_result = [&app] { LaunchResult(app); };
}

}  // namespace vabix
