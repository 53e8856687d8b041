/*
 * Checks how result records are edited, tagged, deleted and packed, first on a bare record and
 * then through the commands of a window with a real table. A test usually adds rows to the table,
 * refills the pane, selects lines and dispatches a command, then compares the pane's texts with
 * the rows read back by record number. Adding writes to the table alone, so the pane shows nothing
 * new until it is refilled. The fixture's clock supplies the times and stands still unless a test
 * moves it, which makes exact times comparable.
 */
#include "core/results/result_editing.h"

#include <gtest/gtest.h>

#include "core/app/commands.h"
#include "core/app/panes.h"
#include "core/document/subject.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "platform/clock.h"
#include "support/window_test_util.h"

namespace vabix::test {
namespace {

// Needs no table or window. The record takes its first-found and tagged times from the clock when
// it is built; the modified time is set 60 seconds later, 806681045, so that a line showing the
// wrong time is noticed.
TEST(ResultEditFieldsTest, DialogShowsAndAppliesTheRecord) {
  FixedClock clock(806680985);
  CResult result(clock);
  result.set_own_subject("News");
  result.set_own_search("Alpha");
  result.set_title("Title");
  result.set_url("http://a.example/");
  result.set_status('X');
  result.set_type('C');
  result.set_viewed('Y');
  result.set_modified(806680985 + 60);
  ResultEditFields fields = FieldsFromResult(result);
  EXPECT_EQ(fields.subject, "News");
  EXPECT_EQ(fields.search, "Alpha");
  EXPECT_EQ(fields.status, 0);  // no radio for an unknown letter
  EXPECT_FALSE(fields.monitor);
  EXPECT_TRUE(fields.viewed);
  EXPECT_EQ(fields.first_found_line, "First Found: " + platform::FormatDateTime(806680985));
  EXPECT_EQ(fields.modified_line, "Last Modified: " + platform::FormatDateTime(806681045));
  EXPECT_EQ(fields.tagged_line, "Last Tagged: " + platform::FormatDateTime(806680985));

  // Both texts are longer than the record holds: of 100 characters the title keeps 79, and of 300
  // the URL keeps 254.
  fields.title = std::string(100, 't');
  fields.url = std::string(300, 'u');
  fields.viewed = false;
  ApplyResultEdit(fields, result);
  EXPECT_EQ(result.title(), std::string(79, 't'));
  EXPECT_EQ(result.url(), std::string(254, 'u'));
  EXPECT_EQ(result.status(), 'X');  // no radio checked: unchanged
  EXPECT_EQ(result.type(), 'N');    // a hidden C becomes N
  EXPECT_EQ(result.viewed(), 'N');
  EXPECT_EQ(result.modified(), 806681045);
  // The same fields are applied again, now with a status chosen: a nonzero status replaces the X
  // that a zero left standing, and the monitor flag decides between D and N.
  fields.status = 'R';
  fields.monitor = true;
  ApplyResultEdit(fields, result);
  EXPECT_EQ(result.status(), 'R');
  EXPECT_EQ(result.type(), 'D');
}

class ResultCommandsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may dereference table()
  // without checking it again.
  void SetUp() override {
    f_.Open(f_.MakeDocument());
    ASSERT_NE(table(), nullptr);
    ASSERT_TRUE(table()->is_open());
  }
  CAgentApp& app() { return *f_.app; }
  CResultTable* table() { return app().doc().results_table(); }
  // Looks only in the subject selected at that moment: a search of another subject, such as Gamma
  // of Sports, is found after that subject has been selected.
  CSearch* Search(const char* title) { return app().doc().SelectedSubject()->FindSearch(title); }
  // Stores the row without touching the pane. The same subject, search, title and URL given twice
  // would renew the tagged time instead of appending, so rows that are to be counted must differ
  // in one of them.
  void Add(const char* search, const char* title, const char* url, char stat = 'N',
           char type = 'N') {
    CResult r(Search(search), f_.clock);
    r.set_title(title);
    r.set_url(url);
    r.set_status(stat);
    r.set_type(type);
    EXPECT_TRUE(AddOrTouchResult(*table(), r, f_.clock).ok());
  }
  // The load has to be finished on return, because the tests read the pane straight afterwards. A
  // failed assertion here leaves just this helper; the calling test goes on.
  void Reload() {
    app().doc().RefillResultsPane();
    ASSERT_FALSE(app().doc().results_loading());
  }
  // Row indexes shift when a line is removed, while the record number stays the same until a pack.
  // Tests therefore take it before the command that removes the line.
  int64_t Recno(size_t row) { return RowRecordNumber(app().results_pane(), row); }
  // LoadResult returns 0 whether or not it found the row. A number that no longer names a row
  // gives back a record with its initial values, which shows up as a wrong letter or title in the
  // caller.
  CResult Load(int64_t recno) {
    CResult r(f_.clock);
    LoadResult(*table(), r, recno);
    return r;
  }
  // Replaces the selection and makes the first given row the current one; an empty list leaves the
  // current row as it was. Tests that look at the message pane call OnPaneSelectionChanged
  // themselves afterwards.
  void SelectResults(std::vector<size_t> rows) {
    ListPane& pane = app().results_pane();
    pane.SelectAll(false);
    for (size_t row : rows) pane.SetSelected(row, true);
    if (!rows.empty()) pane.SetCurrent(rows.front());
  }

