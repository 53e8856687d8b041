/*
 * Checks how the Results pane is filled: which rows pass, in which order, and what happens when a
 * load is asked for while another one is running. The fixture's tests feed rows held in memory,
 * whose reads_per_seek gets one number of rows read per walk, so restarts can be counted. The
 * table tests add records to the document's own result table and compare the pane with the rows
 * expected from it. The last two tests cover situations in which no load may start at all.
 */
#include "core/results/results_pane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "core/app/commands.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "support/window_test_util.h"

namespace vabix::test {
namespace {

// Gives a test an open document and nine rows that different rules let through or drop. LoadFrom
// hands the document the same rows_ that tests pass to LoadResultsPane, so reads are counted
// whichever way a load starts.
class ResultsPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rows_.by_title = {
        Row(7, "News", "Alpha", "Apple", "http://a.example/"),
        Row(3, "News", "Beta", "banana", "http://b.example/"),
        Row(9, "News", "Alpha", "Cherry", "http://c.example/", 'O'),
        Row(4, "News", "Other", "Date", "http://d.example/"),
        Row(5, "News", "Alpha", "Elder", "http://e.example/", 'M', 'C'),
        Row(6, "News", "Beta", "Fig", "http://a.example/"),  // the URL of Apple
        Row(8, "News", "Alpha", "grape", "http://g.example/", 'M', 'D', 'Y'),
        Row(2, "Sports", "Alpha", "Ball", "http://s.example/"),
    };
    // The insert moves every row after Apple up by one, and the indexes below count on that: 1 is
    // Avocado, 2 banana, 3 Cherry, 7 grape and 8 Ball.
    rows_.by_title.insert(rows_.by_title.begin() + 1,
                          Row(10, "News", "Alpha", "Avocado", "http://v.example/"));
    rows_.by_title[1].deleted = true;
    // These are copies, so by_title must be complete first. Grape, banana, Apple is not title
    // order, which lets a test tell which of the two lists was walked.
    rows_.by_date = {rows_.by_title[7], rows_.by_title[2], rows_.by_title[0], rows_.by_title[3],
                     rows_.by_title[8]};
    f_.Open(f_.MakeDocument());
    f_.LoadFrom(rows_);
  }

  CAgentApp& app() { return *f_.app; }
  // Runs `action` at the next pump only.
  void AtNextPump(std::function<void()> action) {
    // The flag is cleared before the action runs because the action may itself pump messages;
    // otherwise it would be entered again from inside itself.
    f_.ui.SetPumpHook([this, action, armed = true](int) mutable {
      if (!armed) return;
      armed = false;
      action();
    });
  }

  WindowFixture f_;
  FakeRows rows_;
};

TEST_F(ResultsPaneTest, ShowsTheSelectedSearchesRowsThatPassTheView) {
  EXPECT_EQ(LoadResultsPane(app(), &rows_), 3);
  // Avocado is deleted, Old (Cherry) is not included, Date's search is not selected, Elder is
  // hidden, Fig has Apple's URL, Ball is another subject's.
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"Apple", "banana", "grape"}));
  const ListPane& pane = app().results_pane();
  // Companion 0 is the record number and companion 1 the text that is not shown, here the URL.
  EXPECT_EQ(pane.Companion(0, 0), "7");
  EXPECT_EQ(pane.Companion(0, 1), "http://a.example/");
  EXPECT_EQ(pane.Companion(2, 0), "8");
}

