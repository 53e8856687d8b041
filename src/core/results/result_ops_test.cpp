/*
 * Runs the operations on found links against a real results table in a temporary folder, with a
 * scripted UI that records boxes and status texts and a clock the tests set by hand. A test
 * usually builds rows through AddOrTouchResult, runs one operation, then reads the table back by
 * record number through a fresh cursor, so it checks what was stored and not what a call reported.
 * Record numbers follow the order of adding and start at 1, and the expected numbers in the tests
 * rest on that until a pack renumbers the rows. Deleting also works on a list pane, which holds
 * record numbers as text and must stay in step with the table. Several tests run a nested command
 * from the message pump to show that a long walk survives changes made under it.
 */
#include "core/results/result_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/ui/list_pane.h"
#include "support/app_fixture.h"
#include "support/results_test_util.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"

namespace vabix {
namespace {

using test::FixedClock;
using test::MakeResult;
using test::ScriptedUi;

// Gives each test its own folder and an empty table, so record numbers start again at 1. Members
// are destroyed in reverse order, which means the table goes before the UI and the folder it was
// opened with.
class ResultOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.OpenResultTable(ui_, folder_.path(), "/x/doc.NUT");
    // A fatal failure in SetUp keeps the test body from running on a table that is not open.
    ASSERT_TRUE(table_.is_open());
  }
  CResult Make(std::string_view subject, std::string_view search, std::string_view title,
               std::string_view url) {
    return MakeResult(clock_, subject, search, title, url);
  }
  // Stores the link, then looks it up by its own four values and returns the record number. For a
  // link already in the table that is the old row's number, so comparing results tells a touch
  // from an append; 0 means the lookup found nothing.
  int64_t Add(std::string_view subject, std::string_view search, std::string_view title,
              std::string_view url) {
    CResult result = Make(subject, search, title, url);
    EXPECT_TRUE(AddOrTouchResult(table_, result, clock_).ok());
    return FindResult(table_, result);
  }
  // Goes by record number, not by a tag, and so reads rows marked as deleted too. The cursor is a
  // new one for each call and cannot disturb a walk under way.
  char Letter(int64_t recno, ResultField field) {
    ResultCursor cursor = table_.NewCursor();
    EXPECT_TRUE(cursor.Go(recno));
    return cursor.FieldLetter(field);
  }
  int64_t Number(int64_t recno, ResultField field) {
    ResultCursor cursor = table_.NewCursor();
    EXPECT_TRUE(cursor.Go(recno));
    return cursor.FieldNumber(field);
  }
  bool Deleted(int64_t recno) {
    ResultCursor cursor = table_.NewCursor();
    EXPECT_TRUE(cursor.Go(recno));
    return cursor.IsDeleted();
  }
  // Fills the pane as the Results pane holds rows: title, record number,
  // URL.
  void ShowInPane(int64_t recno) {
    // The record number goes in as text and becomes companion 0 of the pane's row, the value by
    // which a row is later found and removed. The title decides the sort position.
    ResultCursor cursor = table_.NewCursor();
    ASSERT_TRUE(cursor.Go(recno));
    pane_.AddSorted(cursor.FieldText(ResultField::kTitle), std::to_string(recno),
                    cursor.FieldText(ResultField::kUrl));
  }

  test::TempFolder folder_;
  ScriptedUi ui_;
  CResultTable table_;
  FixedClock clock_{1000000000};
  ListPane pane_{ListPane::SelectionMode::kExtended};
};

TEST_F(ResultOpsTest, FoundAgainOnlyTouches) {
  CResult first = Make("Subj", "Srch", "Title", "http://a/");
  // A letter other than the default N, so that a second find which rewrote the whole row would
  // show up as a lost R.
  first.set_status('R');
  EXPECT_TRUE(AddOrTouchResult(table_, first, clock_).ok());
  ASSERT_EQ(table_.RecordCount(), 1);

  clock_.Set(1000000500);
  CResult again = Make("Subj", "Srch", "Title", "http://a/");
  EXPECT_TRUE(AddOrTouchResult(table_, again, clock_).ok());
  EXPECT_EQ(table_.RecordCount(), 1);
  // The second find came 500 seconds later and moves only the tagged time. The date found and the
  // modified time keep the first value, although the second object was built with the later clock.
  EXPECT_EQ(Number(1, ResultField::kTagged), 1000000500);
  EXPECT_EQ(Number(1, ResultField::kDateTime), 1000000000);
  EXPECT_EQ(Number(1, ResultField::kModified), 1000000000);
  EXPECT_EQ(Letter(1, ResultField::kStat), 'R');
}

