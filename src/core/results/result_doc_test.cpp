// The results table as the document opens, uses and closes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/agent_app.h"
#include "core/document/is_doc.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "platform/files.h"
#include "support/app_fixture.h"
#include "support/results_test_util.h"

namespace vabix {
namespace {

// The helpers ask the application for its document on each call, so they keep working when a test
// closes and reopens it. table() dereferences the document's pointer and may only be used while a
// document is open: after DeleteContents the pointer is null.
class ResultDocTest : public ::testing::Test {
 protected:
  CIsDoc& doc() { return f.app->doc(); }
  CResultTable& table() { return *doc().results_table(); }
  CSubject* Subject(std::string_view title) { return test::FindSubject(doc(), title); }
  // Stores a found link of `search` as harvesting does.
  void Found(CSearch& search, std::string_view title, std::string_view url) {
    // The constructor does the storing, so the record itself can be dropped at once; false leaves
    // the status at "N".
    CResult result(&search, title, url, false, table(), f.clock);
  }
  bool Deleted(int64_t recno) {
    ResultCursor cursor = table().NewCursor();
    // A deleted row is only marked and can still be reached by its record number, so the numbers
    // of the other rows do not shift.
    EXPECT_TRUE(cursor.Go(recno));
    return cursor.IsDeleted();
  }

