/*
 * Exercises the panes through the calls and commands the window would make, and reads the outcome
 * from the list panes, the scripted Ui and the hooks. The PanesTest cases feed Results from rows
 * in memory, which lets them count the loader's seeks, and rely on the state after opening:
 * Subjects active and both searches of News selected. The FollowOtherCopyTest cases work on a real
 * table file, because they need a second open of it that writes.
 */
#include "core/app/panes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>

#include "core/app/commands.h"
#include "core/app/main_frame.h"
#include "core/env/settings.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "support/app_fixture.h"
#include "support/window_test_util.h"

namespace vabix::test {
namespace {

class PanesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.Open(f_.MakeDocument());
    // The loader goes on reading rows_ itself, so rows that a test puts in later, as the Searches
    // header test does, appear at the next refill.
    f_.LoadFrom(rows_);
  }
  CAgentApp& app() { return *f_.app; }
  PaneId active() { return app().pane_state().active; }

  WindowFixture f_;
  FakeRows rows_;
};

TEST_F(PanesTest, SelectingASubjectSelectsAllItsSearches) {
  // Going to Sports and back makes the list of News come from a selection change rather than from
  // opening the document.
  f_.SelectSubject("Sports");
  ASSERT_EQ(app().searches_pane().size(), 1u);
  EXPECT_EQ(app().searches_pane().Text(0), "Gamma");
  f_.SelectSubject("News");
  ListPane& searches = app().searches_pane();
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches.SelectedCount(), 2u);
}

TEST_F(PanesTest, RightAndLeftSwitchPanesWithoutMovingTheLists) {
  // Row 1 is made current first, so the last line can show that six pane switches did not move the
  // list.
  app().subjects_pane().SetCurrent(1);
  const PaneId right[] = {PaneId::kSearches, PaneId::kResults, PaneId::kSubjects};
  for (PaneId expected : right) {
    EXPECT_EQ(DispatchCommand(app(), cmd::kNextPane), DispatchResult::kDone);
    EXPECT_EQ(active(), expected);
    EXPECT_EQ(f_.ui.shown_panes.back(), static_cast<int>(expected));
  }
  const PaneId left[] = {PaneId::kResults, PaneId::kSearches, PaneId::kSubjects};
  for (PaneId expected : left) {
    DispatchCommand(app(), cmd::kPreviousPane);
    EXPECT_EQ(active(), expected);
  }
  EXPECT_EQ(app().subjects_pane().current(), 1u);
}

TEST_F(PanesTest, TheSearchesHeaderClearsThenSelectsAllAndRefillsResults) {
  ListPane& searches = app().searches_pane();
  ASSERT_EQ(searches.SelectedCount(), 2u);
  const size_t loads = rows_.reads_per_seek.size();
  // The first press leaves the pane empty although a row now exists, because no search is
  // selected; the second press brings it in.
  rows_.by_title = {Row(1, "News", "Alpha", "Apple", "http://a.example/")};
  ActivatePane(app(), PaneId::kSearches);
  EXPECT_EQ(searches.SelectedCount(), 0u);
  EXPECT_EQ(active(), PaneId::kSearches);
  EXPECT_EQ(app().results_pane().size(), 0u);
  ActivatePane(app(), PaneId::kSearches);
  EXPECT_EQ(searches.SelectedCount(), 2u);
  EXPECT_EQ(app().results_pane().size(), 1u);
  // With no search selected the loader does not even seek.
  EXPECT_EQ(rows_.reads_per_seek.size(), loads + 1);
}

TEST_F(PanesTest, EditAndLaunchAreDisabledOnSubjects) {
  int launches = 0, edits = 0;
  app().pane_state().hooks.show_search_page = [&] { ++launches; };
  app().pane_state().hooks.edit_search = [&] { ++edits; };
  ASSERT_EQ(active(), PaneId::kSubjects);
  for (int id : {cmd::kEdit, cmd::kLaunch}) {
    EXPECT_FALSE(IsCommandEnabled(app(), id));
    EXPECT_EQ(DispatchCommand(app(), id), DispatchResult::kDisabled);
  }
  EXPECT_EQ(launches + edits, 0);
  SetActivePane(app(), PaneId::kSearches);
  EXPECT_TRUE(IsCommandEnabled(app(), cmd::kEdit));
  DispatchCommand(app(), cmd::kLaunch);
  DispatchCommand(app(), cmd::kEdit);
  EXPECT_EQ(launches, 1);
  EXPECT_EQ(edits, 1);
}