// A link counts as known only if subject, search, title and URL all match, with case. The rows
// pile up from case to case: the five new ones become records 2 to 6, which the lookups after the
// loop depend on.
TEST_F(ResultOpsTest, WhatMakesALinkANewRow) {
  Add("Subj", "Srch", "Title", "http://a/");
  struct Case {
    const char* name;
    const char* subject;
    const char* search;
    const char* title;
    const char* url;
    bool new_row;
  } cases[] = {
      {"same link", "Subj", "Srch", "Title", "http://a/", false},
      {"another search of the subject", "Subj", "Other", "Title", "http://a/", true},
      {"changed title", "Subj", "Srch", "Title 2", "http://a/", true},
      {"title differs in case", "Subj", "Srch", "title", "http://a/", true},
      {"another URL under the same title", "Subj", "Srch", "Title", "http://b/", true},
      {"another subject", "Subj2", "Srch", "Title", "http://a/", true},
  };
  for (const Case& c : cases) {
    // Read anew in each pass, because earlier cases have already added rows.
    const int64_t before = table_.RecordCount();
    const int64_t recno = Add(c.subject, c.search, c.title, c.url);
    EXPECT_EQ(table_.RecordCount(), before + (c.new_row ? 1 : 0)) << c.name;
    EXPECT_NE(recno, 0) << c.name;
  }
  // Each row is found again by its own four values.
  EXPECT_EQ(FindResult(table_, Make("Subj", "Other", "Title", "http://a/")), 2);
  EXPECT_EQ(FindResult(table_, Make("Subj", "Srch", "Title", "http://b/")), 5);
  EXPECT_EQ(FindResult(table_, Make("Subj", "Srch", "Title", "http://c/")), 0);
  // "Sub" begins the stored "Subj" but is not found: a subject must match over its whole width,
  // not as a prefix.
  EXPECT_EQ(FindResult(table_, Make("Sub", "Srch", "Title", "http://a/")), 0);
}

TEST_F(ResultOpsTest, LongUrlIsFoundAgainByItsStoredWidth) {
  // The fixed part has 19 characters, and 19 + 231 = 250, ten more than the URL column keeps.
  const std::string url = "http://example.com/" + std::string(231, 'p');  // 250 characters
  ASSERT_EQ(url.size(), 250u);
  const int64_t recno = Add("S", "Q", "Long", url);
  ASSERT_EQ(recno, 1);
  {
    ResultCursor cursor = table_.NewCursor();
    ASSERT_TRUE(cursor.Go(1));
    // The row holds the cut URL, so a lookup that compared the full 250 characters would never
    // match it and would append a new row on each run.
    EXPECT_EQ(cursor.FieldText(ResultField::kUrl), url.substr(0, 240));
  }
  // Later runs find the row by the first 240 characters, also when the tail
  // differs.
  clock_.Set(1000000077);
  EXPECT_EQ(Add("S", "Q", "Long", url), 1);
  EXPECT_EQ(Add("S", "Q", "Long", url.substr(0, 240) + "other tail"), 1);
  EXPECT_EQ(table_.RecordCount(), 1);
  EXPECT_EQ(Number(1, ResultField::kTagged), 1000000077);

  // A cut that ends in a blank is found again as well.
  const std::string blank_at_cut = std::string(239, 'b') + " tail";
  // Character 240 is the blank after the 239 b's. In the column it looks the same as padding, so
  // reading it back trimmed gives 239 characters; the comparison must not take that for a
  // different URL.
  EXPECT_EQ(Add("S", "Q", "Blank", blank_at_cut), 2);
  EXPECT_EQ(Add("S", "Q", "Blank", blank_at_cut), 2);
  EXPECT_EQ(table_.RecordCount(), 2);
}

