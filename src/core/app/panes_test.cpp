#include "core/app/panes.h"

#include <gtest/gtest.h>

#include "core/app/commands.h"
#include "core/env/settings.h"
#include "support/window_test_util.h"

namespace vabix::test {
namespace {

class PanesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.Open(f_.MakeDocument());
    f_.LoadFrom(rows_);
  }
  CAgentApp& app() { return *f_.app; }
  PaneId active() { return app().pane_state().active; }

  WindowFixture f_;
  FakeRows rows_;
};

TEST_F(PanesTest, SelectingASubjectSelectsAllItsSearches) {
  f_.SelectSubject("Sports");
  ASSERT_EQ(app().searches_pane().size(), 1u);
  EXPECT_EQ(app().searches_pane().Text(0), "Gamma");
  f_.SelectSubject("News");
  ListPane& searches = app().searches_pane();
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches.SelectedCount(), 2u);
}

TEST_F(PanesTest, RightAndLeftSwitchPanesWithoutMovingTheLists) {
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
  results.SelectAll(true);
  OnPaneRightButton(app(), PaneId::kResults, 1);
  EXPECT_EQ(results.SelectedRows(), (std::vector<size_t>{1}));
  EXPECT_EQ(results.current(), 1u);
  EXPECT_EQ(active(), PaneId::kResults);
  EXPECT_EQ(f_.ui.posted, (std::vector<int>{cmd::kEdit}));
  EXPECT_TRUE(IsCommandEnabled(app(), cmd::kEdit));
  // The posted Edit opens the result editor.
  EXPECT_EQ(DispatchCommand(app(), f_.ui.posted.back()), DispatchResult::kDone);
  EXPECT_EQ(f_.ui.dialogs.size(), 1u);

  // On a subject it only selects: Edit is then disabled.
  OnPaneRightButton(app(), PaneId::kSubjects, 1);
  EXPECT_EQ(app().subjects_pane().Text(app().subjects_pane().SelectedRows().front()), "Sports");
  EXPECT_EQ(app().searches_pane().Text(0), "Gamma");
  EXPECT_EQ(DispatchCommand(app(), f_.ui.posted.back()), DispatchResult::kDisabled);
}

TEST_F(PanesTest, DeleteOnSearchesAsksPerSearchFromTheLast) {
  SetActivePane(app(), PaneId::kSearches);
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

}  // namespace
}  // namespace vabix::test
