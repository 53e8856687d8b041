/*
 * Guards the closing of the main window and passes status texts on to the Ui. CloseMainFrame asks
 * about a results load first and a search second, and deletes the document's contents only when
 * neither holds it back.
 */
#include "core/app/main_frame.h"

#include "core/app/agent_app.h"
#include "core/app/panes.h"
#include "core/document/is_doc.h"
#include "core/env/settings.h"

namespace vabix {

bool CloseMainFrame(CAgentApp& app) {
  CIsDoc& doc = app.doc();
  if (doc.loaded() && doc.results_loading()) {
    app.ui().ShowMessage(
        "Warning", "Still loading Results.  Try closing again when results have finished loading");
    return false;
  }
  if (IsSearchBusy(app)) {
    app.ui().ShowMessage("Warning", "Still searching.  Please stop search before closing.");
    return false;
  }
  // Reached only past both refusals, since a load or run under way still uses the document. With
  // none open it is called all the same.
  doc.DeleteContents();
  return true;
}

void OnMainWindowActivated(CAgentApp& app) { FollowResultsChangedElsewhere(app); }

void SetStatusText(CAgentApp& app, std::string_view text) { app.ui().SetStatusText(text); }
void SetIncludePane(CAgentApp& app, std::string_view text) { app.ui().SetIncludePane(text); }
void SetExcludePane(CAgentApp& app, std::string_view text) { app.ui().SetExcludePane(text); }
void SetCountPane(CAgentApp& app, std::string_view text) { app.ui().SetCountPane(text); }

std::string_view StatusPaneSizingText(int pane_id) {
  switch (pane_id) {
    case 2001:
      return "              ";
    case 2003:
      return "                ";
    case 2002:
      return "000000";
  }
  return {};
}

}  // namespace vabix