TEST_F(PanesTest, InsertRunsTheActivePanesAddCommand) {
  std::vector<int> ran;
  for (int id : {cmd::kAddSubject, cmd::kAddOneSearch}) {
    app().pane_state().hooks.commands[id] = [&ran, id] { ran.push_back(id); };
  }
  // Insert is run once per pane; the hooks, keyed by the add commands' ids, record which command
  // it was turned into.
  DispatchCommand(app(), cmd::kInsert);
  SetActivePane(app(), PaneId::kSearches);
  DispatchCommand(app(), cmd::kInsert);
  EXPECT_EQ(ran, (std::vector<int>{cmd::kAddSubject, cmd::kAddOneSearch}));
  // On Results it adds a result: the dialog comes up for the "Manual" search.
  SetActivePane(app(), PaneId::kResults);
  DispatchCommand(app(), cmd::kInsert);
  ASSERT_EQ(f_.ui.dialogs.size(), 1u);
  EXPECT_EQ(f_.ui.dialogs[0].subject, "News");
  EXPECT_EQ(f_.ui.dialogs[0].search, "Manual");
}

TEST_F(PanesTest, RightButtonSelectsTheRowAndPostsEdit) {
  ListPane& results = app().results_pane();
  results.AddSorted("a", "1", "http://a/");
  results.AddSorted("b", "2", "http://b/");
  results.AddSorted("c", "3", "http://c/");
  // All three rows start selected, so the result {1} proves that the others were cleared.
  results.SelectAll(true);
  OnPaneRightButton(app(), PaneId::kResults, 1);
  EXPECT_EQ(results.SelectedRows(), (std::vector<size_t>{1}));
  EXPECT_EQ(results.current(), 1u);
  EXPECT_EQ(active(), PaneId::kResults);
  // Edit was only posted: the test Ui notes the id, and no editor opens until the test dispatches
  // it.
  EXPECT_EQ(f_.ui.posted, (std::vector<int>{cmd::kEdit}));
  EXPECT_TRUE(IsCommandEnabled(app(), cmd::kEdit));
  // The posted Edit opens the result editor.
  EXPECT_EQ(DispatchCommand(app(), f_.ui.posted.back()), DispatchResult::kDone);
  EXPECT_EQ(f_.ui.dialogs.size(), 1u);

  // On a subject it only selects: Edit is then disabled.
  OnPaneRightButton(app(), PaneId::kSubjects, 1);
  // The follow-up of the selection ran too: Searches now shows Gamma, the one search of Sports.
  EXPECT_EQ(app().subjects_pane().Text(app().subjects_pane().SelectedRows().front()), "Sports");
  EXPECT_EQ(app().searches_pane().Text(0), "Gamma");
  EXPECT_EQ(DispatchCommand(app(), f_.ui.posted.back()), DispatchResult::kDisabled);
}

TEST_F(PanesTest, DeleteOnSearchesAsksPerSearchFromTheLast) {
  SetActivePane(app(), PaneId::kSearches);
  // One answer for each selected search of News. With No to both, nothing is deleted and both are
  // there to be selected again.
  f_.ui.QueueAnswer(MsgAnswer::kNo);
  f_.ui.QueueAnswer(MsgAnswer::kNo);
  DispatchCommand(app(), cmd::kDelete);
  EXPECT_EQ(f_.ui.BoxLines(),
            (std::vector<std::string>{"Warning: Are you sure you want to delete Beta?",
                                      "Warning: Are you sure you want to delete Alpha?"}));
  // The subject is selected again: all its searches, the results refilled.
  EXPECT_EQ(app().searches_pane().SelectedCount(), 2u);
}

TEST_F(PanesTest, DoubleClickOrEnterLaunchesPerPane) {
  std::vector<std::string> ran;
  app().pane_state().hooks.show_search_page = [&] { ran.push_back("page"); };
  app().pane_state().hooks.launch_result = [&] { ran.push_back("browser"); };
  OnPaneListActivated(app(), PaneId::kSubjects);
  OnPaneListActivated(app(), PaneId::kSearches);
  OnPaneListActivated(app(), PaneId::kResults);
  EXPECT_EQ(ran, (std::vector<std::string>{"page", "browser"}));
}

TEST_F(PanesTest, LayoutSwitchTwiceLeavesTheSettingAsItWasWithTheNoteBothTimes) {
  const std::string program = app().program_path();
  EXPECT_TRUE(IsVerticalLayout(program));
  // The mark and the program's setting are kept apart, so the starting mark is read rather than
  // assumed to match.
  const bool mark = app().check_marks().IsChecked(cmd::kVerticalLayout);
  DispatchCommand(app(), cmd::kVerticalLayout);
  EXPECT_FALSE(IsVerticalLayout(program));
  EXPECT_NE(app().check_marks().IsChecked(cmd::kVerticalLayout), mark);
  DispatchCommand(app(), cmd::kVerticalLayout);
  EXPECT_TRUE(IsVerticalLayout(program));
  EXPECT_EQ(app().check_marks().IsChecked(cmd::kVerticalLayout), mark);
  EXPECT_EQ(
      f_.ui.CountBoxes("Note", "This setting will take effect next time you start the program"), 2);
  // Not one of the document's keys.
  EXPECT_EQ(platform::ReadProfileString(app().doc().path_name(), "View", "Vertical", "none", 8),
            "none");
}

