#pragma once

#include <string_view>

// The core side of the main window: the close guard, the status-bar
// helpers and the wiring of the window's features into the document.
namespace vabix {

class CAgentApp;

// The close guard, for a close request of the window and for File Exit.
// Refuses with "Still loading Results.  Try closing again when results have
// finished loading" while the Results pane fills, and with "Still
// searching.  Please stop search before closing." while a run is under way
// or a stop is pending (both "Warning", OK). Otherwise closes the document
// and returns true: the window may close and the program end.
bool CloseMainFrame(CAgentApp& app);

// The status bar: the message pane and the three fixed panes.
void SetStatusText(CAgentApp& app, std::string_view text);
void SetIncludePane(CAgentApp& app, std::string_view text);  // 2001
void SetExcludePane(CAgentApp& app, std::string_view text);  // 2003
void SetCountPane(CAgentApp& app, std::string_view text);    // 2002
// The text whose width a fixed pane takes: 14 blanks for 2001, 16 blanks
// for 2003, "000000" for 2002; empty for any other id.
std::string_view StatusPaneSizingText(int pane_id);

// Plugs the Results pane's loader, the letter panes and the deletion of a
// search's results into the document. Called once, after the application is
// made and before start-up opens a document.
void InstallWindowHooks(CAgentApp& app);

}  // namespace vabix