// Each case changes the view through menu commands, selects its searches, loads and compares the
// shown texts in order. Duplicate URLs are excluded throughout, so Fig appears only when Alpha,
// and with it Apple, is left out.
TEST_F(ResultsPaneTest, OnlySelectedSearchesAndSortOrderAndShownText) {
  struct Case {
    const char* name;
    std::vector<int> toggles;
    std::vector<std::string> searches;  // selected in the Searches pane
    std::vector<std::string> expected;
  } cases[] = {
      {"one search: Fig is no duplicate without Apple", {}, {"Beta"}, {"banana", "Fig"}},
      {"no search", {}, {}, {}},
      {"date order", {cmd::kAlphabetical}, {"Alpha", "Beta"}, {"grape", "banana", "Apple"}},
      {"with old", {cmd::kIncludeOld}, {"Alpha", "Beta"}, {"Apple", "banana", "Cherry", "grape"}},
      {"urls, sorted by URL",
       {cmd::kShowUrls},
       {"Alpha", "Beta"},
       {"http://a.example/", "http://b.example/", "http://g.example/"}},
      {"viewed excluded", {cmd::kExViewed}, {"Alpha", "Beta"}, {"Apple", "banana"}},
      {"monitored only", {cmd::kExNonMonitored}, {"Alpha", "Beta"}, {"grape"}},
  };
  for (const Case& c : cases) {
    // A reload caused by the command still sees the previous case's searches, so the explicit load
    // below has to come after the selection.
    for (int id : c.toggles) DispatchCommand(app(), id);
    ListPane& searches = app().searches_pane();
    for (size_t i = 0; i < searches.size(); ++i) {
      searches.SetSelected(
          i, std::find(c.searches.begin(), c.searches.end(), searches.Text(i)) != c.searches.end());
    }
    LoadResultsPane(app(), &rows_);
    EXPECT_EQ(f_.ResultTexts(), c.expected) << c.name;
    // Sending the same commands again restores the view for the next case. This holds for the
    // paired sort items too: Alphabetical off turns Sort by Date on, and Alphabetical on turns it
    // off again.
    for (int id : c.toggles) DispatchCommand(app(), id);
  }
}

TEST_F(ResultsPaneTest, ReloadShowsLoadingThenTheCount) {
  app().doc().RefillResultsPane();
  // Opening the document may have written texts of its own, so only the last two are looked at.
  const auto& texts = f_.ui.count_texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "LDNG");
  EXPECT_EQ(texts.back(), "3");
}

// The nested call loads nothing and returns 0; it only makes the running load start over. The
// outer call therefore walks twice, reading one row before it notices the request and then all
// nine, and returns the count of the second walk.
TEST_F(ResultsPaneTest, ARequestDuringALoadEndsItAtItsNextRowAndLoadsOnceMore) {
  int nested = -1;
  AtNextPump([&] { nested = LoadResultsPane(app(), &rows_); });
  rows_.reads_per_seek.clear();
  EXPECT_EQ(LoadResultsPane(app(), &rows_), 3);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(rows_.reads_per_seek, (std::vector<int>{1, 9}));
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"Apple", "banana", "grape"}));
  // Both the counter and the document's flag must be back at rest, although one call was made
  // inside another.
  EXPECT_EQ(app().pane_state().loading_count, 0);
  EXPECT_FALSE(app().doc().results_loading());
}

// Three requests give three restarts, hence four walks. The first stops after one row, the next
// two read nothing because another request is still waiting, and the last reads all nine rows.
TEST_F(ResultsPaneTest, SeveralRequestsCostOneRestartEachAndTheLastFills) {
  AtNextPump([&] {
    for (int i = 0; i < 3; ++i) LoadResultsPane(app(), &rows_);
  });
  rows_.reads_per_seek.clear();
  LoadResultsPane(app(), &rows_);
  EXPECT_EQ(rows_.reads_per_seek, (std::vector<int>{1, 0, 0, 9}));
  EXPECT_EQ(f_.ResultTexts().size(), 3u);
}

// The toggle flips its mark before it asks for the reload, so the second walk already includes Old
// rows and Cherry appears. Two walks, not three, show that the request was folded into the running
// load.
TEST_F(ResultsPaneTest, AViewToggleDuringALoadReloadsWithTheNewOption) {
  AtNextPump([&] { DispatchCommand(app(), cmd::kIncludeOld); });
  rows_.reads_per_seek.clear();
  app().doc().RefillResultsPane();
  EXPECT_EQ(rows_.reads_per_seek.size(), 2u);
  EXPECT_EQ(f_.ResultTexts(), (std::vector<std::string>{"Apple", "banana", "Cherry", "grape"}));
  EXPECT_EQ(f_.ui.count_pane(), "4");
}