  WindowFixture f_;
};

TEST_F(ResultCommandsTest, TheRealTableFillsThePaneInItsOrders) {
  Add("Alpha", "cherry", "http://c.example/");
  // Ten seconds between cherry and Apple make the date order the reverse of the alphabetical one,
  // so the two orders cannot be confused.
  f_.clock.Set(806680985 + 10);
  Add("Beta", "Apple", "http://a.example/");
  // Status O does not pass the view the window starts with: three rows are stored, but two are
  // shown and counted.
  Add("Alpha", "banana", "http://b.example/", 'O');
  Reload();
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"Apple", "cherry"}));
  EXPECT_EQ(f_.ui.count_pane(), "2");
  DispatchCommand(app(), cmd::kAlphabetical);  // date order: least recently found first
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"cherry", "Apple"}));
}

TEST_F(ResultCommandsTest, SelectingASubjectShowsTheResultsOfAllItsSearches) {
  Add("Alpha", "news one", "http://n1/");
  Add("Beta", "news two", "http://n2/");
  f_.SelectSubject("Sports");
  CResult r(Search("Gamma"), f_.clock);
  r.set_title("sports one");
  r.set_url("http://s1/");
  EXPECT_TRUE(AddOrTouchResult(*table(), r, f_.clock).ok());
  // Sports was selected before its row was stored, so the selection is announced again to fill the
  // pane with it.
  OnPaneSelectionChanged(app(), PaneId::kSubjects);
  EXPECT_EQ(app().searches_pane().SelectedCount(), 1u);
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"sports one"}));
  f_.SelectSubject("News");
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"news one", "news two"}));
  EXPECT_EQ(f_.ui.count_pane(), "2");
}

TEST_F(ResultCommandsTest, ASetterRemovesRowsThatNoLongerPassAtOnce) {
  Add("Alpha", "a", "http://a/");
  Add("Alpha", "b", "http://b/");
  Add("Alpha", "c", "http://c/");
  Reload();
  ASSERT_EQ(app().results_pane().size(), 3u);
  SelectResults({0, 2});
  // Taken before the command, since afterwards only b is left, at row 0, and these two rows can be
  // reached by number alone.
  const int64_t a = Recno(0), c = Recno(2);
  EXPECT_EQ(DispatchCommand(app(), cmd::kSetOld), DispatchResult::kDone);
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(f_.ui.count_pane(), "1");
  EXPECT_EQ(Load(a).status(), 'O');
  EXPECT_EQ(Load(c).status(), 'O');

  // Rows that still pass stay; Ctrl+W's command sets Monitored.
  SelectResults({0});
  DispatchCommand(app(), cmd::kSetMonitored);
  // Nothing is selected anew between the two setters: the line and its selection have to survive
  // the first one for the second to reach the same row.
  DispatchCommand(app(), cmd::kSetViewed);
  EXPECT_EQ(app().results_pane().size(), 1u);
  const CResult b = Load(Recno(0));
  EXPECT_EQ(b.type(), 'D');
  EXPECT_EQ(b.viewed(), 'Y');
}

