/*
 * Checks that the command table, the menu, the toolbar and the enabling rules agree, since they
 * refer to commands by number. Two helpers walk the data and make expectations on the way: one
 * maps key texts to command ids, the other gathers the ids a menu tree uses. The rule cases need
 * no running application, because RuleHolds takes a plain CommandState that the test fills in.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/document/commands.h"

namespace vabix {
namespace {

// Turns the table round, from key text to command id. A key claimed twice fails here, and the map
// keeps its first owner because emplace doesn't overwrite.
std::map<std::string, int> AcceleratorOwners() {
  std::map<std::string, int> owners;
  for (const CommandInfo& info : CommandTable()) {
    for (std::string_view key : info.accelerators) {
      // Unused slots are empty; without this skip the second one met would count as a key bound
      // twice.
      if (key.empty()) continue;
      EXPECT_TRUE(owners.emplace(std::string(key), info.id).second) << key << " bound twice";
    }
  }
  return owners;
}

// Goes down into submenus with the same set, and the caller passes that set for each top-level
// menu, so a command placed in two different menus is caught too.
void CollectMenuIds(std::span<const MenuEntry> entries, std::set<int>& ids) {
  for (const MenuEntry& e : entries) {
    if (e.kind == MenuEntry::Kind::kSubmenu) {
      EXPECT_FALSE(e.text.empty());
      CollectMenuIds(e.children, ids);
    } else if (e.kind != MenuEntry::Kind::kSeparator) {
      // A kRecentFiles entry lands here as well, so it must carry an id that the table knows.
      EXPECT_NE(FindCommand(e.command_id), nullptr) << e.command_id;
      EXPECT_TRUE(ids.insert(e.command_id).second) << e.command_id << " twice in the menu";
    }
  }
}

TEST(CommandTableTest, IdsAreUniqueAndEveryMenuItemHasAnEntry) {
  std::set<int> ids;
  for (const CommandInfo& info : CommandTable()) {
    EXPECT_TRUE(ids.insert(info.id).second) << info.id;
  }
  std::set<int> menu_ids;
  for (const Menu& menu : MainMenu()) CollectMenuIds(menu.entries, menu_ids);
  // Every command with a menu text is in the menu, and only those.
  for (const CommandInfo& info : CommandTable()) {
    EXPECT_EQ(menu_ids.count(info.id), info.menu_text.empty() ? 0u : 1u) << info.id;
  }
}

// Looks keys up by accelerator, not by hint: "Ctrl+W" has to lead to kSetMonitored although the
// menu text of kWriteAll shows the same key.
TEST(CommandTableTest, KeysRunTheTableCommandsNotTheHints) {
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
    // Stops the test here, as the next line would otherwise dereference end().
    ASSERT_NE(it, owners.end()) << c.key;
    EXPECT_EQ(it->second, c.id) << c.key;
  }
  EXPECT_EQ(FindCommand(cmd::kWriteAll)->menu_text, "&All\tCtrl+W");
  EXPECT_TRUE(FindCommand(cmd::kWriteAll)->accelerators[0].empty());
  EXPECT_EQ(FindCommand(cmd::kUnattendedPrefs)->menu_text, "&Unattended Preferences...\tCtrl+U");
  EXPECT_TRUE(FindCommand(cmd::kUnattendedPrefs)->accelerators[0].empty());
  EXPECT_EQ(FindCommand(cmd::kSetNonViewed)->menu_text, "Non-Vie&wed\tShift+Ctrl+G");
  EXPECT_EQ(MenuTextWithoutHint("&Open...\tCtrl+O"), "&Open...");
  EXPECT_EQ(MenuTextWithoutHint("Schedule..."), "Schedule...");
}

TEST(CommandTableTest, ToolbarHasSixteenButtonsAndSevenSeparators) {
  const auto bar = ToolbarLayout();
  // Must stop on a wrong size, because bar[0] and bar[22] are read below. With 23 entries and 16
  // buttons, the remaining 7 are the zero separators.
  ASSERT_EQ(bar.size(), 23u);
  int buttons = 0;
  for (int id : bar) {
    if (id == 0) continue;
    ++buttons;
    EXPECT_NE(FindCommand(id), nullptr) << id;
  }
  EXPECT_EQ(buttons, 16);
  EXPECT_EQ(bar[0], cmd::kNew);
  EXPECT_EQ(bar[22], cmd::kContextHelpMode);
}

TEST(CommandTableTest, RecentFileEntriesShareOneRow) {
  // Compares pointers, so both ids must give the very same row; 57619 is the last id of that range
  // and 57620 the first beyond it.
  EXPECT_EQ(FindCommand(57619), FindCommand(cmd::kRecentFile));
  EXPECT_EQ(FindCommand(57620), nullptr);
}

TEST(CommandRuleTest, RulesReadTheState) {
  CommandState loaded_idle;
  loaded_idle.loaded = true;
  CommandState with_subject = loaded_idle;
  with_subject.subjects_listed = 2;
  with_subject.subjects_selected = 1;
  CommandState searching = with_subject;
  searching.search_state = 2;
  CommandState stopping = with_subject;
  stopping.search_state = 3;
  // Built on with_subject, so it is also loaded and idle with one subject selected.
  CommandState results_pane = with_subject;
  results_pane.active_pane = PaneId::kResults;
  results_pane.results_selected = 3;
  results_pane.searches_selected = 1;
  const CommandState closed;

  struct Case {
    const char* name;
    EnableRule rule;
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
  // EXPECT lets the loop go on, so one run names each case that fails.
  for (const Case& c : cases) EXPECT_EQ(RuleHolds(c.rule, c.state), c.holds) << c.name;
}

}  // namespace
}  // namespace vabix
