#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/app/panes.h"
#include "core/env/command_ids.h"

// The main window's commands as data: every menu item, accelerator and
// toolbar button sends one of the numbers of core/env/command_ids.h. The GUI builds its menus,
// toolbar and shortcuts from the tables below and sends every command,
// whatever its source, through DispatchCommand, which tests the enabling
// rule first: a disabled command does nothing, also by accelerator or when
// posted.
namespace vabix {

class CAgentApp;

// When a command may run. Each rule is the whole condition; "loaded" means a
// search document is open.
enum class EnableRule {
  kAlways,
  kLoaded,
  kLoadedSubjectSelected,
  kLoadedResultsSelected,  // at least one row selected in the Results pane
  kLoadedIdleSubjectSelected,
  kLoadedIdleSearchSelected,  // at least one row selected in the Searches pane
  kLoadedIdleSubjectListed,   // the Subjects pane has at least one row
  kLoadedIdle,
  kSearching,              // the run state is Searching (not StopRequested)
  kLoadedNotSubjectsPane,  // the active pane is Searches or Results
  kNever,                  // in the accelerator table without a handler: nothing happens
};

// Who carries a command out once its rule holds.
enum class CommandHandler {
  kCore,   // DispatchCommand does all of it
  kLater,  // belongs to another feature: enabled by its rule, it runs the handler that
           // feature put in WindowHooks::commands (core/app/panes.h), or nothing
  kFrame,  // the window does it itself (toolbar and status bar visibility, print,
           // context help, help on help, F6 pane cycling, Exit through the close guard,
           // the recent-file entries); DispatchCommand only tests the rule
  kNone,   // no handler at all (kNever)
};

struct CommandInfo {
  int id;
  // The menu text exactly as shown, '&' mnemonics and the "\t" key hint
  // included; empty for commands without a menu item. The hint is text only:
  // the keys that run a command are `accelerators`, and they differ from the
  // hint for 4510 ("&All\tCtrl+W", no key) and 4520 ("...\tCtrl+U", no key).
  std::string_view menu_text;
  // Shown in the status bar's message pane while the item is highlighted;
  // empty for none.
  std::string_view prompt;
  // Portable key texts, as QKeySequence::fromString(PortableText) reads them
  // ("Ctrl+Shift+W", "Del", "Ins", "Right", "Shift+F1"); empty entries unused.
  std::string_view accelerators[2];
  // The item carries a check mark that the command flips.
  bool toggle;
  // For toggles kept in the document: the key of its "View" section.
  std::string_view view_key;
  EnableRule rule;
  CommandHandler handler;
};

// Every command, menu items first in menu order, then those without one.
std::span<const CommandInfo> CommandTable();
// nullptr for an unknown id. The recent-file entries 57617..57619 answer with
// the entry of 57616.
const CommandInfo* FindCommand(int id);

// The text for a toolbar tool tip: the menu text without the "\t" hint
// ("&Open...\tCtrl+O" -> "&Open..."; the '&' stays for the toolkit to drop).
std::string_view MenuTextWithoutHint(std::string_view menu_text);

// The menu bar.
struct MenuEntry {
  enum class Kind {
    kCommand,  // command_id
    kSeparator,
    kSubmenu,      // text and children
    kRecentFiles,  // where the recent-file entries go (none shown while the list is empty)
  };
  Kind kind;
  int command_id = 0;
  std::string_view text;  // submenus only; the items take their text from the table
  std::span<const MenuEntry> children;
};
struct Menu {
  std::string_view title;  // "&File", "&Edit", ...
  std::span<const MenuEntry> entries;
};
std::span<const Menu> MainMenu();

// The toolbar's 23 entries left to right; 0 is a separator.
std::span<const int> ToolbarLayout();

// What the enabling rules look at, gathered from the application.
struct CommandState {
  bool loaded = false;
  int search_state = 1;  // SearchState: 1 Idle, 2 Searching, 3 StopRequested
  size_t subjects_listed = 0;
  size_t subjects_selected = 0;
  size_t searches_selected = 0;
  size_t results_selected = 0;
  PaneId active_pane = PaneId::kSubjects;
  // The open document's results table is open; false when it could not be
  // opened (damaged, or in use by another copy).
  bool results_table_open = true;
};
bool RuleHolds(EnableRule rule, const CommandState& state);
// Whether command `id` reads or changes the results table (Edit and Delete
// only on the Results pane): a document whose table is not open offers none
// of them, so nothing typed into them is silently dropped.
bool NeedsResultsTable(int id, PaneId active_pane);
// The command's rule, and the results table when the command needs it.
bool CommandAllowed(const CommandInfo& info, const CommandState& state);
CommandState CurrentCommandState(CAgentApp& app);

// false for an unknown id.
bool IsCommandEnabled(CAgentApp& app, int id);
// The check mark of a toggle. The toolbar and status bar marks (59392,
// 59393) follow the window's own state and are not kept here.
bool IsCommandChecked(const CAgentApp& app, int id);

enum class DispatchResult {
  kUnknown,   // no such command
  kDisabled,  // its rule is false: nothing was done
  kDone,      // carried out (or, for kLater commands, deliberately nothing yet)
  kFrame,     // the rule holds and the window must carry it out itself
};
// Tests the rule of `id`, then carries the command out. Commands run nested
// inside a long operation that pumps messages; their rules, the run state and
// the results loading guard keep them from starting a second run or load.
// Afterwards the Results pane follows what other copies of the program
// wrote to the table (FollowResultsChangedElsewhere).
DispatchResult DispatchCommand(CAgentApp& app, int id);

}  // namespace vabix