TEST_F(ResultCommandsTest, EachSetterWritesItsLetterIntoItsColumn) {
  Add("Alpha", "a", "http://a/");
  // Every status shown, nothing excluded but duplicate URLs: the row stays.
  DispatchCommand(app(), cmd::kIncludeOld);
  DispatchCommand(app(), cmd::kIncludeRejects);
  // The column is the 1-based one SetResultField takes: 8 holds the type, 10 the status and 11 the
  // viewed flag. The order of the cases matters: the row starts with N in all three, so each N is
  // written after another letter has been stored there, and a setter that did nothing would be
  // caught.
  struct Case {
    int id;
    int column;
    char letter;
  } cases[] = {
      {cmd::kSetMonitored, 8, 'D'}, {cmd::kSetNonMonitored, 8, 'N'}, {cmd::kSetOld, 10, 'O'},
      {cmd::kSetModified, 10, 'M'}, {cmd::kSetRejected, 10, 'R'},    {cmd::kSetNew, 10, 'N'},
      {cmd::kSetViewed, 11, 'Y'},   {cmd::kSetNonViewed, 11, 'N'},
  };
  for (const Case& c : cases) {
    // Zero is neither an expected column nor an expected letter, so an output left unset fails the
    // comparison.
    int column = 0;
    char letter = 0;
    ASSERT_TRUE(SetterFor(c.id, &column, &letter)) << c.id;
    EXPECT_EQ(column, c.column) << c.id;
    EXPECT_EQ(letter, c.letter) << c.id;
    Reload();
    ASSERT_EQ(app().results_pane().size(), 1u) << c.id;
    SelectResults({0});
    EXPECT_EQ(DispatchCommand(app(), c.id), DispatchResult::kDone) << c.id;
    const CResult r = Load(Recno(0));
    const char stored = c.column == 8 ? r.type() : c.column == 10 ? r.status() : r.viewed();
    EXPECT_EQ(stored, c.letter) << c.id;
  }
  // The null outputs also show that nothing is written through them for an id that is no setter.
  EXPECT_FALSE(SetterFor(cmd::kWriteAll, nullptr, nullptr));
}

TEST_F(ResultCommandsTest, EditingSoTheRowNoLongerPassesRemovesIt) {
  Add("Alpha", "a", "http://a/");
  Add("Alpha", "b", "http://b/");
  Reload();
  SetActivePane(app(), PaneId::kResults);
  SelectResults({1});
  const int64_t b = Recno(1);
  f_.ui.edit_answer = DialogResult::kOk;
  // The hook plays the user: it changes the dialog's fields before the prepared answer is given.
  f_.ui.edit = [](ResultEditFields& fields) { fields.title = "renamed"; };
  DispatchCommand(app(), cmd::kEdit);
  ASSERT_EQ(f_.ui.dialogs.size(), 1u);
  // The recorded dialog holds the fields as they were offered, before the hook changed them, hence
  // b and not the new title.
  EXPECT_EQ(f_.ui.dialogs[0].title, "b");
  EXPECT_EQ(f_.ui.dialogs[0].status, 'N');
  // Only the title changed: the row stays with its old text until a reload.
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Load(b).title(), "renamed");

  // Status O fails the starting view, so this time the line goes without a reload and the count
  // falls from 2 to 1.
  f_.ui.edit = [](ResultEditFields& fields) { fields.status = 'O'; };
  DispatchCommand(app(), cmd::kEdit);
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(f_.ui.count_pane(), "1");
  EXPECT_EQ(Load(b).status(), 'O');

  // Cancel changes nothing.
  SelectResults({0});
  // The hook would set R, so the N read back shows that the cancelled change was dropped.
  f_.ui.edit_answer = DialogResult::kCancel;
  f_.ui.edit = [](ResultEditFields& fields) { fields.status = 'R'; };
  DispatchCommand(app(), cmd::kEdit);
  EXPECT_EQ(Load(Recno(0)).status(), 'N');
}