// Every row of the table in TITL_TAG's and DATE_TAG's order, read whole:
// the walk of a view that includes Old rows.
FakeRows WholeWalk(CResultTable& table) {
  FakeRows rows;
  for (const bool by_date : {false, true}) {
    ResultCursor c = table.NewCursor();
    c.SelectTag(by_date ? ResultTag::kDate : ResultTag::kTitl);
    // An empty table has no first row, and the loop below reads before it skips.
    if (!c.Top()) continue;
    do {
      ResultRowFields row = Row(
          static_cast<uint32_t>(c.RecordNumber()), TrimmedCopy(c.FieldText(ResultField::kSubject)),
          TrimmedCopy(c.FieldText(ResultField::kSearch)),
          TrimmedCopy(c.FieldText(ResultField::kTitle)),
          TrimmedCopy(c.FieldText(ResultField::kUrl)), c.FieldLetter(ResultField::kStat),
          c.FieldLetter(ResultField::kType), c.FieldLetter(ResultField::kViewed));
      // Deleted records stay in the walk with their flag, so that leaving them out remains the
      // loader's task.
      row.deleted = c.IsDeleted();
      (by_date ? rows.by_date : rows.by_title).push_back(row);
    } while (c.Skip());
  }
  return rows;
}

// Loads each view twice, once from a copy of the whole table and once from the table itself, and
// expects the same lines in the same order. A shortcut that the table load takes past Old rows
// must not change the result.
TEST(ResultsPaneTableTest, AViewWithoutOldShowsWhatTheWholeWalkShows) {
  WindowFixture f;
  f.Open(f.MakeDocument());
  CResultTable& table = *f.app->doc().results_table();
  // Mostly Old rows, equal titles, URLs and times among them, hidden and
  // deleted ones, an unselected search, and subjects on either side.
  for (int i = 0; i < 120; ++i) {
    CResult r(f.clock);
    r.set_own_subject(i % 9 == 0 ? "Newsroom" : i % 11 == 0 ? "Sports" : "News");
    r.set_own_search(i % 3 == 0 ? "Beta" : i % 7 == 0 ? "Other" : "Alpha");
    r.set_title("T" + std::to_string(i % 13));
    r.set_url("http://u" + std::to_string(i % 6) + ".example/");
    r.set_status("NOOMORNO"[i % 8]);
    r.set_type(i % 10 == 0 ? 'C' : i % 4 == 0 ? 'D' : 'N');
    r.set_viewed(i % 5 == 0 ? 'Y' : 'N');
    r.set_tagged(1000 + (i * 37) % 17);
    ASSERT_TRUE(AddOrTouchResult(table, r, f.clock).ok());
  }
  // The deletions must precede WholeWalk, which copies the deleted flags as they are at that
  // moment.
  for (const int64_t recno : {2, 13, 40}) {
    ResultCursor c = table.NewCursor();
    ASSERT_TRUE(c.Go(recno));
    ASSERT_TRUE(c.MarkDeleted().ok());
  }
  FakeRows whole = WholeWalk(table);
  struct Case {
    const char* name;
    std::vector<int> checked;  // beside New and Modified
    std::vector<int> unchecked;
  } cases[] = {
      {"by title", {}, {}},
      {"by date", {cmd::kSortByDate}, {}},
      {"rejects, duplicate URLs, URLs shown",
       {cmd::kIncludeRejects, cmd::kExDupUrls, cmd::kShowUrls},
       {}},
      {"by date, duplicate titles, not viewed",
       {cmd::kSortByDate, cmd::kExDupTitles, cmd::kExViewed},
       {}},
      {"modified only", {}, {cmd::kIncludeNew}},
      {"nothing included", {}, {cmd::kIncludeNew, cmd::kIncludeModified}},
  };
  // The record number is part of each line because titles and URLs repeat; without it, two rows
  // with equal texts could change places unnoticed.
  auto shown = [&] {
    std::vector<std::string> lines;
    const ListPane& pane = f.app->results_pane();
    for (size_t i = 0; i < pane.size(); ++i) {
      lines.push_back(pane.Text(i) + "|" + pane.Companion(i, 0) + "|" + pane.Companion(i, 1));
    }
    return lines;
  };
  for (const Case& c : cases) {
    CheckMarks& marks = f.app->check_marks();
    // The marks are set directly, not by command, so nothing reloads in between and no pair rule
    // applies. Every mark that a case may change is reset first, which keeps the cases
    // independent.
    for (const int id : {cmd::kIncludeNew, cmd::kIncludeModified}) marks.SetChecked(id, true);
    for (const int id : {cmd::kIncludeOld, cmd::kIncludeRejects, cmd::kSortByDate, cmd::kShowUrls,
                         cmd::kExDupUrls, cmd::kExDupTitles, cmd::kExViewed}) {
      marks.SetChecked(id, false);
    }
    for (const int id : c.checked) marks.SetChecked(id, true);
    for (const int id : c.unchecked) marks.SetChecked(id, false);
    ReloadResultsPane(*f.app, &whole);
    const std::vector<std::string> expected = shown();
    ReloadResultsPane(*f.app);
    EXPECT_EQ(shown(), expected) << c.name;
    // Two equal but empty panes would prove nothing. Only the last case, with all four include
    // marks off, may be empty.
    EXPECT_EQ(expected.empty(), c.unchecked.size() == 2) << c.name;
  }
}