TEST_F(ResultOpsTest, DeletedRowIsFoundAndOnlyTouchedUntilPacked) {
  const int64_t recno = Add("S", "Q", "T", "http://gone/");
  Add("S", "Q", "Kept", "http://kept/");
  ShowInPane(recno);
  // With false no question is asked. The one call marks the row, takes it out of the pane and
  // refreshes the shown count, here from one row to "0".
  EXPECT_EQ(DeleteResults(table_, ui_, pane_, false, "S", "Q", "T"), 1);
  EXPECT_TRUE(Deleted(recno));
  EXPECT_EQ(pane_.size(), 0u);
  EXPECT_EQ(ui_.count_pane(), "0");

  clock_.Set(1000000900);
  // A deletion mark does not hide the row from the lookup. Finding the link again updates its
  // tagged time but neither appends a row nor lifts the mark, so a link the user deleted does not
  // come back with the next search.
  EXPECT_EQ(Add("S", "Q", "T", "http://gone/"), recno);
  EXPECT_EQ(table_.RecordCount(), 2);
  EXPECT_TRUE(Deleted(recno));
  EXPECT_EQ(Number(recno, ResultField::kTagged), 1000000900);

  // Packing drops the marked row for good and closes the gap: "Kept" moves from record 2 to record
  // 1. Record numbers taken before a pack must not be used after it.
  EXPECT_EQ(PackResults(table_, ui_), 0);
  ASSERT_EQ(ui_.boxes().size(), 1u);
  EXPECT_EQ(ui_.BoxLines()[0], "Notice: Database pack successfully completed.");
  EXPECT_EQ(table_.RecordCount(), 1);
  EXPECT_EQ(FindResult(table_, Make("S", "Q", "Kept", "http://kept/")), 1);

  // After the pack it comes back as New.
  const int64_t back = Add("S", "Q", "T", "http://gone/");
  EXPECT_EQ(back, 2);
  EXPECT_FALSE(Deleted(back));
  EXPECT_EQ(Letter(back, ResultField::kStat), 'N');
}

TEST_F(ResultOpsTest, PackWithoutDeletedRowsSucceeds) {
  Add("S", "Q", "T", "u");
  // The success box comes up also when there was nothing to remove.
  EXPECT_EQ(PackResults(table_, ui_), 0);
  ASSERT_EQ(ui_.boxes().size(), 1u);
  EXPECT_EQ(ui_.BoxLines()[0], "Notice: Database pack successfully completed.");
  EXPECT_EQ(table_.RecordCount(), 1);
}

// Codes 0, 20 and 50 have texts of their own under "Notice". The other two, one negative and one
// positive, fall through to the general text with the number put in, under "Error".
TEST(PackMessageTest, EachCodeHasItsBox) {
  struct Case {
    int code;
    const char* caption;
    const char* text;
  } cases[] = {
      {0, "Notice", "Database pack successfully completed."},
      {20, "Notice", "Re-indexing would result in non-unique key index - Index out of date."},
      {50, "Notice", "Database could not be locked for pack."},
      {-1, "Error", "Error -1 during pack"},
      {7, "Error", "Error 7 during pack"},
  };
  for (const Case& c : cases) {
    const MessageBoxRequest box = PackMessage(c.code);
    EXPECT_EQ(box.caption, c.caption) << c.code;
    EXPECT_EQ(box.text, c.text) << c.code;
    EXPECT_EQ(box.buttons, MsgButtons::kOk) << c.code;
    EXPECT_EQ(box.modality, MsgModality::kTask) << c.code;
  }
}