TEST_F(ResultCommandsTest, AHiddenResultAcceptedWithOkIsShownFromThenOn) {
  Add("Alpha", "hidden", "http://h/", 'N', 'C');
  Reload();
  EXPECT_EQ(app().results_pane().size(), 0u);
  // Reached through the table directly: it is not in the pane.
  CResult r(f_.clock);
  // The table was empty before, so its only row is record 1.
  LoadResult(*table(), r, 1);
  ResultEditFields fields = FieldsFromResult(r);
  // Nothing was edited. The fields know only monitored or not, so a C comes out as not monitored
  // and is written back as N, which the view lets through.
  ApplyResultEdit(fields, r);
  EXPECT_TRUE(SaveResult(*table(), r, 1).ok());
  Reload();
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"hidden"}));
}

TEST_F(ResultCommandsTest, AddResultTwiceOnlyTouchesTheFirstRow) {
  f_.ui.edit_answer = DialogResult::kOk;
  f_.ui.edit = [](ResultEditFields& fields) {
    fields.title = "Mine";
    fields.url = "http://mine.example/";
  };
  EXPECT_EQ(DispatchCommand(app(), cmd::kAddResult), DispatchResult::kDone);
  ASSERT_EQ(f_.ui.dialogs.size(), 1u);
  const std::string now = platform::FormatDateTime(806680985);
  EXPECT_EQ(f_.ui.dialogs[0].first_found_line, "First Found: " + now);
  EXPECT_EQ(f_.ui.dialogs[0].modified_line, "Last Modified: " + now);
  EXPECT_EQ(f_.ui.dialogs[0].tagged_line, "Last Tagged: " + now);
  EXPECT_EQ(f_.ui.dialogs[0].search, "Manual");
  CSubject* news = app().doc().SelectedSubject();
  CSearch* manual = news->FindSearch("Manual");
  ASSERT_NE(manual, nullptr);
  // The first add also creates the search Manual, and the command has it written to the subject's
  // file by the time it returns.
  EXPECT_NE(ReadFile(news->file_path()).find("Source='Added Manually'"), std::string::npos);

  // The second add finds subject, search, title and URL already stored and writes just the tagged
  // time: 806681085, while the first-found time stays 806680985 and no second row is appended.
  f_.clock.Set(806680985 + 100);
  DispatchCommand(app(), cmd::kAddResult);
  EXPECT_EQ(table()->RecordCount(), 1);
  EXPECT_EQ(Load(1).tagged(), 806680985 + 100);
  EXPECT_EQ(Load(1).first_found(), 806680985);
  // The same pointer as before: the second add used the existing search instead of creating
  // another.
  EXPECT_EQ(news->FindSearch("Manual"), manual);
}

TEST_F(ResultCommandsTest, DeleteAsksPerRowAndShowStatusCountsDeletedRows) {
  Add("Alpha", "a", "http://a/");
  Add("Alpha", "b", "http://b/", 'M', 'D');
  Add("Beta", "c", "http://c/");
  Reload();
  SetActivePane(app(), PaneId::kResults);
  SelectResults({0, 1, 2});
  // Last row first: c (Beta) is asked about once, for its own search; b and a
  // once each. No for b.
  f_.ui.QueueAnswer(MsgAnswer::kYes);
  f_.ui.QueueAnswer(MsgAnswer::kNo);
  f_.ui.QueueAnswer(MsgAnswer::kYes);
  DispatchCommand(app(), cmd::kDelete);
  EXPECT_EQ(
      f_.ui.BoxLines(),
      (std::vector<std::string>{"Warning: Are you sure you want to delete c from SEARCH:Beta?",
                                "Warning: Are you sure you want to delete b from SEARCH:Alpha?",
                                "Warning: Are you sure you want to delete a from SEARCH:Alpha?"}));
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"b"}));

  DispatchCommand(app(), cmd::kShowStatus);
  ASSERT_EQ(f_.ui.status_dialogs.size(), 1u);
  // The rows a and c are marked deleted but still in the table, so the total is 3: a and c are new
  // and not monitored, b is modified and monitored. None is rejected, which makes all three valid,
  // and Add leaves the viewed flag at N.
  const DatabaseStatusCounts& n = f_.ui.status_dialogs[0];
  EXPECT_EQ(n.total, 3);
  EXPECT_EQ(n.new_count, 2);
  EXPECT_EQ(n.modified, 1);
  EXPECT_EQ(n.valid, 3);
  EXPECT_EQ(n.monitored, 1);
  EXPECT_EQ(n.non_monitored, 2);
  EXPECT_EQ(n.non_viewed, 3);

  // The pack renumbers the rows; the pane follows.
  DispatchCommand(app(), cmd::kPackReindex);
  EXPECT_EQ(f_.ui.CountBoxes("Notice", "Database pack successfully completed."), 1);
  // The pack drops a and c, and b moves from record 2 to record 1. A pane line that kept the 2
  // would no longer lead to its row.
  EXPECT_EQ(table()->RecordCount(), 1);
  ASSERT_EQ(app().results_pane().size(), 1u);
  EXPECT_EQ(Recno(0), 1);
  EXPECT_EQ(Load(Recno(0)).title(), "b");
}

