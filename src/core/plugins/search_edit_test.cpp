// Edit on a search whose engine's dialog gives it another title: its
// results go with it, through a later run and its deletion; a title the
// results cannot take is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document/is_doc.h"
#include "core/document/subject.h"
#include "core/plugins/search_creation.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/search/harvest.h"
#include "platform/profile.h"
#include "support/fixed_clock.h"
#include "support/plugin_fixture.h"
#include "support/refused_writes.h"
#include "support/results_test_util.h"

namespace vabix {
namespace {

struct Stored {
  const char* title;
  const char* url;
  char stat;
  int64_t first_found;
  int64_t tagged;
};
// Shown by the default view (New and Modified).
constexpr Stored kStored[] = {
    {"Cats", "http://c/", 'N', 100, 300},
    {"Dogs", "http://d/", 'M', 110, 310},
};

// A document whose subject Pets holds the search being edited.
struct EditedDocument {
  // Search 1 "Made" is the WRITES engine's (its dialog retitles it "Dialog
  // 1"); `more` are further sections. kStored are its results.
  CSubject& Open(const std::string& more = "") {
    const std::string engine = f.Install("WRITES");
    CSubject& subject =
        f.OpenDocumentWithSubject("[1]\r\nTitle=Made\r\nDLL=" + engine + "\r\n" + more);
    f.app->set_clock(clock);
    for (const Stored& s : kStored) {
      CResult result = test::MakeResult(clock, "Pets", "Made", s.title, s.url);
      result.set_status(s.stat);
      result.set_first_found(s.first_found);
      result.set_modified(s.first_found);
      result.set_tagged(s.tagged);
      EXPECT_TRUE(AddOrTouchResult(table(), result, clock).ok());
    }
    f.app->doc().OnSubjectSelected();
    EXPECT_EQ(f.app->results_pane().size(), 2u);
    return subject;
  }
  CResultTable& table() { return *f.app->doc().results_table(); }
  // "search|title|url|STAT DATETIME TAGGED" of every row, " deleted" when
  // marked, in record order.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    ResultCursor cursor = table().NewCursor();
    for (bool on = cursor.Top(); on; on = cursor.Skip()) {
      rows.push_back(
          cursor.FieldText(ResultField::kSearch) + "|" + cursor.FieldText(ResultField::kTitle) +
          "|" + cursor.FieldText(ResultField::kUrl) + "|" + cursor.FieldLetter(ResultField::kStat) +
          " " + std::to_string(cursor.FieldNumber(ResultField::kDateTime)) + " " +
          std::to_string(cursor.FieldNumber(ResultField::kTagged)) +
          (cursor.IsDeleted() ? " deleted" : ""));
    }
    return rows;
  }

  test::PluginFixture f;
  test::FixedClock clock{1000};
};

class SearchEditTest : public ::testing::Test, protected EditedDocument {};

TEST_F(SearchEditTest, ARetitledSearchKeepsItsResultsThroughARunAndItsDeletion) {
  CSubject& subject = Open();
  CSearch& search = *subject.searches().front();
  EditSearch(*f.app, search);
  ASSERT_EQ(search.title(), "Dialog 1");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Dialog 1|Cats|http://c/|N 100 300",
                                              "Dialog 1|Dogs|http://d/|M 110 310"}));
  // The Results pane shows them under the search's new line.
  EXPECT_EQ(f.app->results_pane().size(), 2u);
  EXPECT_TRUE(f.ui.boxes().empty());

  // Found again by the search, the links are touched, not stored as New.
  clock.Set(2000);
  EXPECT_EQ(HarvestLinks(*f.app, search,
                         "<a href=\"http://c/\">Cats</a> <a href=\"http://d/\">Dogs</a>"
                         " <a href=\"http://e/\">Eels</a>"),
            3);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Dialog 1|Cats|http://c/|N 100 2000",
                                              "Dialog 1|Dogs|http://d/|M 110 2000",
                                              "Dialog 1|Eels|http://e/|N 2000 2000"}));

  // Deleting the search deletes every one of them.
  ASSERT_EQ(subject.DeleteSearch(search, false), MsgAnswer::kYes);
  subject.RemoveSearch(search);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Dialog 1|Cats|http://c/|N 100 2000 deleted",
                                              "Dialog 1|Dogs|http://d/|M 110 2000 deleted",
                                              "Dialog 1|Eels|http://e/|N 2000 2000 deleted"}));
}

