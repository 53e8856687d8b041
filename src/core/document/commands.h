#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/ui/panes.h"

// The main window's commands as data: every menu item, accelerator and
// toolbar button sends one of these numbers. The GUI builds its menus,
// toolbar and shortcuts from the tables below and sends every command,
// whatever its source, through DispatchCommand, which tests the enabling
// rule first: a disabled command does nothing, also by accelerator or when
// posted.
namespace vabix {

class CAgentApp;

namespace cmd {
// File
inline constexpr int kNew = 57600;
inline constexpr int kOpen = 57601;
inline constexpr int kImport = 5001;
inline constexpr int kErrorLogging = 4517;
inline constexpr int kDetailLogging = 4518;
inline constexpr int kKeepSource = 32792;
inline constexpr int kShowStatus = 4004;
inline constexpr int kPackReindex = 4513;
inline constexpr int kRecentFile = 57616;  // the first of the recent-file entries, 57616..57619
inline constexpr int kExit = 57665;
// Edit
inline constexpr int kCopy = 57634;
inline constexpr int kSchedule = 32782;
inline constexpr int kSetMonitored = 4516;
inline constexpr int kSetNonMonitored = 4521;
inline constexpr int kSetNew = 4522;
inline constexpr int kSetOld = 4523;
inline constexpr int kSetModified = 4526;
inline constexpr int kSetRejected = 4515;
inline constexpr int kSetViewed = 4524;
inline constexpr int kSetNonViewed = 4525;
inline constexpr int kAttendedPrefs = 32781;
inline constexpr int kUnattendedPrefs = 4520;
inline constexpr int kOptions = 32795;
// Search
inline constexpr int kSearchSelectedSubject = 4001;
inline constexpr int kSearchSelectedSearches = 4007;
inline constexpr int kSearchAllSubjects = 4006;
inline constexpr int kSearchAllMonitored = 4008;
inline constexpr int kStopSearch = 32790;
// Action
inline constexpr int kAddSubject = 4003;
inline constexpr int kAddOneSearch = 4002;
inline constexpr int kAddResult = 4005;
inline constexpr int kAddMoreSearches = 4507;
inline constexpr int kDelete = 4508;
inline constexpr int kInsert = 4512;
inline constexpr int kEdit = 4514;
inline constexpr int kLaunch = 32770;
// Write
inline constexpr int kWriteSelected = 4509;
inline constexpr int kWriteAll = 4510;
// View
inline constexpr int kToolbar = 59392;
inline constexpr int kStatusBar = 59393;
inline constexpr int kVerticalLayout = 32791;
inline constexpr int kSortByDate = 32787;
inline constexpr int kAlphabetical = 32788;
inline constexpr int kShowUrls = 4519;
inline constexpr int kIncludeNew = 4501;
inline constexpr int kIncludeModified = 4502;
inline constexpr int kIncludeOld = 4503;
inline constexpr int kIncludeRejects = 32775;
inline constexpr int kExDupTitles = 32776;
inline constexpr int kExDupUrls = 32786;
inline constexpr int kExMonitored = 32777;
inline constexpr int kExNonMonitored = 32778;
inline constexpr int kExViewed = 32779;
inline constexpr int kExNonViewed = 32780;
// Help
inline constexpr int kHelpIndex = 57666;
inline constexpr int kUsingHelp = 57668;
inline constexpr int kAbout = 57664;
inline constexpr int kHome = 32771;
// Without a menu item
inline constexpr int kNextPane = 32793;      // Right arrow
inline constexpr int kPreviousPane = 32794;  // Left arrow
inline constexpr int kPrint = 57607;
inline constexpr int kContextHelp = 57670;      // F1
inline constexpr int kContextHelpMode = 57669;  // Shift+F1
inline constexpr int kDefaultHelp = 57671;
inline constexpr int kNextWindowPane = 57680;      // F6
inline constexpr int kPreviousWindowPane = 57681;  // Shift+F6
inline constexpr int kCut = 57635;
inline constexpr int kPaste = 57637;
inline constexpr int kUndo = 57643;
// The status bar's fixed panes.
inline constexpr int kIncludePane = 2001;
inline constexpr int kExcludePane = 2003;
inline constexpr int kCountPane = 2002;
}  // namespace cmd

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
           // feature put in WindowHooks::commands (core/ui/panes.h), or nothing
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
};
bool RuleHolds(EnableRule rule, const CommandState& state);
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
DispatchResult DispatchCommand(CAgentApp& app, int id);

}  // namespace vabix