TEST_F(ResultCommandsTest, APackDuringALoadRefillsThePaneWithTheNewRecordNumbers) {
  Add("Alpha", "a", "http://a/");
  Add("Alpha", "b", "http://b/");
  Add("Alpha", "c", "http://c/");
  // Deleting record 1 makes the pack renumber the others: b goes from 2 to 1 and c from 3 to 2.
  // The pane has no line for the row yet, so only the table changes.
  DeleteResults(*table(), f_.ui, app().results_pane(), false, "News", "Alpha", "a");
  bool packed = false;
  f_.ui.SetPumpHook([&](int) {
    if (packed) return;
    // Set before the dispatch, so that messages pumped while the pack runs do not start another
    // one.
    packed = true;
    DispatchCommand(app(), cmd::kPackReindex);
  });
  Reload();
  ASSERT_TRUE(packed);
  EXPECT_EQ(table()->RecordCount(), 2);
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"b", "c"}));
  // Each line's number must lead to the row whose title it shows. With the numbers from before the
  // pack, the line b would point at record 2, which is now c.
  for (size_t row = 0; row < 2; ++row) {
    EXPECT_EQ(Load(Recno(row)).title(), app().results_pane().Text(row));
  }
  EXPECT_EQ(f_.ui.count_pane(), "2");
}

TEST_F(ResultCommandsTest, SelectingAResultShowsItsOtherText) {
  Add("Alpha", "a", "http://a/");
  Reload();
  SelectResults({0});
  OnPaneSelectionChanged(app(), PaneId::kResults);
  EXPECT_EQ(f_.ui.status_texts().back(), "http://a/");
  DispatchCommand(app(), cmd::kShowUrls);
  // The pane now lists URLs, so the message pane has to show the title instead.
  SelectResults({0});
  OnPaneSelectionChanged(app(), PaneId::kResults);
  EXPECT_EQ(f_.ui.status_texts().back(), "a");
}

TEST_F(ResultCommandsTest, TheMessagePaneNeverNamesADeletedResult) {
  Add("Alpha", "a", "http://a/");
  Add("Alpha", "b", "http://b/");
  Reload();
  SetActivePane(app(), PaneId::kResults);
  SelectResults({0});
  OnPaneSelectionChanged(app(), PaneId::kResults);
  // Makes sure the URL really was on show; otherwise the empty text after the delete would prove
  // nothing.
  ASSERT_EQ(f_.ui.status_texts().back(), "http://a/");
  f_.ui.QueueAnswer(MsgAnswer::kYes);
  DispatchCommand(app(), cmd::kDelete);
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(f_.ui.status_texts().back(), "");

  // Nor a line that is no longer current.
  SelectResults({0});
  OnPaneSelectionChanged(app(), PaneId::kResults);
  ASSERT_EQ(f_.ui.status_texts().back(), "http://b/");
  app().results_pane().SelectAll(false);
  app().results_pane().SetCurrent(ListPane::kNone);
  OnPaneSelectionChanged(app(), PaneId::kResults);
  EXPECT_EQ(f_.ui.status_texts().back(), "");
  // A program text is left alone.
  f_.ui.SetStatusText("Search Completed");
  Reload();
  EXPECT_EQ(f_.ui.status_texts().back(), "Search Completed");
}

}  // namespace
}  // namespace vabix::test
