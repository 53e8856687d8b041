#pragma once

#include <functional>
#include <string>
#include <string_view>

// What follows every search and every Write command, and the unattended run
// that strings a pre-run program, a delay, the search of all subjects and
// this sequence together without anyone at the screen.
namespace vabix {

class AppContext;

// "U" when the program runs unattended (/U), "W" otherwise.
std::string_view ActiveSection(const AppContext& app);

// In this order: write the results (only the Results pane's selected rows
// with `selected_only`) under the active section's preferences; start the
// section's post-run program when PostRunOn is set (not waited for; a
// failed start is not reported in attended use, and in unattended use is an
// ERROR line of the log and a progress line); in attended use, the
// completion notice of section W ("Search" after a search, "Report" after a
// Write command) and on Yes its NotifyRun line; the error log offer; with
// /E, once the Results pane has finished loading, a close request to the
// main window. When the output file could not be written whole, a post-run
// line that names it ("%1") is not started (unattended use says so) and no
// completion notice is shown: neither would be true of the file.
void AfterWrite(AppContext& app, bool selected_only, bool after_search);

// Write, "&Selected Results" (4509) and "&All" (4510).
void OnWriteSelectedResults(AppContext& app);
void OnWriteAllResults(AppContext& app);

// Waits `seconds` while waiting input keeps being handled, so the window
// stays alive; ends early when Stop Search is asked for meanwhile.
void WaitResponsively(AppContext& app, int seconds);

// The unattended run, once the document given with /U is open: section U's
// pre-run program when PreRunOn is set (expanded, not waited for; a failed
// start is logged and shown as the post-run program's is), then its delay of DelaySeconds when
// DelayOn is set, then `search_all_subjects`, which ends with AfterWrite as every search does.
// Nothing is searched when Stop Search was asked for during the delay.
// `wait` stands in for WaitResponsively (tests pass their own).
void RunUnattended(AppContext& app, const std::function<void()>& search_all_subjects,
                   const std::function<void(int)>& wait = {});

}  // namespace vabix