TEST_F(ResultOpsTest, DeleteResultsBySubjectSearchAndTitle) {
  Add("A", "Q1", "T1", "u1");     // 1
  Add("A", "Q1", "T2", "u2");     // 2
  Add("A", "Q2", "T1", "u3");     // 3
  Add("A B", "Q1", "T1", "u4");   // 4: a subject the first one begins
  Add("AB", "Q1", "T1", "u5");    // 5
  // A tab (9) is lower than a blank (32), so this key comes before "A" padded with blanks.
  // Together with "A B" and "AB" it puts foreign rows on both sides of the subject, and a walk
  // that starts too early or compares only a prefix would delete one of them.
  Add("A\tx", "Q1", "T1", "u6");  // 6: sorts before "A" padded
  Add("B", "Q1", "T1", "u7");     // 7
  for (int64_t r = 1; r <= 7; ++r) ShowInPane(r);

  // Without a title, the whole search of the subject goes: records 1 and 2. Record 3 has the same
  // subject and title as record 1 but another search and stays.
  EXPECT_EQ(DeleteResults(table_, ui_, pane_, false, "A", "Q1", std::nullopt), 2);
  EXPECT_TRUE(Deleted(1));
  EXPECT_TRUE(Deleted(2));
  EXPECT_FALSE(Deleted(3));
  // Seven rows were shown and two deleted. The pane loses exactly the rows that were marked.
  EXPECT_EQ(pane_.size(), 5u);
  // Rows deleted before are neither asked about nor counted again.
  EXPECT_EQ(DeleteResults(table_, ui_, pane_, false, "A", std::nullopt, std::nullopt), 1);
  // Leaving out the search as well widens the call to the whole subject. Records 1 and 2 match
  // again but are already marked, so only record 3 counts.
  EXPECT_TRUE(Deleted(3));
  for (int64_t r = 4; r <= 7; ++r) EXPECT_FALSE(Deleted(r)) << r;
  EXPECT_EQ(pane_.size(), 4u);
  EXPECT_EQ(ui_.count_pane(), "4");
  EXPECT_EQ(DeleteResults(table_, ui_, pane_, false, "Nobody", std::nullopt, std::nullopt), 0);
  EXPECT_EQ(DeleteResults(table_, ui_, pane_, false, "ZZZ", std::nullopt, std::nullopt), 0);
  EXPECT_TRUE(ui_.boxes().empty());

  // The subject is the one part that may not be left out. Without it nothing is deleted, even
  // though Q1 still has live rows, and an error box says so.
  EXPECT_EQ(DeleteResults(table_, ui_, pane_, false, std::nullopt, "Q1", std::nullopt), 0);
  ASSERT_EQ(ui_.boxes().size(), 1u);
  EXPECT_EQ(ui_.BoxLines()[0], "Error: Can't delete NULL SubjectTitle");
}

// The three rows differ only in URL, so subject, search and title together select them all, and
// each needs its own answer.
TEST_F(ResultOpsTest, DeleteResultsAsksForEachRow) {
  Add("S", "Q", "Same", "u1");
  Add("S", "Q", "Same", "u2");
  Add("S", "Q", "Same", "u3");
  for (int64_t r = 1; r <= 3; ++r) ShowInPane(r);

  for (int i = 0; i < 3; ++i) ui_.QueueAnswer(MsgAnswer::kNo);
  EXPECT_EQ(DeleteResults(table_, ui_, pane_, true, "S", "Q", "Same"), 0);
  // Three boxes for three times No: a refusal passes over that row and does not end the walk.
  ASSERT_EQ(ui_.boxes().size(), 3u);
  EXPECT_EQ(ui_.BoxLines()[0], "Warning: Are you sure you want to delete Same from SEARCH:Q?");
  EXPECT_EQ(pane_.size(), 3u);

  ui_.ClearBoxes();
  ui_.QueueAnswer(MsgAnswer::kYes);
  ui_.QueueAnswer(MsgAnswer::kNo);
  ui_.QueueAnswer(MsgAnswer::kYes);
  EXPECT_EQ(DeleteResults(table_, ui_, pane_, true, "S", "Q", "Same"), 2);
  EXPECT_EQ(ui_.boxes().size(), 3u);
  EXPECT_EQ(pane_.size(), 1u);
  // The order in which rows with equal titles are asked about is left open, so only the number of
  // deleted rows is checked.
  EXPECT_EQ(Deleted(1) + Deleted(2) + Deleted(3), 2);
  // Works out which record survived and expects the pane's last row to carry it. If 1 and 3 were
  // deleted, for instance, Deleted(1) is true and Deleted(2) false, which gives "2".
  EXPECT_EQ(pane_.Companion(0, 0), Deleted(1) ? (Deleted(2) ? "3" : "2") : "1");
}

// Records the wait cursor and what it was when each question came.
class CursorUi : public ScriptedUi {
 public:
  void SetWaitCursor(bool on) override { calls += on ? '+' : '-'; }
  MsgAnswer ShowMessageBox(const MessageBoxRequest& request) override {
    calls += '?';
    // The base class still supplies the queued answer and records the box.
    return ScriptedUi::ShowMessageBox(request);
  }
  std::string calls;
};

TEST_F(ResultOpsTest, DeleteResultsShowsTheWaitCursorButNotDuringAQuestion) {
  Add("S", "Q", "T", "u1");
  Add("S", "Q", "T", "u2");
  CursorUi ui;
  ui.QueueAnswer(MsgAnswer::kNo);
  ui.QueueAnswer(MsgAnswer::kYes);
  EXPECT_EQ(DeleteResults(table_, ui, pane_, true, "S", "Q", "T"), 1);
  // The cursor is on while rows are looked for, goes off before each question and comes on again
  // after the answer. With two rows that makes three on-off pairs around two questions, and the
  // cursor ends switched off.
  EXPECT_EQ(ui.calls, "+-?+-?+-");
  ui.calls.clear();
  EXPECT_EQ(DeleteResults(table_, ui, pane_, false, "Nobody", std::nullopt, std::nullopt), 0);
  // A walk that finds no row still switches the cursor on and off once.
  EXPECT_EQ(ui.calls, "+-");
}

