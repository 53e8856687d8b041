// The results table as the document opens, uses and closes it.
#include <gtest/gtest.h>

#include "core/app/agent_app.h"
#include "core/document/is_doc.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "platform/files.h"
#include "support/app_fixture.h"
#include "support/results_test_util.h"

namespace vabix {
namespace {

class ResultDocTest : public ::testing::Test {
 protected:
  CIsDoc& doc() { return f.app->doc(); }
  CResultTable& table() { return *doc().results_table(); }
  CSubject* Subject(std::string_view title) { return test::FindSubject(doc(), title); }
  // Stores a found link of `search` as harvesting does.
  void Found(CSearch& search, std::string_view title, std::string_view url) {
    CResult result(&search, title, url, false, table(), f.clock);
  }
  bool Deleted(int64_t recno) {
    ResultCursor cursor = table().NewCursor();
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
  EXPECT_TRUE(platform::FileExists(f.folder.File("My Web Search.DIR/MyWebSea.DBF")));
  EXPECT_TRUE(platform::FileExists(f.folder.File("My Web Search.DIR/MyWebSea.CDX")));
  EXPECT_TRUE(
      AddOrTouchResult(table(), test::MakeResult(f.clock, "S", "Q", "T", "u"), f.clock).ok());

  doc().DeleteContents();
  EXPECT_EQ(doc().results_table(), nullptr);
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  ASSERT_NE(doc().results_table(), nullptr);
  EXPECT_EQ(table().RecordCount(), 1);
  EXPECT_TRUE(f.ui.boxes().empty());
}

TEST_F(ResultDocTest, DocumentWithADamagedTableOpensWithoutOne) {
  const std::string path = f.MakeDocument("ab", "AB");
  const std::string dbf = f.folder.Write("ab.DIR/ab.DBF", "not a table at all");
  ASSERT_EQ(doc().OnOpenDocument(path), 1);
  EXPECT_TRUE(doc().loaded());
  EXPECT_EQ(f.ui.CountBoxes("Error", "Not A Valid Database\n" + dbf), 1);
  ASSERT_NE(doc().results_table(), nullptr);
  EXPECT_FALSE(table().is_open());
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

  CResult owned(&crawler, f.clock);
  EXPECT_EQ(owned.subject(), "News");
  EXPECT_EQ(owned.search(), "Crawler");

  Found(crawler, "Same link", "http://same/");     // 1
  Found(other, "Same link", "http://same/");       // 2: another search, another row
  Found(crawler, "Second", "http://second/");      // 3
  Found(*sport->searches()[0], "S", "http://s/");  // 4
  Found(crawler, "Same link", "http://same/");     // found again
  EXPECT_EQ(table().RecordCount(), 4);

  // Deleting a search deletes its results only.
  ASSERT_EQ(news->DeleteSearch(crawler, false), MsgAnswer::kYes);
  news->RemoveSearch(crawler);
  EXPECT_TRUE(Deleted(1));
  EXPECT_FALSE(Deleted(2));
  EXPECT_TRUE(Deleted(3));
  EXPECT_FALSE(Deleted(4));

  // Deleting the subject deletes the results of its searches.
  f.ui.QueueAnswer(MsgAnswer::kYes);
  ASSERT_TRUE(doc().DeleteSubject(*news));
  EXPECT_TRUE(Deleted(2));
  EXPECT_FALSE(Deleted(4));
}

}  // namespace
}  // namespace vabix
