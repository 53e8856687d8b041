/*
 * Drives DispatchCommand, IsCommandEnabled and IsCommandChecked on an application built by
 * WindowFixture, with scripted answers in place of a user. The tests change the open document, the
 * run state or the active pane, send an id, and compare the DispatchResult with what happened:
 * hooks run, boxes, status texts, dialogs. File answers are queued before the command that asks
 * for them. Each test builds its own fixture, so no state passes between tests.
 */
#include "core/app/commands.h"

#include <gtest/gtest.h>

#include "core/app/panes.h"
#include "core/results/result_table.h"
#include "support/recording_script.h"
#include "support/window_test_util.h"

namespace vabix::test {
namespace {

TEST(DispatchTest, ADisabledCommandDoesNothing) {
  WindowFixture f;
  // The search run ends with "View the file?".
  RecordingOpener opener(f.folder.path());
  std::vector<int> ran;
  // The hooks only note their id, so `ran` shows whether a refused command still reached one. The
  // id is captured by value because the loop variable is gone by the time a hook could run.
  for (int id : {cmd::kStopSearch, cmd::kSearchAllSubjects, cmd::kImport, cmd::kAddSubject}) {
    f.app->pane_state().hooks.commands[id] = [&ran, id] { ran.push_back(id); };
  }
  // No document: everything but the always-enabled commands is refused.
  for (int id : {cmd::kStopSearch, cmd::kSearchAllSubjects, cmd::kImport, cmd::kAddSubject,
                 cmd::kIncludeOld, cmd::kSetMonitored, cmd::kVerticalLayout, cmd::kCut}) {
    EXPECT_EQ(DispatchCommand(*f.app, id), DispatchResult::kDisabled) << id;
  }
  EXPECT_TRUE(ran.empty());
  EXPECT_FALSE(f.app->check_marks().IsChecked(cmd::kIncludeOld));
  EXPECT_TRUE(f.ui.boxes().empty());

  f.Open(f.MakeDocument());
  // An open but idle document still refuses Stop, whose rule needs a run in the Searching state.
  EXPECT_EQ(DispatchCommand(*f.app, cmd::kStopSearch), DispatchResult::kDisabled);
  EXPECT_EQ(f.app->doc().search_state(), SearchState::kIdle);
  EXPECT_EQ(DispatchCommand(*f.app, cmd::kSearchAllSubjects), DispatchResult::kDone);
  EXPECT_EQ(f.ui.status_texts().back(), "Search Completed");
  // The state is set by hand, with no run behind it. The unchanged count of status texts then
  // shows that the refused search did not start and report anything.
  f.app->doc().set_search_state(SearchState::kSearching);
  const size_t texts = f.ui.status_texts().size();
  EXPECT_EQ(DispatchCommand(*f.app, cmd::kSearchAllSubjects), DispatchResult::kDisabled);
  EXPECT_EQ(f.ui.status_texts().size(), texts);
  EXPECT_EQ(DispatchCommand(*f.app, cmd::kStopSearch), DispatchResult::kDone);
  EXPECT_EQ(f.app->doc().search_state(), SearchState::kStopRequested);
  // The search commands are the core's own: the hooks put in for them never run.
  EXPECT_TRUE(ran.empty());
  // Setters need selected results.
  EXPECT_EQ(DispatchCommand(*f.app, cmd::kSetMonitored), DispatchResult::kDisabled);
}

TEST(DispatchTest, WithoutItsResultsTableADocumentOffersNoCommandThatNeedsIt) {
  WindowFixture f;
  const std::string doc = f.MakeDocument();
  // Text written over the .DBF before opening makes the table fail to open, while the document
  // itself still loads.
  const std::string dbf = f.folder.Write("Doc.DIR/Doc.DBF", "not a table at all");
  f.Open(doc);
  ASSERT_FALSE(f.app->doc().results_table()->is_open());
  EXPECT_EQ(f.ui.CountBoxes("Error", "Not A Valid Database\n" + dbf), 1);
  EXPECT_EQ(f.ui.status_texts().back(),
            "Results unavailable: " + dbf + " is not a valid results table");
  for (int id :
       {cmd::kAddResult, cmd::kShowStatus, cmd::kPackReindex, cmd::kSearchAllSubjects,
        cmd::kSearchSelectedSubject, cmd::kSearchAllMonitored, cmd::kImport, cmd::kWriteAll}) {
    EXPECT_FALSE(IsCommandEnabled(*f.app, id)) << id;
    EXPECT_EQ(DispatchCommand(*f.app, id), DispatchResult::kDisabled) << id;
  }
  // What does not touch the table stays at hand.
  for (int id : {cmd::kAddSubject, cmd::kAddOneSearch, cmd::kOptions, cmd::kIncludeOld}) {
    EXPECT_TRUE(IsCommandEnabled(*f.app, id)) << id;
  }
  // Delete depends on the pane: on Subjects it does not use the table and stays enabled. On
  // Results, Edit does use it and is refused.
  SetActivePane(*f.app, PaneId::kSubjects);
  EXPECT_TRUE(IsCommandEnabled(*f.app, cmd::kDelete));
  SetActivePane(*f.app, PaneId::kResults);
  EXPECT_FALSE(IsCommandEnabled(*f.app, cmd::kEdit));
}

TEST(DispatchTest, FrameCommandsAreLeftToTheWindowAndUnknownIdsRefused) {
  WindowFixture f;
  EXPECT_EQ(DispatchCommand(*f.app, cmd::kToolbar), DispatchResult::kFrame);
  EXPECT_EQ(DispatchCommand(*f.app, cmd::kExit), DispatchResult::kFrame);
  // The ids after the first recent-file entry share its table entry, so an offset of 2 is a known
  // command.
  EXPECT_EQ(DispatchCommand(*f.app, cmd::kRecentFile + 2), DispatchResult::kFrame);
  EXPECT_EQ(DispatchCommand(*f.app, 12345), DispatchResult::kUnknown);
  EXPECT_EQ(DispatchCommand(*f.app, cmd::kHelpIndex), DispatchResult::kDone);
  EXPECT_EQ(f.ui.help_topics(), (std::vector<int>{0}));
  EXPECT_EQ(DispatchCommand(*f.app, cmd::kAbout), DispatchResult::kDone);
  EXPECT_EQ(f.ui.about_count(), 1);
}

TEST(DispatchTest, NewOpenAndOptionsAct) {
  WindowFixture f;
  const std::string doc = f.MakeDocument();
  f.ui.QueueFile(doc);
  EXPECT_EQ(DispatchCommand(*f.app, cmd::kOpen), DispatchResult::kDone);
  EXPECT_TRUE(f.app->doc().loaded());
  EXPECT_EQ(f.app->doc().path_name(), doc);
  // New asks for the new document's name; Cancel leaves the open one.
  f.ui.QueueFile(std::nullopt);
  // kDone says that the command ran, not that the user went through with it: a cancelled dialog
  // gives the same result.
  EXPECT_EQ(DispatchCommand(*f.app, cmd::kNew), DispatchResult::kDone);
  ASSERT_EQ(f.ui.file_dialogs().size(), 2u);
  EXPECT_EQ(f.ui.file_dialogs()[1].kind, FileDialogRequest::Kind::kSave);
  EXPECT_EQ(f.app->doc().path_name(), doc);
  EXPECT_EQ(DispatchCommand(*f.app, cmd::kOptions), DispatchResult::kDone);
  EXPECT_EQ(f.ui.options_dialogs, 1);
}

TEST(DispatchTest, CheckMarksFollowTheToggles) {
  WindowFixture f;
  f.Open(f.MakeDocument());
  EXPECT_FALSE(IsCommandChecked(*f.app, cmd::kKeepSource));
  DispatchCommand(*f.app, cmd::kKeepSource);
  EXPECT_TRUE(IsCommandChecked(*f.app, cmd::kKeepSource));
  // Nothing here flips kIncludeNew, so this reads the mark the document opened with.
  EXPECT_TRUE(IsCommandChecked(*f.app, cmd::kIncludeNew));
}

}  // namespace
}  // namespace vabix::test