TEST_F(ResultOpsTest, RemoveResultRowFindsTheRecordNumber) {
  pane_.AddSorted("b", "12", "u");
  pane_.AddSorted("a", "2", "u");
  // Record 1 is not shown. The number is compared whole, so "12", which begins with 1, is no
  // match, and the pane stays as it is.
  EXPECT_EQ(RemoveResultRow(pane_, ui_, 1), 0);
  EXPECT_EQ(RemoveResultRow(pane_, ui_, 12), 1);
  ASSERT_EQ(pane_.size(), 1u);
  EXPECT_EQ(pane_.Text(0), "a");
  EXPECT_EQ(ui_.count_pane(), "1");
}

TEST_F(ResultOpsTest, ResetStatusPerSubjectAndForAll) {
  // With 120 rows the walk passes the progress steps at 50 and 100 but does not reach 150.
  for (int i = 0; i < 120; ++i) Add("A", "Q", "T" + std::to_string(i), "u");
  Add("A B", "Q", "T", "u");   // 121
  Add("A\tx", "Q", "T", "u");  // 122
  Add("B", "Q", "T", "u");     // 123
  // Columns are numbered from 1 in table order, which makes 10 the status, 8 the type and 11 the
  // viewed mark. A null row test lets any row pass, hence the 1.
  EXPECT_EQ(SetResultField(table_, 1, 10, 'M', nullptr), 1);
  // Changes only rows of this subject whose status is N. Record 1 is M and stays so, and the
  // subjects that merely begin with "A" are left alone.
  EXPECT_TRUE(ResetStatus(table_, ui_, std::string_view("A"), 'N', 'O').ok());
  EXPECT_EQ(Letter(1, ResultField::kStat), 'M');
  for (int64_t r = 2; r <= 120; ++r) ASSERT_EQ(Letter(r, ResultField::kStat), 'O') << r;
  for (int64_t r = 121; r <= 123; ++r) EXPECT_EQ(Letter(r, ResultField::kStat), 'N') << r;
  EXPECT_EQ(ui_.status_texts(),
            (std::vector<std::string>{"Resetting Status - 50", "Resetting Status - 100"}));
  // Messages are pumped once for each progress text. These are the moments when a nested command
  // can run inside the walk.
  EXPECT_EQ(ui_.pump_count(), 2);

  EXPECT_TRUE(ResetStatus(table_, ui_, std::nullopt, 'N', 'O').ok());
  for (int64_t r = 121; r <= 123; ++r) EXPECT_EQ(Letter(r, ResultField::kStat), 'O') << r;
  // The status to change from is taken literally: this pass touches the one M row, after which all
  // 123 rows are old.
  EXPECT_TRUE(ResetStatus(table_, ui_, std::nullopt, 'M', 'O').ok());
  EXPECT_EQ(Letter(1, ResultField::kStat), 'O');
  ResultCounts counts = CountResults(table_, ui_);
  EXPECT_EQ(counts.status_old, 123);
}

TEST_F(ResultOpsTest, ResetStatusTakesDeletedRowsAndLeavesWhatMessagesChanged) {
  for (int i = 0; i < 120; ++i) Add("A", "Q", "T" + std::to_string(i), "u");
  Add("B", "Q", "T", "u");  // 121
  DeleteResults(table_, ui_, pane_, false, "A", "Q", "T3");
  // The first pump comes before the 50th row changes: a nested command
  // marks a later row Modified and adds one.
  ui_.SetPumpHook([&](int pump) {
    if (pump != 1) return;
    // Record 100 is N when the reset begins and M by the time it is written. It must end as M, so
    // the status has to be looked at again after the pump; otherwise the reset would overwrite
    // what the nested command did.
    EXPECT_EQ(SetResultField(table_, 100, 10, 'M', nullptr), 1);
    Add("A", "Q", "Nested", "u");  // 122
  });
  EXPECT_TRUE(ResetStatus(table_, ui_, std::string_view("A"), 'N', 'O').ok());
  // The reset changes the status of a marked row and leaves its deletion mark in place.
  EXPECT_TRUE(Deleted(4));
  EXPECT_EQ(Letter(4, ResultField::kStat), 'O');
  EXPECT_EQ(Letter(100, ResultField::kStat), 'M');
  EXPECT_EQ(Letter(121, ResultField::kStat), 'N');
  // The nested row belongs to subject A and is N, yet the reset already running does not take it.
  EXPECT_EQ(Letter(122, ResultField::kStat), 'N');
  for (int64_t r = 1; r <= 120; ++r) {
    if (r == 100) continue;
    ASSERT_EQ(Letter(r, ResultField::kStat), 'O') << r;
  }
}