  test::AppFixture f;
};

TEST_F(ResultDocTest, OpeningTheDocumentMakesAndReopensItsTable) {
  const std::string path = f.MakeDocument("My Web Search", "Web");
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  ASSERT_NE(doc().results_table(), nullptr);
  EXPECT_TRUE(table().is_open());
  // The table's name is the document's without blanks, cut to eight characters: "My Web Search"
  // gives "MyWebSea".
  EXPECT_TRUE(platform::FileExists(f.folder.File("My Web Search.DIR/MyWebSea.DBF")));
  EXPECT_TRUE(platform::FileExists(f.folder.File("My Web Search.DIR/MyWebSea.CDX")));
  // This row lets the count of 1 after reopening tell the old table from a newly made, empty one.
  EXPECT_TRUE(
      AddOrTouchResult(table(), test::MakeResult(f.clock, "S", "Q", "T", "u"), f.clock).ok());

  doc().DeleteContents();
  EXPECT_EQ(doc().results_table(), nullptr);
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  ASSERT_NE(doc().results_table(), nullptr);
  EXPECT_EQ(table().RecordCount(), 1);
  EXPECT_TRUE(f.ui.boxes().empty());
}

// A bad table costs the user a message but not the document: the table object exists, only without
// an open handle.
TEST_F(ResultDocTest, DocumentWithADamagedTableOpensWithoutOne) {
  const std::string path = f.MakeDocument("ab", "AB");
  const std::string dbf = f.folder.Write("ab.DIR/ab.DBF", "not a table at all");
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  EXPECT_TRUE(doc().loaded());
  EXPECT_EQ(f.ui.CountBoxes("Error", "Not A Valid Database\n" + dbf), 1);
  ASSERT_NE(doc().results_table(), nullptr);
  EXPECT_FALSE(table().is_open());
  // The file must keep its content; creating a new table over it would destroy whatever could
  // still be recovered.
  EXPECT_EQ(test::ReadFile(dbf), "not a table at all");
}

TEST_F(ResultDocTest, ResultsBelongToTheirSearchAndGoWithIt) {
  const std::string path = f.MakeDocument("D", "D");
  f.WriteSubject("D", "News1.SSS", "[Header]\nTitle=News\n[1]\nTitle=Crawler\n[2]\nTitle=Other\n");
  f.WriteSubject("D", "Sport1.SSS", "[Header]\nTitle=Sport\n[1]\nTitle=Crawler\n");
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  CSubject* news = Subject("News");
  CSubject* sport = Subject("Sport");
  ASSERT_TRUE(news && sport);
  CSearch& crawler = *news->searches()[0];
  CSearch& other = *news->searches()[1];

  // This record is only made in memory, so the first row stored below still gets number 1.
  CResult owned(&crawler, f.clock);
  EXPECT_EQ(owned.subject(), "News");
  EXPECT_EQ(owned.search(), "Crawler");

  Found(crawler, "Same link", "http://same/");     // 1
  Found(other, "Same link", "http://same/");       // 2: another search, another row
  Found(crawler, "Second", "http://second/");      // 3
  Found(*sport->searches()[0], "S", "http://s/");  // 4
  // Subject, search, title and URL all equal those of row 1, so that row is touched and five calls
  // leave four rows.
  Found(crawler, "Same link", "http://same/");     // found again
  EXPECT_EQ(table().RecordCount(), 4);

  // Deleting a search deletes its results only.
  ASSERT_EQ(news->DeleteSearch(crawler, false), MsgAnswer::kYes);
  // Deleting takes both calls in this order: DeleteSearch gives the answer, and RemoveSearch then
  // takes the search out of its subject.
  news->RemoveSearch(crawler);
  EXPECT_TRUE(Deleted(1));
  // Row 2 has the same title and URL as row 1 and survives because it names another search.
  EXPECT_FALSE(Deleted(2));
  EXPECT_TRUE(Deleted(3));
  EXPECT_FALSE(Deleted(4));

  // Deleting the subject deletes the results of its searches.
  f.ui.QueueAnswer(MsgAnswer::kYes);
  ASSERT_TRUE(doc().DeleteSubject(*news));
  // Row 2 was the last unmarked row of "News"; row 4 belongs to "Sport" and has to stay.
  EXPECT_TRUE(Deleted(2));
  EXPECT_FALSE(Deleted(4));
}

// Rows name their subject and search by title, so searches titled alike
// (in one subject, or in two subjects titled alike) own the same rows: they
// go with the last of those searches, whichever way it is deleted.
TEST(ResultDocDeleteTest, RowsOfSearchesTitledAlikeGoWithTheLastOfThem) {
  enum class Way { kSearches, kSubjects };
  struct Case {
    const char* name;
    Way way;
    std::vector<std::string> files;  // the sections of News<i>.SSS after [Header]
    // Rows 1 and 2 are Crawler's, the others Other's: each one's deletion
    // mark after each deletion.
    std::vector<std::string> after;
  } cases[] = {
      {"two searches of one subject, deleted one by one",
       Way::kSearches,
       {"[1]\nTitle=Crawler\n[2]\nTitle=Other\n[3]\nTitle=Crawler\n"},
       {"---", "**-"}},
      {"the subject of both, deleted",
       Way::kSubjects,
       {"[1]\nTitle=Crawler\n[2]\nTitle=Crawler\n"},
       {"**"}},
      {"two subjects titled alike, deleted one by one",
       Way::kSubjects,
       {"[1]\nTitle=Crawler\n", "[1]\nTitle=Crawler\n"},
       {"--", "**"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case gives an empty table, so record numbers start at 1 again.
    test::AppFixture f;
    const std::string path = f.MakeDocument("D", "D");
    for (size_t i = 0; i < c.files.size(); ++i) {
      f.WriteSubject("D", "News" + std::to_string(i + 1) + ".SSS",
                     "[Header]\nTitle=News\n" + c.files[i]);
    }
    CIsDoc& doc = f.app->doc();
    ASSERT_EQ(doc.OnOpenDocument(path), 1);
    CResultTable& table = *doc.results_table();
    CSubject& news = *doc.subjects()[0];
    // Which of the searches titled alike is found does not matter, since the row names it by title
    // only.
    const CResult found(news.FindSearch("Crawler"), "Found", "http://found/", false, table,
                        f.clock);
    const CResult again(news.FindSearch("Crawler"), "Again", "http://again/", false, table,
                        f.clock);
    // Only the first case has an "Other" search, hence three marks there and two in the rest.
    if (CSearch* other = news.FindSearch("Other")) {
      const CResult mine(other, "Mine", "http://mine/", false, table, f.clock);
    }
    // One character per row in record order: "**-" means rows 1 and 2 are deleted and row 3 is
    // not.
    auto marks = [&] {
      std::string text;
      ResultCursor cursor = table.NewCursor();
      for (int64_t recno = 1; recno <= table.RecordCount(); ++recno) {
        EXPECT_TRUE(cursor.Go(recno));
        text += cursor.IsDeleted() ? '*' : '-';
      }
      return text;
    };
    std::vector<std::string> after;
    if (c.way == Way::kSearches) {
      // The loop ends when no search titled "Crawler" is left. In the first case it runs twice:
      // the rows stay while the second one still owns them, then go with it.
      while (CSearch* crawler = news.FindSearch("Crawler")) {
        ASSERT_EQ(news.DeleteSearch(*crawler, false), MsgAnswer::kYes);
        news.RemoveSearch(*crawler);
        after.push_back(marks());
      }
    } else {
      while (!doc.subjects().empty()) {
        // Each deletion asks once, so each needs its own queued answer.
        f.ui.QueueAnswer(MsgAnswer::kYes);
        ASSERT_TRUE(doc.DeleteSubject(*doc.subjects()[0]));
        after.push_back(marks());
      }
    }
    EXPECT_EQ(after, c.after);
  }
}

}  // namespace
}  // namespace vabix
