#include "core/results/result_retitle.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/results/result_ops.h"
#include "support/fixed_clock.h"
#include "support/results_test_util.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"

namespace vabix {
namespace {

using test::FixedClock;

struct StoredRow {
  const char* subject;
  const char* search;
  const char* title;
  const char* url;
  char stat;
  char type;
  char viewed;
  int64_t first_found;
  int64_t tagged;
  bool deleted;
};

// What a retitle must carry along: statuses, letters, three distinct times
// and a deletion mark. "Old" of Pets is the search being retitled.
constexpr StoredRow kRows[] = {
    {"Pets", "Old", "Cats", "http://c/", 'O', 'D', 'Y', 100, 300, false},
    {"Pets", "Old", "Dogs", "http://d/", 'R', 'N', 'N', 110, 310, false},
    {"Pets", "Old", "Gone", "http://g/", 'N', 'N', 'N', 120, 320, true},
    {"Pets", "Older", "Cats", "http://c/", 'N', 'N', 'N', 130, 330, false},
    {"Pets", "Other", "Cats", "http://c/", 'N', 'N', 'N', 140, 340, false},
    {"Petsy", "Old", "Cats", "http://c/", 'N', 'N', 'N', 150, 350, false},
};

// A row as "subject|search|title|url|STAT TYPE VIEWED|DATETIME MODIFIED
// TAGGED CRC GATHER", with " deleted" when marked.
std::multiset<std::string> Rows(CResultTable& table) {
  std::multiset<std::string> rows;
  ResultCursor cursor = table.NewCursor();
  for (bool on = cursor.Top(); on; on = cursor.Skip()) {
    std::string row;
    for (ResultField f :
         {ResultField::kSubject, ResultField::kSearch, ResultField::kTitle, ResultField::kUrl}) {
      row += cursor.FieldText(f) + "|";
    }
    for (ResultField f : {ResultField::kStat, ResultField::kType, ResultField::kViewed}) {
      row += cursor.FieldLetter(f);
    }
    for (ResultField f : {ResultField::kDateTime, ResultField::kModified, ResultField::kTagged}) {
      row += " " + std::to_string(cursor.FieldNumber(f));
    }
    row += " [" + std::string(cursor.FieldRaw(ResultField::kCrc)) + "] " +
           cursor.FieldLetter(ResultField::kGather);
    if (cursor.IsDeleted()) row += " deleted";
    rows.insert(row);
  }
  return rows;
}

// `rows` with the search `from` of Pets shown as `to`.
std::multiset<std::string> Retitled(const std::multiset<std::string>& rows, bool keep_from) {
  std::multiset<std::string> out;
  for (const std::string& row : rows) {
    if (row.rfind("Pets|Old|", 0) == 0) {
      out.insert("Pets|New|" + row.substr(9));
      if (!keep_from) continue;
    }
    out.insert(row);
  }
  return out;
}

// A results table holding kRows.
struct StoredTable {
  StoredTable() {
    table.OpenResultTable(ui, folder.path(), "/x/doc.NUT");
    EXPECT_TRUE(table.is_open());
    for (const StoredRow& r : kRows) Store(r);
  }
  void Store(const StoredRow& r) {
    CResult result = test::MakeResult(clock, r.subject, r.search, r.title, r.url);
    result.set_status(r.stat);
    result.set_type(r.type);
    result.set_viewed(r.viewed);
    result.set_first_found(r.first_found);
    result.set_modified(r.first_found + 1);
    result.set_tagged(r.tagged);
    ASSERT_TRUE(AddOrTouchResult(table, result, clock).ok());
    if (r.deleted) {
      ResultCursor cursor = table.NewCursor();
      ASSERT_TRUE(cursor.Go(FindResult(table, result)));
      ASSERT_TRUE(cursor.MarkDeleted().ok());
    }
  }
  int64_t Find(const char* search, const char* title, const char* url) {
    return FindResult(table, test::MakeResult(clock, "Pets", search, title, url));
  }

  test::TempFolder folder;
  test::ScriptedUi ui;
  FixedClock clock{1000};
  CResultTable table;
};

// Moved, the rows keep their record numbers (so the Results pane's rows
// still name them) and everything but SEARCH; rows of other searches and
// other subjects, even of titles that begin alike, stay as they are.
// Copied (another search keeps the old title), each search has its own.
TEST(ResultRetitleTest, TheRowsTakeTheNewTitleWithEverythingElseKept) {
  for (const bool keep_from : {false, true}) {
    SCOPED_TRACE(keep_from ? "copied" : "moved");
    StoredTable t;
    const int64_t cats = t.Find("Old", "Cats", "http://c/");
    const std::multiset<std::string> before = Rows(t.table);
    SearchRetitle done;
    ASSERT_TRUE(RetitleSearchResults(t.table, "Pets", "Old", "New", keep_from, &done).ok());
    EXPECT_EQ(done.rows, 3);
    EXPECT_FALSE(done.collides);
    EXPECT_EQ(Rows(t.table), Retitled(before, keep_from));
    EXPECT_EQ(t.table.RecordCount(), keep_from ? 9 : 6);
    if (!keep_from) {
      EXPECT_EQ(t.Find("New", "Cats", "http://c/"), cats);
    }
    // Found again under the new title, a link is only touched, a deleted
    // one too.
    for (const auto& [title, url] : {std::pair{"Dogs", "http://d/"}, {"Gone", "http://g/"}}) {
      CResult again = test::MakeResult(t.clock, "Pets", "New", title, url);
      ASSERT_TRUE(AddOrTouchResult(t.table, again, t.clock).ok());
    }
    EXPECT_EQ(t.table.RecordCount(), keep_from ? 9 : 6);
    EXPECT_TRUE(t.ui.boxes().empty());
  }
}

// Rows already stored under the new title (here a deleted result of an
// earlier search of that title) that hold a link of the retitled search:
// two rows would be one result, so nothing changes at all.
TEST(ResultRetitleTest, ALinkStoredUnderTheNewTitleAlreadyChangesNothing) {
  for (const bool deleted : {true, false}) {
    StoredTable t;
    t.Store({"Pets", "New", "Eels", "http://e/", 'N', 'N', 'N', 200, 400, false});
    t.Store({"Pets", "New", "Dogs", "http://d/", 'O', 'N', 'N', 210, 410, deleted});
    const std::multiset<std::string> before = Rows(t.table);
    SearchRetitle done;
    ASSERT_TRUE(RetitleSearchResults(t.table, "Pets", "Old", "New", false, &done).ok());
    EXPECT_TRUE(done.collides) << deleted;
    EXPECT_EQ(done.rows, 0);
    EXPECT_EQ(Rows(t.table), before) << deleted;
  }
}

}  // namespace
}  // namespace vabix