// Two searches of one title share their rows. Retitling one copies them,
// so each keeps the results, and deleting the other leaves this one's.
TEST_F(SearchEditTest, RowsSharedWithASearchOfTheOldTitleAreCopied) {
  CSubject& subject = Open("[2]\r\nTitle=Made\r\n");
  CSearch& retitled = *subject.searches()[0];
  CSearch& other = *subject.searches()[1];
  EditSearch(*f.app, retitled);
  ASSERT_EQ(retitled.title(), "Dialog 1");
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "Made|Cats|http://c/|N 100 300", "Made|Dogs|http://d/|M 110 310",
                        "Dialog 1|Cats|http://c/|N 100 300", "Dialog 1|Dogs|http://d/|M 110 310"}));
  ASSERT_EQ(subject.DeleteSearch(other, false), MsgAnswer::kYes);
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{
                "Made|Cats|http://c/|N 100 300 deleted", "Made|Dogs|http://d/|M 110 310 deleted",
                "Dialog 1|Cats|http://c/|N 100 300", "Dialog 1|Dogs|http://d/|M 110 310"}));
  EXPECT_TRUE(f.ui.boxes().empty());
}

// A title the results cannot take: the section gets its old title back,
// the search and its results keep it, and the user is told why.
TEST(SearchEditRefusalTest, ATitleTheResultsCannotTakeIsRefused) {
  struct Case {
    const char* name;
    const char* more;       // further sections of the subject
    const char* under_new;  // a link stored under "Dialog 1" before
    bool refuse_writes;     // the system refuses writes to the .DBF
    const char* box;
  } cases[] = {
      {"another search holds it", "[2]\r\nTitle=Dialog 1\r\n", nullptr, false,
       "Notice: Pets already has a search titled Dialog 1.\n"
       "The search keeps its title Made."},
      {"rows stored under it hold one of its links", "", "http://d/", false,
       "Notice: Results of an earlier search titled Dialog 1 of Pets hold links of Made (Pack "
       "and Reindex Results removes deleted ones).\nThe search keeps its title Made."},
      // After the table's own report, which names the file and the reason.
      {"the table cannot be written", "", nullptr, true,
       "Error: The results of Made could not take the title Dialog 1.\n"
       "The search keeps its title Made."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditedDocument d;
    CSubject& subject = d.Open(c.more);
    if (c.under_new != nullptr) {
      CResult stored = test::MakeResult(d.clock, "Pets", "Dialog 1", "Dogs", c.under_new);
      ASSERT_TRUE(AddOrTouchResult(d.table(), stored, d.clock).ok());
    }
    if (c.refuse_writes) {
      ASSERT_GT(test::RefuseWritesTo(d.table().path() + ".DBF"), 0);
    }
    const std::vector<std::string> before = d.Rows();
    CSearch& search = *subject.searches().front();
    EditSearch(*d.f.app, search);
    EXPECT_EQ(search.title(), "Made");
    EXPECT_EQ(platform::ReadProfileString(subject.file_path(), "1", "Title", "", 80), "Made");
    EXPECT_EQ(d.Rows(), before);
    std::vector<std::string> boxes = d.f.ui.BoxLines();
    if (c.refuse_writes) {
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[0].rfind("Error: ", 0), 0u) << boxes[0];
      EXPECT_NE(boxes[0].find(d.table().path() + ".DBF"), std::string::npos) << boxes[0];
      EXPECT_NE(boxes[0].find("Bad file descriptor"), std::string::npos) << boxes[0];
      boxes.erase(boxes.begin());
    }
    EXPECT_EQ(boxes, std::vector<std::string>{c.box});
  }
}

}  // namespace
}  // namespace vabix
