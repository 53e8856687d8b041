/*
 * Compares the command table, the main menu and the toolbar layout with expected values written
 * out here, and checks the enable rules against hand-made states. Command ids tie the parts
 * together: menu entries and toolbar buttons carry an id, and FindCommand leads from it to the
 * table row with text, prompt, keys and rule. Three helpers turn the tables into simpler forms,
 * namely a map from key to command, a set of menu ids and a flat list of menu ids in order. The
 * first two also report duplicates while they collect.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/commands.h"

namespace vabix {
namespace {

// Inverts the table into a map from key to command id. emplace leaves an existing entry alone and
// returns false in `second`, so a key bound by two commands fails here and the first owner stays
// in the map.
std::map<std::string, int> AcceleratorOwners() {
  std::map<std::string, int> owners;
  for (const CommandInfo& info : CommandTable()) {
    for (std::string_view key : info.accelerators) {
      // Accelerator slots that a command does not use are empty strings. Without this skip, the
      // second unused slot would be reported as a key bound twice.
      if (key.empty()) continue;
      EXPECT_TRUE(owners.emplace(std::string(key), info.id).second) << key << " bound twice";
    }
  }
  return owners;
}

// Walks a menu depth first and adds the command ids to `ids`. The set is shared through the
// recursion and between calls, so an id repeated in another submenu or another menu is caught as
// well.
void CollectMenuIds(std::span<const MenuEntry> entries, std::set<int>& ids) {
  for (const MenuEntry& e : entries) {
    // A submenu runs no command itself, so it needs a text but its command_id is not looked up;
    // its children are checked in its place.
    if (e.kind == MenuEntry::Kind::kSubmenu) {
      EXPECT_FALSE(e.text.empty());
      // What reaches the next branch besides plain commands is the recent-files entry, which must
      // have a table row like them.
      CollectMenuIds(e.children, ids);
    } else if (e.kind != MenuEntry::Kind::kSeparator) {
      EXPECT_NE(FindCommand(e.command_id), nullptr) << e.command_id;
      EXPECT_TRUE(ids.insert(e.command_id).second) << e.command_id << " twice in the menu";
    }
  }
}

TEST(CommandTableTest, IdsAreUniqueAndEveryMenuItemHasAnEntry) {
  // This set serves just to find repeated ids in the table; the menu's ids go into a separate one,
  // as the same ids are expected there again.
  std::set<int> ids;
  for (const CommandInfo& info : CommandTable()) {
    EXPECT_TRUE(ids.insert(info.id).second) << info.id;
  }
  std::set<int> menu_ids;
  // One set is passed for the whole menu bar, so the check for repeats spans the menus.
  for (const Menu& menu : MainMenu()) CollectMenuIds(menu.entries, menu_ids);
  // Every command with a menu text is in the menu, and only those.
  for (const CommandInfo& info : CommandTable()) {
    // A set's count is 0 or 1, so one comparison covers both directions: a row with text that is
    // not in the menu fails, and so does a row without text that is.
    EXPECT_EQ(menu_ids.count(info.id), info.menu_text.empty() ? 0u : 1u) << info.id;
  }
}

// Every menu item as the user sees it: its text with the key hint, its
// status prompt, the keys that run it and when it is enabled.
TEST(CommandTableTest, EveryMenuItemsTextPromptKeysAndRule) {
  using R = EnableRule;
  // `text` includes the hint after the tab, while `keys` lists the accelerators that are really
  // bound. The two are kept apart because they may differ: 4510 shows Ctrl+W but has no key, 4516
  // owns Ctrl+W, and 32790 has Ctrl+T without showing it.
  struct Case {
    int id;
    std::string_view text;
    std::string_view prompt;
    std::vector<std::string_view> keys;
    EnableRule rule;
  } cases[] = {
      {57600, "&New", "Create a new document", {}, R::kAlways},
      {57601, "&Open...\tCtrl+O", "Open an existing document", {"Ctrl+O"}, R::kAlways},
      {5001, "&Import...\tCtrl+I", "", {"Ctrl+I"}, R::kLoadedSubjectSelected},
      {4517, "Error Logging", "Toggle Error Logging", {}, R::kLoaded},
      {4518, "Detail Logging", "Toggle Detail Logging", {}, R::kLoaded},
      {32792, "&Keep Source", "Keeps source from each search for diagnostics", {}, R::kLoaded},
      {4004, "&Show Status", "Show database status", {}, R::kLoaded},
      {4513, "&Pack and Reindex Results", "Pack and Reindex the Results database", {}, R::kLoaded},
      {57616, "Recent File", "Open this document", {}, R::kAlways},
      {57665, "E&xit", "Quit the application; prompts to save documents", {}, R::kAlways},
      {57634,
       "&Copy\tCtrl+C",
       "Copy the selection and put it on the Clipboard",
       {"Ctrl+C", "Ctrl+Ins"},
       R::kLoadedResultsSelected},
      {32782, "Schedule...", "Schedule Vabix to run at a specified time", {}, R::kLoaded},
      {4516,
       "&Monitored\tCtrl+W",
       "Set the selected to 'Monitored'",
       {"Ctrl+W"},
       R::kLoadedResultsSelected},
      {4521,
       "Non-Moni&tored\tShift+Ctrl+W",
       "Sets the selected results to not be monitored by the computer",
       {"Ctrl+Shift+W"},
       R::kLoadedResultsSelected},
      {4522,
       "&New\tCtrl+N",
       "Sets the selected results to New",
       {"Ctrl+N"},
       R::kLoadedResultsSelected},
      {4523,
       "&Old\tShift+Ctrl+N",
       "Sets the selected results to Old",
       {"Ctrl+Shift+N"},
       R::kLoadedResultsSelected},
      {4526,
       "Mo&dified\tCtrl+M",
       "Sets the selected results to Modified",
       {"Ctrl+M"},
       R::kLoadedResultsSelected},
      {4515, "&Rejected\tCtrl+R", "Reject the result", {"Ctrl+R"}, R::kLoadedResultsSelected},
      {4524,
       "&Viewed\tCtrl+G",
       "Set the selected result to 'Viewed'",
       {"Ctrl+G"},
       R::kLoadedResultsSelected},
      {4525,
       "Non-Vie&wed\tShift+Ctrl+G",
       "Sets the selected results to 'Has not been viewed'",
       {"Ctrl+Shift+G"},
       R::kLoadedResultsSelected},
      {32781,
       "&Attended Preferences...",
       "Set the preferences for writing results when search is complete",
       {},
       R::kLoaded},
      {4520,
       "&Unattended Preferences...\tCtrl+U",
       "Sets the preferences for unattended operation (/U)",
       {},
       R::kLoaded},
      {32795, "&Options...", "Set options for all instances of Vabix", {}, R::kAlways},
      {4001,
       "&Selected Subject\tCtrl+S",
       "Search only the selected subject",
       {"Ctrl+S"},
       R::kLoadedIdleSubjectSelected},
      {4007, "Se&lected Searches", "", {}, R::kLoadedIdleSearchSelected},
      {4006,
       "&All Subjects (Go)\tCtrl+Shift+S",
       "Start the search (All Subjects)",
       {"Ctrl+Shift+S"},
       R::kLoadedIdleSubjectListed},
      {4008,
       "All &Monitored",
       "Do not do a new search, just update the Monitored URLs",
       {},
       R::kLoadedIdle},
      {32790, "S&top Search", "Stop the search", {"Ctrl+T"}, R::kSearching},
      {4003, "&Add Subject\tCtrl+B", "Add a subject to this file", {"Ctrl+B"}, R::kLoaded},
      {4002,
       "Add One &Search\tCtrl+A",
       "Add a single custom search to the selected subject",
       {"Ctrl+A"},
       R::kLoadedSubjectSelected},
      {4005,
       "Add &Result (URL)\tCtrl+U",
       "Add a result for tracking or monitoring",
       {"Ctrl+U"},
       R::kLoadedSubjectSelected},
      {4507,
       "Add &More Searches to Subject\tCtrl+D",
       "Add a new set of keywords to search for",
       {"Ctrl+D"},
       R::kLoadedSubjectSelected},
      {4508, "&Delete\tDelete", "Delete an item from the selected list", {"Del"}, R::kLoaded},
      {4512, "&Insert\tInsert", "Insert item into the selected list", {"Ins"}, R::kLoaded},
      {4514,
       "&Edit\tCtrl+E",
       "Edit an item in the selected list",
       {"Ctrl+E"},
       R::kLoadedNotSubjectsPane},
      {32770,
       "Launch\tCtrl+L",
       "Launch Browser with selected result or selected search",
       {"Ctrl+L"},
       R::kLoadedNotSubjectsPane},
      {4509,
       "&Selected Results",
       "Write out the selected results based on Write Preferences",
       {},
       R::kLoaded},
      {4510, "&All\tCtrl+W", "Write out results based on Write Preferences", {}, R::kLoaded},
      {59392, "&Toolbar", "Show or hide the toolbar", {}, R::kAlways},
      {59393, "&Status Bar", "Show or hide the status bar", {}, R::kAlways},
      {32791,
       "&Vertical Layout",
       "Toggle the layout between vertical and horizontal",
       {},
       R::kLoaded},
      {32787, "Sort by &Date", "Sort the results by date", {}, R::kLoaded},
      {32788, "&Alphabetical", "Sort the results alphabetically", {}, R::kLoaded},
      {4519, "Show &URLs", "Toggle between URLs and Titles", {}, R::kLoaded},
      {4501, "&New", "Include the New URLs in the results list", {}, R::kLoaded},
      {4502, "&Modified", "Include the Modified URLs in the results list", {}, R::kLoaded},
      {4503, "&Old", "Include the Old URLs in the results list", {}, R::kLoaded},
      {32775, "&Rejects", "Include the Rejected URLs in the results list", {}, R::kLoaded},
      {32776,
       "Duplicate &Titles",
       "Exclude duplicate titles from the results list",
       {},
       R::kLoaded},
      {32786, "Duplicate &URLs", "Exclude duplicate URLs from the results list", {}, R::kLoaded},
      {32777, "&Monitored", "Exclude Monitored URLs from the results list", {}, R::kLoaded},
      {32778,
       "&Non-Monitored",
       "Exclude URLs that are not Monitored from the results list",
       {},
       R::kLoaded},
      {32779, "&Viewed", "Exclude Viewed URLs from the results list", {}, R::kLoaded},
      {32780,
       "N&on-Viewed",
       "Exclude URLs that have not been Viewed from the results list",
       {},
       R::kLoaded},
      {57666, "&How to use Vabix", "List Help topics", {}, R::kAlways},
      {57668, "&Using Help", "Display instructions about how to use help", {}, R::kAlways},
      {57664,
       "&About Vabix...",
       "Display program information, version number and copyright",
       {},
       R::kAlways},
      {32771, "&Tarnwick Home", "Launch browser with Tarnwick's Home Page", {}, R::kAlways},
  };
  for (const Case& c : cases) {
    const CommandInfo* info = FindCommand(c.id);
    // ASSERT ends the test here, because the checks below dereference `info`.
    ASSERT_NE(info, nullptr) << c.id;
    EXPECT_EQ(info->menu_text, c.text) << c.id;
    EXPECT_EQ(info->prompt, c.prompt) << c.id;
    // Unused slots are dropped so that the rest compares with the expected list. The order counts:
    // 57634 must give Ctrl+C before Ctrl+Ins.
    std::vector<std::string_view> keys;
    for (std::string_view key : info->accelerators) {
      if (!key.empty()) keys.push_back(key);
    }
    EXPECT_EQ(keys, c.keys) << c.id;
    EXPECT_EQ(info->rule, c.rule) << c.id;
  }
  // The loop above checks just the ids listed in `cases`. Comparing the number of rows with a menu
  // text to the number of cases makes a newly added menu item fail until it has a case too.
  size_t with_text = 0;
  for (const CommandInfo& info : CommandTable()) with_text += info.menu_text.empty() ? 0 : 1;
  EXPECT_EQ(with_text, std::size(cases));
}

// The keys without a menu item, and the toggles with the document key each
// one writes.
TEST(CommandTableTest, KeysWithoutMenuItemsAndTogglesWithTheirKeys) {
  // These commands have keys but no menu text, so the previous test does not reach them. The last
  // three rows bind keys under kNever, a rule that does not hold even in a state with a loaded
  // document and selections.
  struct Key {
    int id;
    std::vector<std::string_view> keys;
    EnableRule rule;
  } keys[] = {
      {cmd::kNextPane, {"Right"}, EnableRule::kAlways},
      {cmd::kPreviousPane, {"Left"}, EnableRule::kAlways},
      {cmd::kPrint, {"Ctrl+P"}, EnableRule::kAlways},
      {cmd::kContextHelp, {"F1"}, EnableRule::kAlways},
      {cmd::kContextHelpMode, {"Shift+F1"}, EnableRule::kAlways},
      {cmd::kNextWindowPane, {"F6"}, EnableRule::kAlways},
      {cmd::kPreviousWindowPane, {"Shift+F6"}, EnableRule::kAlways},
      {cmd::kCut, {"Ctrl+X", "Shift+Del"}, EnableRule::kNever},
      {cmd::kPaste, {"Ctrl+V", "Shift+Ins"}, EnableRule::kNever},
      {cmd::kUndo, {"Ctrl+Z", "Alt+Backspace"}, EnableRule::kNever},
  };
  for (const Key& k : keys) {
    const CommandInfo* info = FindCommand(k.id);
    ASSERT_NE(info, nullptr) << k.id;
    // An entry that gains a menu text belongs in the case table of the previous test, whose count
    // would then also change.
    EXPECT_TRUE(info->menu_text.empty()) << k.id;
    std::vector<std::string_view> found;
    for (std::string_view key : info->accelerators) {
      if (!key.empty()) found.push_back(key);
    }
    EXPECT_EQ(found, k.keys) << k.id;
    EXPECT_EQ(info->rule, k.rule) << k.id;
  }

  // Presence in this map means that the command is a toggle, and the value is its document key. An
  // empty value therefore marks a toggle without a document key, which differs from an id that is
  // absent.
  const std::map<int, std::string_view> toggles = {
      {cmd::kIncludeNew, "New"},
      {cmd::kIncludeModified, "Modified"},
      {cmd::kIncludeOld, "Old"},
      {cmd::kIncludeRejects, "Rejects"},
      {cmd::kExDupTitles, "ExDupTitles"},
      {cmd::kExDupUrls, "ExDupURLs"},
      {cmd::kExMonitored, "ExMonitored"},
      {cmd::kExNonMonitored, "ExNonMonitored"},
      {cmd::kExViewed, "ExViewed"},
      {cmd::kExNonViewed, "ExNonViewed"},
      {cmd::kSortByDate, "ByDate"},
      {cmd::kAlphabetical, "Alpha"},
      {cmd::kShowUrls, "ViewURLs"},
      {cmd::kErrorLogging, "ErrLog"},
      {cmd::kDetailLogging, "DetailLog"},
      {cmd::kKeepSource, "KS"},
      {cmd::kVerticalLayout, ""},  // kept in the program settings
      {cmd::kToolbar, ""},
      {cmd::kStatusBar, ""},
  };
  // The loop runs over the whole table and not over the map, so a command wrongly marked as a
  // toggle is found as well.
  for (const CommandInfo& info : CommandTable()) {
    const auto it = toggles.find(info.id);
    EXPECT_EQ(info.toggle, it != toggles.end()) << info.id;
    // A command that is no toggle and a toggle without a document key both expect "" here; the
    // check of `toggle` above is what tells them apart.
    EXPECT_EQ(info.view_key, it != toggles.end() ? it->second : "") << info.id;
  }
}

// Lists the command ids in display order, with a submenu's items inserted at the submenu's place
// and separators left out. Unlike CollectMenuIds it keeps order and repeats, which the comparison
// with a fixed sequence needs.
void FlattenMenu(std::span<const MenuEntry> entries, std::vector<int>& ids) {
  for (const MenuEntry& e : entries) {
    // The children are appended before the loop moves on, which keeps them ahead of the entries
    // that follow the submenu.
    if (e.kind == MenuEntry::Kind::kSubmenu) FlattenMenu(e.children, ids);
    if (e.kind == MenuEntry::Kind::kCommand || e.kind == MenuEntry::Kind::kRecentFiles) {
      ids.push_back(e.command_id);
    }
  }
}

TEST(CommandTableTest, MenusHoldTheirItemsInOrder) {
  // The ids stand in flattened order, so this compares titles and sequence but not how deep an
  // item is nested.
  const std::vector<std::pair<std::string_view, std::vector<int>>> expected = {
      {"&File", {57600, 57601, 5001, 4517, 4518, 32792, 4004, 4513, 57616, 57665}},
      {"&Edit", {57634, 32782, 4516, 4521, 4522, 4523, 4526, 4515, 4524, 4525, 32781, 4520, 32795}},
      {"&Search", {4001, 4007, 4006, 4008, 32790}},
      {"&Action", {4003, 4002, 4005, 4507, 4508, 4512, 4514, 32770}},
      {"&Write", {4509, 4510}},
      {"&View",
       {59392, 59393, 32791, 32787, 32788, 4519, 4501, 4502, 4503, 32775, 32776, 32786, 32777,
        32778, 32779, 32780}},
      {"&Help", {57666, 57668, 57664, 32771}},
  };
  const auto menus = MainMenu();
  // The sizes must match before the loop, which indexes `expected` by the position in `menus`.
  ASSERT_EQ(menus.size(), expected.size());
  for (size_t i = 0; i < menus.size(); ++i) {
    EXPECT_EQ(menus[i].title, expected[i].first);
    // A fresh list for each menu, as FlattenMenu appends to what it is given.
    std::vector<int> ids;
    FlattenMenu(menus[i].entries, ids);
    EXPECT_EQ(ids, expected[i].second) << expected[i].first;
  }
}

// Shows that the accelerators decide what a key runs and that the hint in a menu text is mere
// display. Ctrl+W and Ctrl+U each appear in the text of a command that does not own them.
TEST(CommandTableTest, KeysRunTheTableCommandsNotTheHints) {
  // Building the map also runs its check for keys bound twice.
  const auto owners = AcceleratorOwners();
  struct Case {
    const char* key;
    int id;
  } cases[] = {
      {"Ctrl+W", cmd::kSetMonitored},
      {"Ctrl+U", cmd::kAddResult},
      {"Ctrl+Shift+W", cmd::kSetNonMonitored},
      {"Ctrl+T", cmd::kStopSearch},
      {"Ctrl+Ins", cmd::kCopy},
      {"Del", cmd::kDelete},
      {"Ins", cmd::kInsert},
      {"Right", cmd::kNextPane},
      {"Left", cmd::kPreviousPane},
      {"Alt+Backspace", cmd::kUndo},
  };
  for (const Case& c : cases) {
    auto it = owners.find(c.key);
    // `it` is dereferenced next, so a key that is missing has to end the test here.
    ASSERT_NE(it, owners.end()) << c.key;
    EXPECT_EQ(it->second, c.id) << c.key;
  }
  // The hint says Ctrl+W although the map above gives that key to kSetMonitored; the empty first
  // slot shows that this command does not claim it.
  EXPECT_EQ(FindCommand(cmd::kWriteAll)->menu_text, "&All\tCtrl+W");
  EXPECT_TRUE(FindCommand(cmd::kWriteAll)->accelerators[0].empty());
  EXPECT_EQ(FindCommand(cmd::kUnattendedPrefs)->menu_text, "&Unattended Preferences...\tCtrl+U");
  EXPECT_TRUE(FindCommand(cmd::kUnattendedPrefs)->accelerators[0].empty());
  // The hint spells the modifiers as Shift+Ctrl, whereas the bound key in the table is written
  // Ctrl+Shift+G. Lookups by key need the latter spelling.
  EXPECT_EQ(FindCommand(cmd::kSetNonViewed)->menu_text, "Non-Vie&wed\tShift+Ctrl+G");
  // The hint is cut off together with its tab, while the ampersand stays; a text without a tab
  // comes back unchanged.
  EXPECT_EQ(MenuTextWithoutHint("&Open...\tCtrl+O"), "&Open...");
  EXPECT_EQ(MenuTextWithoutHint("Schedule..."), "Schedule...");
}

// The layout is a flat list of command ids in which 0 stands for a separator: 16 buttons and 7
// separators give the 23 entries.
TEST(CommandTableTest, ToolbarHasSixteenButtonsAndSevenSeparators) {
  const auto bar = ToolbarLayout();
  ASSERT_EQ(bar.size(), 23u);
  int buttons = 0;
  for (int id : bar) {
    // A separator has no command, so it is neither counted nor looked up.
    if (id == 0) continue;
    ++buttons;
    EXPECT_NE(FindCommand(id), nullptr) << id;
  }
  EXPECT_EQ(buttons, 16);
  const std::vector<int> expected = {57600, 57601, 0,     57634, 0,    4512,  4508, 4514,
                                     0,     4006,  32790, 0,     4516, 4515,  4524, 0,
                                     4510,  0,     32770, 32771, 0,    57664, 57669};
  // Copied into a vector so that the whole sequence, including the places of the separators, is
  // compared at once.
  EXPECT_EQ(std::vector<int>(bar.begin(), bar.end()), expected);
}

TEST(CommandTableTest, RecentFileEntriesShareOneRow) {
  // Pointers are compared, so 57619 must lead to the very row of kRecentFile and not to an equal
  // one. The next id, 57620, already lies outside and finds nothing.
  EXPECT_EQ(FindCommand(57619), FindCommand(cmd::kRecentFile));
  EXPECT_EQ(FindCommand(57620), nullptr);
}

// Each state is a copy of an earlier one with a few fields changed, so the order of these lines
// matters: a field set on with_subject after the copies would not reach them.
TEST(CommandRuleTest, RulesReadTheState) {
  CommandState loaded_idle;
  loaded_idle.loaded = true;
  CommandState with_subject = loaded_idle;
  with_subject.subjects_listed = 2;
  with_subject.subjects_selected = 1;
  CommandState searching = with_subject;
  // The value 2 satisfies kSearching and 3, a pending stop, does not. Neither counts as idle, so
  // the rules that need an idle search fail for both.
  searching.search_state = 2;
  CommandState stopping = with_subject;
  stopping.search_state = 3;
  // The one state here that sets the active pane. The others keep the default, which the row "edit
  // on subjects" expects to be the subjects pane.
  CommandState results_pane = with_subject;
  results_pane.active_pane = PaneId::kResults;
  results_pane.results_selected = 3;
  results_pane.searches_selected = 1;
  // A default state stands for no open document: kAlways holds in it, kLoaded does not.
  const CommandState closed;

  struct Case {
    const char* name;
    EnableRule rule;
    // A reference to one of the states above, which are locals of this test and so outlive the
    // table.
    const CommandState& state;
    bool holds;
  } cases[] = {
      {"always without document", EnableRule::kAlways, closed, true},
      {"loaded without document", EnableRule::kLoaded, closed, false},
      {"subject rule without subject", EnableRule::kLoadedSubjectSelected, loaded_idle, false},
      {"subject rule with subject", EnableRule::kLoadedSubjectSelected, with_subject, true},
      {"search subject while searching", EnableRule::kLoadedIdleSubjectSelected, searching, false},
      {"search subject while idle", EnableRule::kLoadedIdleSubjectSelected, with_subject, true},
      {"selected searches without selection", EnableRule::kLoadedIdleSearchSelected, with_subject,
       false},
      {"selected searches", EnableRule::kLoadedIdleSearchSelected, results_pane, true},
      {"all subjects without subjects", EnableRule::kLoadedIdleSubjectListed, loaded_idle, false},
      {"all monitored while stopping", EnableRule::kLoadedIdle, stopping, false},
      {"stop while searching", EnableRule::kSearching, searching, true},
      {"stop while a stop is pending", EnableRule::kSearching, stopping, false},
      {"stop while idle", EnableRule::kSearching, with_subject, false},
      {"edit on subjects", EnableRule::kLoadedNotSubjectsPane, with_subject, false},
      {"edit on results", EnableRule::kLoadedNotSubjectsPane, results_pane, true},
      {"setters without selection", EnableRule::kLoadedResultsSelected, with_subject, false},
      {"setters with selection", EnableRule::kLoadedResultsSelected, results_pane, true},
      {"no handler", EnableRule::kNever, results_pane, false},
  };
  // RuleHolds is called directly, so the further condition that CommandAllowed adds, an open
  // results table for the commands that need one, plays no part in these cases.
  for (const Case& c : cases) EXPECT_EQ(RuleHolds(c.rule, c.state), c.holds) << c.name;
}

}  // namespace
}  // namespace vabix