TEST_F(ResultOpsTest, WalkStopsWhenANestedCommandClosesTheTable) {
  for (int i = 0; i < 200; ++i) Add("A", "Q", "T" + std::to_string(i), "u");
  ui_.SetPumpHook([&](int pump) {
    // Acts on the first pump alone, so it does not close the table again after it has been
    // reopened below.
    if (pump == 1) table_.CloseResultTable();
  });
  // A table closed under the walk ends it quietly: the result is still ok, and no second pump
  // follows. Rows changed before that keep their new status.
  EXPECT_TRUE(ResetStatus(table_, ui_, std::nullopt, 'N', 'O').ok());
  EXPECT_EQ(ui_.pump_count(), 1);
  table_.OpenResultTable(ui_, folder_.path(), "/x/doc.NUT");
  ASSERT_TRUE(table_.is_open());
  // The 50th row is counted, then messages run before it is changed.
  ResultCounts counts = CountResults(table_, ui_);
  // The first pump falls between counting row 50 and changing it, so 49 rows were done and 200 -
  // 49 = 151 were not.
  EXPECT_EQ(counts.status_old, 49);
  EXPECT_EQ(counts.status_new, 151);
}

TEST_F(ResultOpsTest, NestedWalkDoesNotMoveTheOuterOne) {
  for (int i = 0; i < 120; ++i) Add("A", "Q", "T" + std::to_string(i), "u");
  // A nested operation moves its own cursor (and appends) in the middle of
  // the reset.
  ui_.SetPumpHook([&](int) {
    EXPECT_NE(FindResult(table_, Make("A", "Q", "T7", "u")), 0);
    // The pump count in the title makes each nested row a new link, so each pump really appends
    // and alters the tags the outer walk is using.
    Add("A", "Q", "Nested" + std::to_string(ui_.pump_count()), "u");
  });
  EXPECT_TRUE(ResetStatus(table_, ui_, std::string_view("A"), 'N', 'O').ok());
  for (int64_t r = 1; r <= 120; ++r) ASSERT_EQ(Letter(r, ResultField::kStat), 'O') << r;
}

TEST_F(ResultOpsTest, CountsIncludeDeletedRows) {
  Add("S", "Q", "1", "u");  // N N N
  Add("S", "Q", "2", "u");
  Add("S", "Q", "3", "u");
  Add("S", "Q", "4", "u");
  Add("S", "Q", "5", "u");
  EXPECT_EQ(SetResultField(table_, 2, 10, 'O', nullptr), 1);
  EXPECT_EQ(SetResultField(table_, 3, 10, 'M', nullptr), 1);
  EXPECT_EQ(SetResultField(table_, 4, 10, 'R', nullptr), 1);
  EXPECT_EQ(SetResultField(table_, 4, 8, 'D', nullptr), 1);
  EXPECT_EQ(SetResultField(table_, 5, 8, 'C', nullptr), 1);
  EXPECT_EQ(SetResultField(table_, 5, 11, 'Y', nullptr), 1);
  // Marks record 4, and the next call record 1. Both still count below, since the counts cover
  // every record in the table.
  DeleteResults(table_, ui_, pane_, false, "S", "Q", "4");
  DeleteResults(table_, ui_, pane_, false, "S", "Q", "1");
  const ResultCounts counts = CountResults(table_, ui_);
  EXPECT_EQ(counts.total, 5);
  // New are records 1 and 5. The four statuses add up to the total, 2 + 1 + 1 + 1 = 5, and without
  // the rejected record 4 there remain 4 valid ones.
  EXPECT_EQ(counts.status_new, 2);
  EXPECT_EQ(counts.status_old, 1);
  EXPECT_EQ(counts.status_modified, 1);
  EXPECT_EQ(counts.status_rejected, 1);
  EXPECT_EQ(counts.valid, 4);
  // Record 5 has type C and is monitored; records 1, 2 and 3 kept type N. Record 4 has type D, so
  // the two type counts add up to 4 and not to 5.
  EXPECT_EQ(counts.type_monitored, 1);
  EXPECT_EQ(counts.type_not_monitored, 3);  // the hidden row is neither
  EXPECT_EQ(counts.viewed, 1);
  EXPECT_EQ(counts.not_viewed, 4);
  ASSERT_FALSE(ui_.status_texts().empty());
  // The last text is empty, which clears the progress message.
  EXPECT_EQ(ui_.status_texts().back(), "");
}

