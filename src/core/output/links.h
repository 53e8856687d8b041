#pragma once

#include <string>

// Links into and out of the program: an imported page, the selected results' URLs on the clipboard,
// Launch on a search's kept page or on a result, and the home page.
namespace vabix {

class AppContext;
class CSubject;

// Import (5001): an HTML file chosen in the "Import" dialog is harvested
// as the results of the selected subject's search "Import", made with the
// file as its Source the first time and reused unchanged afterwards; then
// "Import - Complete", that search selected in the Searches pane and the
// Results pane reloaded.
void ImportFile(AppContext& app);

// Copy (57634, Ctrl+C, Ctrl+Insert): the URLs of the Results pane's
// selected rows in list order, each followed by CR LF, as plain text on the
// clipboard. With nothing selected the clipboard keeps what it holds.
void CopySelectedUrls(AppContext& app);

// The kept answer page of search `number` of `subject`: the subject's file
// with its extension replaced by "." and the number in three digits.
std::string KeptPagePath(const CSubject& subject, int number);

// Launch on the Searches pane: the selected search's kept page is copied
// over SRCHRSLT.HTM beside it and the copy opened; without a kept page, the
// note about Keep Source ("Note").
void ShowSearchPage(AppContext& app);
// Launch on the Results pane: the current row's URL, unchanged, handed to
// the desktop opener as one argument.
void LaunchResult(AppContext& app);
// 32771: "%b " expanded for section U, followed by the home page (the
// installed help page), failures reported.
void ShowHomePage(AppContext& app);

}  // namespace vabix
