#pragma once

#include <string_view>

// The core side of the main window: the close guard and the status-bar
// helpers.
namespace vabix {

class CAgentApp;

// The close guard, for a close request of the window and for File Exit.
// Refuses with "Still loading Results.  Try closing again when results have
// finished loading" while the Results pane fills, and with "Still
// searching.  Please stop search before closing." while a run is under way
// or a stop is pending (both "Warning", OK). Otherwise closes the document
// and returns true: the window may close and the program end.
[[nodiscard]] bool CloseMainFrame(CAgentApp& app);

// The main window became the active window again: the Results pane
// catches up with what other copies of the program changed meanwhile
// (FollowResultsChangedElsewhere).
void OnMainWindowActivated(CAgentApp& app);

// The status bar: the message pane and the three fixed panes.
void SetStatusText(CAgentApp& app, std::string_view text);
void SetIncludePane(CAgentApp& app, std::string_view text);  // 2001
void SetExcludePane(CAgentApp& app, std::string_view text);  // 2003
void SetCountPane(CAgentApp& app, std::string_view text);    // 2002
// The text whose width a fixed pane takes: 14 blanks for 2001, 16 blanks
// for 2003, "000000" for 2002; empty for any other id.
std::string_view StatusPaneSizingText(int pane_id);

}  // namespace vabix