TEST_F(ResultOpsTest, CountsShowProgressWithTheRecordNumber) {
  for (int i = 0; i < 100; ++i) Add("S", "Q", std::to_string(i), "u");
  CountResults(table_, ui_);
  EXPECT_EQ(ui_.status_texts(), (std::vector<std::string>{"Scanning 50", "Scanning 100", ""}));
}

TEST_F(ResultOpsTest, SetResultFieldReportsWhetherTheRowStillPasses) {
  Add("S", "Q", "T", "u");
  // Stands for the filter of a view that hides old rows.
  const RowTest not_old = [](const ResultCursor& c) {
    return c.FieldLetter(ResultField::kStat) != 'O';
  };
  EXPECT_EQ(SetResultField(table_, 1, 10, 'M', not_old), 1);
  EXPECT_EQ(Letter(1, ResultField::kStat), 'M');
  // The letter is written before the row is tested, so 0 here means "no longer passes" and not
  // "not written", as the next check shows.
  EXPECT_EQ(SetResultField(table_, 1, 10, 'O', not_old), 0);
  EXPECT_EQ(Letter(1, ResultField::kStat), 'O');
  EXPECT_EQ(StillShown(table_, 1, not_old), 0);
  // The type is stored, but the status is still O, so the row goes on failing the test.
  EXPECT_EQ(SetResultField(table_, 1, 8, 'D', not_old), 0);
  EXPECT_EQ(Letter(1, ResultField::kType), 'D');
  EXPECT_EQ(SetResultField(table_, 1, 11, 'Y', nullptr), 1);
  EXPECT_EQ(Letter(1, ResultField::kViewed), 'Y');
  // There is no record 9, and the table has 12 columns, so 13 is out of range. Both calls give 0.
  EXPECT_EQ(SetResultField(table_, 9, 10, 'M', not_old), 0);
  EXPECT_EQ(SetResultField(table_, 1, 13, 'M', not_old), 0);
}

TEST_F(ResultOpsTest, LoadAndSaveCarryEveryColumn) {
  CResult original = Make("Subj", "Srch", "Title", "http://a/");
  // The values from here on differ from the constructor's defaults, so a column that was not
  // carried over would be noticed.
  original.set_gather('G');
  original.set_crc(-1234);
  original.set_modified(77);
  original.set_type('D');
  original.set_viewed('Y');
  EXPECT_TRUE(AddOrTouchResult(table_, original, clock_).ok());
  {
    ResultCursor cursor = table_.NewCursor();
    ASSERT_TRUE(cursor.Go(1));
    // Numbers are right-aligned with blanks to ten characters: "-1234" takes five and gets five
    // blanks before it.
    EXPECT_EQ(cursor.FieldRaw(ResultField::kCrc), "     -1234");
    EXPECT_EQ(cursor.FieldRaw(ResultField::kModified), "        77");
  }

  CResult loaded(clock_);
  LoadResult(table_, loaded, 1);
  EXPECT_EQ(loaded.owner(), nullptr);
  EXPECT_EQ(loaded.subject(), "Subj");
  EXPECT_EQ(loaded.search(), "Srch");
  EXPECT_EQ(loaded.title(), "Title");
  EXPECT_EQ(loaded.url(), "http://a/");
  EXPECT_EQ(loaded.first_found(), 1000000000);
  EXPECT_EQ(loaded.modified(), 77);
  EXPECT_EQ(loaded.tagged(), 1000000000);
  EXPECT_EQ(loaded.type(), 'D');
  EXPECT_EQ(loaded.status(), 'N');
  EXPECT_EQ(loaded.gather(), 'G');
  EXPECT_EQ(loaded.viewed(), 'Y');
  EXPECT_EQ(loaded.crc(), -1234);

  loaded.set_title("Edited");
  loaded.set_status('M');
  // Overwrites record 1 in place. The title is part of what a link is found by, so the lookup
  // under "Edited" also shows that the index followed the change.
  EXPECT_TRUE(SaveResult(table_, loaded, 1).ok());
  EXPECT_EQ(FindResult(table_, Make("Subj", "Srch", "Edited", "http://a/")), 1);
  CResult again(clock_);
  LoadResult(table_, again, 1);
  EXPECT_EQ(again.status(), 'M');
  EXPECT_EQ(again.gather(), 'G');
  EXPECT_EQ(again.crc(), -1234);

  clock_.Set(1000000042);
  // Touching by record number sets the tagged time alone; the date found stays.
  EXPECT_TRUE(TouchResult(table_, 1, clock_).ok());
  EXPECT_EQ(Number(1, ResultField::kTagged), 1000000042);
  EXPECT_EQ(Number(1, ResultField::kDateTime), 1000000000);
}