// The Results pane following another copy of the program that writes to
// the same table (a scheduled run).
class FollowOtherCopyTest : public ::testing::Test {
 protected:
  // Builds a document whose table holds one result and whose pane has read it. The closing refill
  // puts the pane level with the table, so only later writes count as changes.
  void SetUp() override {
    f_.MarkInstalled();
    doc_ = f_.MakeDocument("Doc", "Doc");
    f_.WriteSubject("Doc", "NEWS1.SSS", "[Header]\r\nTitle=News\r\n[1]\r\nTitle=Headlines\r\n");
    ASSERT_EQ(f_.app->doc().OnOpenDocument(doc_), 1);
    CResultTable* table = f_.app->doc().results_table();
    ASSERT_TRUE(table != nullptr && table->is_open());
    CResult result(f_.clock);
    result.set_own_subject("News");
    result.set_own_search("Headlines");
    result.set_title("First");
    result.set_url("http://n.example/1");
    ASSERT_TRUE(AddOrTouchResult(*table, result, f_.clock).ok());
    f_.app->doc().RefillResultsPane();
    ASSERT_EQ(f_.app->results_pane().size(), 1u);
  }
  // Fills of the Results pane so far.
  int Loads() const {
    // Each fill shows LDNG in the count pane, so counting these texts finds a reload even when the
    // rows stay the same.
    int loads = 0;
    for (const std::string& text : f_.ui.count_texts()) loads += text == "LDNG";
    return loads;
  }
  // Another copy of the program (its own open of the table) stores a link.
  void ChangedByAnotherCopy() {
    // A second CResultTable on the same data folder, with a Ui of its own, plays the other copy.
    ScriptedUi ui;
    CResultTable other;
    other.OpenResultTable(ui, f_.app->doc().data_dir(), f_.app->doc().path_name());
    ASSERT_TRUE(other.is_open());
    CResult result(f_.clock);
    result.set_own_subject("News");
    result.set_own_search("Headlines");
    result.set_title("Elsewhere");
    // The counter gives a new URL at each call, other1, then other2, so that each call adds a link
    // instead of meeting one already stored.
    result.set_url("http://n.example/other" + std::to_string(++other_links_));
    ASSERT_TRUE(AddOrTouchResult(other, result, f_.clock).ok());
  }
  int other_links_ = 0;

  AppFixture f_;
  std::string doc_;
};

TEST_F(FollowOtherCopyTest, TheResultsPaneReloadsAfterAnotherCopyWrote) {
  const int loads = Loads();
  OnMainWindowActivated(*f_.app);
  EXPECT_EQ(DispatchCommand(*f_.app, cmd::kAbout), DispatchResult::kDone);
  EXPECT_EQ(Loads(), loads) << "nothing changed";
  f_.app->results_pane().SetSelected(0, true);
  EXPECT_EQ(DispatchCommand(*f_.app, cmd::kSetOld), DispatchResult::kDone);
  OnMainWindowActivated(*f_.app);
  EXPECT_EQ(Loads(), loads) << "this copy's own write";

  struct Case {
    const char* name;
    std::function<void()> look;
  } cases[] = {
      {"the window activated", [&] { OnMainWindowActivated(*f_.app); }},
      {"after a command", [&] { DispatchCommand(*f_.app, cmd::kAbout); }},
  };
  // Each case writes once and looks twice: the first look reloads, the second finds the change
  // already read.
  for (const Case& c : cases) {
    const int before = Loads();
    ChangedByAnotherCopy();
    c.look();
    EXPECT_EQ(Loads(), before + 1) << c.name;
    OnMainWindowActivated(*f_.app);
    EXPECT_EQ(Loads(), before + 1) << c.name << ": once";
  }
}

TEST_F(FollowOtherCopyTest, NoReloadUnderACommandThatIsStillRunning) {
  // Delete asks about each result; the window is activated again when the
  // box closes, while the command still walks what it took from the pane.
  ActivatePane(*f_.app, PaneId::kResults);
  // Selected by hand after the header press, since the press sets the rows by the toggle, which
  // may leave them cleared.
  f_.app->results_pane().SetSelected(0, true);
  const int loads = Loads();
  // No count can be -1, so the comparison fails if the box never opens.
  int loads_in_box = -1;
  f_.ui.on_box = [&](const MessageBoxRequest&) {
    ChangedByAnotherCopy();
    // commands_running is above zero while Delete waits in its box, so this activation returns
    // before it looks at the table.
    OnMainWindowActivated(*f_.app);
    loads_in_box = Loads();
  };
  f_.ui.QueueAnswer(MsgAnswer::kNo);
  EXPECT_EQ(DispatchCommand(*f_.app, cmd::kDelete), DispatchResult::kDone);
  EXPECT_EQ(loads_in_box, loads);
  // The command's own refill has read the change; nothing more follows.
  EXPECT_EQ(Loads(), loads + 1);
  OnMainWindowActivated(*f_.app);
  EXPECT_EQ(Loads(), loads + 1);
}

}  // namespace
}  // namespace vabix::test
