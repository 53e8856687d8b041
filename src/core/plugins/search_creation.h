#pragma once

#include <string>

// Making and editing searches with the installed engines: one search
// through an engine's own dialog, one search per engine from keywords for
// the wizard, and Edit on a search. Each engine is loaded, used and
// unloaded within the call; failures are shown and the engine is skipped.
namespace vabix {

class AppContext;
class CSearch;
class CSubject;
struct WizardState;

// The engine's dialog (DOSEARCHDIALOG) for section `number` of `file`,
// owned by `owner`. Returns the engine's result: 1 when it wrote a
// definition (the program then adds "DLL", the library's path, to the
// section), 0 when the library or its export is missing or the number is
// not a search number (0, or past 299), 2 without a display, where no
// engine dialog is opened.
int RunSearchDialog(AppContext& app, void* owner, const std::string& library,
                    const std::string& file, int number);

// One search per engine that does general searches, for the wizard's
// subject with its keywords and AND flag: the subject's counter advances by
// one, each engine's attempt takes the counter's value, and the counter
// advances after each search made. Every engine is handed the same keywords
// buffer, so one that shortens the keywords shortens them for the engines
// after it (and in `state`). Then the selected subject's searches are shown
// again and the Results pane reloaded. Returns 0.
// REQUIRES: state.subject is set.
int CreateGeneralSearches(AppContext& app, WizardState& state);

// One engine's general search into section `number` of the subject's file,
// with `keywords` (a writable buffer of 256 bytes). True when the engine was
// asked to write a definition (DOGENERALSEARCH was called).
bool CreateGeneralSearch(AppContext& app, const std::string& library, const WizardState& state,
                         int number, char* keywords);

// Edit on a search: the engine named by its "DLL" key shows its dialog on
// the search's section (a name ending ".DLL" is taken as today's ".S32"),
// and the title the dialog left is shown in the Searches pane;
// a search without one shows where it came from ("Source: %s", "Search").
// A new title goes to the search's results too (RetitleSearchResults),
// before the Results pane is filled again. It is refused, the old title
// written back and the user told why, when another search of the subject
// (or of a subject of the same title) holds it, when rows stored under it
// would make one result two, or when the results cannot follow (the table
// is not open, or refused the change before any row took it).
// Returns 0.
int EditSearch(AppContext& app, CSearch& search);

// The path Edit loads for a stored "DLL" value: when the file-name part
// holds ".DLL", the path is cut there and ".S32" appended.
std::string EngineForStoredPath(const std::string& stored);

}  // namespace vabix