// Subjects whose titles begin alike: "News\tWire" sorts before "News" (a tab
// is below the blank that pads SUBJECT), the others after it; and subjects
// SUBJECT keeps otherwise than their titles: one that begins or ends with a
// blank, one longer than the column (kept cut). Each subject's load,
// status reset and delete touch its own rows only.
TEST(ResultsPaneTableTest, SubjectsThatBeginAlikeKeepTheirOwnRows) {
  WindowFixture f;
  f.Open(f.MakeDocument());
  CResultTable& table = *f.app->doc().results_table();
  struct Case {
    std::string subject;
    std::vector<int64_t> alpha_new, alpha_old, beta_new;
  } cases[] = {{"News", {}, {}, {}},
               {"News\tWire", {}, {}, {}},
               {"News Wire", {}, {}, {}},
               {"Newsletter", {}, {}, {}},
               {"Newsroom ", {}, {}, {}},
               {" Newsreel", {}, {}, {}},
               {"News" + std::string(kSubjectWidth, 'x'), {}, {}, {}}};
  // Every subject gets six records: two New and one Old under Alpha, and three New under Beta.
  // Titles and URLs are the same for all subjects, so only the subject tells their records apart.
  for (Case& c : cases) {
    for (int i = 0; i < 3; ++i) {
      for (const char* search : {"Alpha", "Beta"}) {
        CResult r(f.clock);
        r.set_own_subject(c.subject);
        r.set_own_search(search);
        r.set_title(search + std::to_string(i));
        r.set_url("http://" + std::string(search) + std::to_string(i) + ".example/");
        const bool alpha = search[0] == 'A';
        r.set_status(alpha && i == 2 ? 'O' : 'N');
        ASSERT_TRUE(AddOrTouchResult(table, r, f.clock).ok());
        const int64_t recno = FindResult(table, r);
        (alpha ? (i == 2 ? c.alpha_old : c.alpha_new) : c.beta_new).push_back(recno);
      }
    }
  }
  // Takes one letter from every record, with record n at position n - 1. Comparing whole strings
  // thus also catches a change to a record of another subject.
  auto letters = [&](char (*of)(ResultCursor&)) {
    std::string all;
    ResultCursor cursor = table.NewCursor();
    for (int64_t recno = 1; recno <= table.RecordCount(); ++recno) {
      EXPECT_TRUE(cursor.Go(recno));
      all += of(cursor);
    }
    return all;
  };
  auto stats = [](ResultCursor& c) { return c.FieldLetter(ResultField::kStat); };
  auto deletions = [](ResultCursor& c) { return c.IsDeleted() ? '*' : ' '; };
  // The text is taken by value, so the argument stays unchanged and calls can be nested.
  auto with = [](std::string text, const std::vector<int64_t>& recnos, char letter) {
    for (const int64_t recno : recnos) text[static_cast<size_t>(recno - 1)] = letter;
    return text;
  };
  // Sorted by record number, because this test is about which rows appear and not about their
  // order.
  auto shown = [&] {
    std::vector<int64_t> recnos;
    const ListPane& pane = f.app->results_pane();
    for (size_t i = 0; i < pane.size(); ++i) recnos.push_back(RowRecordNumber(pane, i));
    std::sort(recnos.begin(), recnos.end());
    return recnos;
  };
  ListPane& subjects = f.app->subjects_pane();
  for (const Case& c : cases) {
    if (subjects.FindExact(c.subject) == ListPane::kNone) subjects.AddSorted(c.subject);
  }
  std::string deleted_before = letters(deletions);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    subjects.SelectAll(false);
    // The position is looked up again by text, since later sorted inserts may have moved the
    // entry.
    subjects.SetSelected(subjects.FindExact(c.subject), true);
    for (const bool by_date : {false, true}) {
      for (const bool old_shown : {false, true}) {
        f.app->check_marks().SetChecked(cmd::kSortByDate, by_date);
        f.app->check_marks().SetChecked(cmd::kIncludeOld, old_shown);
        ReloadResultsPane(*f.app);
        std::vector<int64_t> expected = c.alpha_new;
        expected.insert(expected.end(), c.beta_new.begin(), c.beta_new.end());
        if (old_shown) expected.insert(expected.end(), c.alpha_old.begin(), c.alpha_old.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown(), expected) << "by date: " << by_date << ", Old shown: " << old_shown;
      }
    }

    const std::string stats_before = letters(stats);
    // The Old record must keep its O. As no record has status R beforehand, the way back from R to
    // N restores exactly the earlier letters.
    ASSERT_TRUE(ResetStatus(table, f.ui, c.subject, 'N', 'R').ok());
    EXPECT_EQ(letters(stats), with(with(stats_before, c.alpha_new, 'R'), c.beta_new, 'R'));
    ASSERT_TRUE(ResetStatus(table, f.ui, c.subject, 'R', 'N').ok());
    EXPECT_EQ(letters(stats), stats_before);

    std::vector<int64_t> alpha = c.alpha_new;
    alpha.insert(alpha.end(), c.alpha_old.begin(), c.alpha_old.end());
    EXPECT_EQ(
        DeleteResults(table, f.ui, f.app->results_pane(), false, c.subject, "Alpha", std::nullopt),
        static_cast<int>(alpha.size()));
    EXPECT_EQ(letters(deletions), with(deleted_before, alpha, '*'));
    // Without a search the call covers the whole subject, yet it returns 3 and not 6: Alpha's
    // records are already deleted and are not counted again.
    EXPECT_EQ(DeleteResults(table, f.ui, f.app->results_pane(), false, c.subject, std::nullopt,
                            std::nullopt),
              static_cast<int>(c.beta_new.size()));
    deleted_before = with(with(deleted_before, alpha, '*'), c.beta_new, '*');
    EXPECT_EQ(letters(deletions), deleted_before);
  }
}