// The checksum column holds what "%10lld" writes, cut to its ten
// characters.
TEST_F(ResultOpsTest, ChecksumsAreStoredAsPrintfWritesThem) {
  // 2147483647 and 9999999999 fill the ten characters exactly. -2147483648 needs eleven and is
  // stored as "-214748364", and 12345678901 as "1234567890": the tail is lost, not the front.
  const int64_t crcs[] = {0,          7,           -1234,     2147483647, -2147483648LL,
                          9999999999, 12345678901, INT64_MAX, INT64_MIN};
  int64_t row = 0;
  for (int64_t crc : crcs) {
    // The checksum in the title makes each link a new one, so the n-th value lands in record n, as
    // the row counter expects.
    CResult result = Make("Subj", "Srch", "Title " + std::to_string(crc), "http://a/");
    result.set_crc(crc);
    ASSERT_TRUE(AddOrTouchResult(table_, result, clock_).ok());
    char want[32];
    std::snprintf(want, sizeof want, "%10lld", static_cast<long long>(crc));
    ResultCursor cursor = table_.NewCursor();
    ASSERT_TRUE(cursor.Go(++row));
    EXPECT_EQ(cursor.FieldRaw(ResultField::kCrc), std::string(want).substr(0, 10)) << crc;
  }
}

// One reading of the clock value fills all three times, and the four letters start as N.
TEST(CResultTest, ConstructorsSetTheDefaults) {
  FixedClock clock(42);
  CResult result(clock);
  EXPECT_EQ(result.first_found(), 42);
  EXPECT_EQ(result.modified(), 42);
  EXPECT_EQ(result.tagged(), 42);
  EXPECT_EQ(result.type(), 'N');
  EXPECT_EQ(result.status(), 'N');
  EXPECT_EQ(result.gather(), 'N');
  EXPECT_EQ(result.viewed(), 'N');
  EXPECT_EQ(result.crc(), 0);
  EXPECT_EQ(result.title(), "");
  EXPECT_EQ(result.url(), "");
  EXPECT_EQ(result.subject(), "");
  EXPECT_EQ(result.search(), "");
  result.set_title(std::string(100, 't'));
  // Setters cut text that is too long instead of refusing it.
  EXPECT_EQ(result.title().size(), CResult::kMaxTitle);
  result.set_url(std::string(600, 'u'));
  EXPECT_EQ(result.url().size(), CResult::kMaxUrl);
}

TEST_F(ResultOpsTest, FoundLinkIsTrimmedAndStoredAtOnce) {
  // This constructor stores the link itself, with no separate call to add it. Blanks, tabs and
  // line ends are trimmed first, so the row is found under the clean values. The flag chooses the
  // status: true gives R, false gives N.
  CResult found(nullptr, " \tA Title\r\n", "  http://x/y \n", true, table_, clock_);
  EXPECT_EQ(found.title(), "A Title");
  EXPECT_EQ(found.url(), "http://x/y");
  EXPECT_EQ(found.status(), 'R');
  EXPECT_EQ(table_.RecordCount(), 1);
  EXPECT_EQ(FindResult(table_, found), 1);
  EXPECT_EQ(Letter(1, ResultField::kStat), 'R');
  // The object is needed only for the row its constructor adds, which becomes record 2.
  CResult kept(nullptr, "B", "http://b/", false, table_, clock_);
  EXPECT_EQ(Letter(2, ResultField::kStat), 'N');
}

}  // namespace
}  // namespace vabix