// With /E the document is loaded but the pane stays untouched. The rows are attached before
// InitInstance, so a load during opening would be noticed as well as one from the explicit refill.
TEST(ResultsPaneExitWhenDoneTest, TheDocumentsReloadDoesNothing) {
  WindowFixture f;
  const std::string doc = f.MakeDocument();
  FakeRows rows;
  rows.by_title = {Row(1, "News", "Alpha", "Apple", "http://a.example/")};
  f.LoadFrom(rows);
  ASSERT_TRUE(f.app->InitInstance({doc, "/E"}));
  ASSERT_TRUE(f.app->doc().loaded());
  f.app->doc().RefillResultsPane();
  EXPECT_TRUE(rows.reads_per_seek.empty());
  EXPECT_TRUE(f.ui.count_texts().empty());
}

// Without an open document the load returns before it starts a walk, and it leaves the loading
// counter at 0.
TEST(ResultsPaneNoDocumentTest, NothingIsLoaded) {
  WindowFixture f;
  FakeRows rows;
  rows.by_title = {Row(1, "News", "Alpha", "Apple", "http://a.example/")};
  EXPECT_EQ(LoadResultsPane(*f.app, &rows), 0);
  EXPECT_TRUE(rows.reads_per_seek.empty());
  EXPECT_EQ(f.app->pane_state().loading_count, 0);
}

}  // namespace
}  // namespace vabix::test
