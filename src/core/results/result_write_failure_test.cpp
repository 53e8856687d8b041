#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/app/agent_app.h"
#include "core/document/is_doc.h"
#include "core/env/command_ids.h"
#include "core/results/result_ops.h"
#include "core/results/result_retitle.h"
#include "core/results/result_table.h"
#include "platform/files.h"
#include "support/app_fixture.h"
#include "support/refused_writes.h"
#include "support/results_test_util.h"

namespace vabix {
namespace {

enum class Fault {
  kWritesRefused,     // the table's .DBF descriptors turned read-only
  kPackCopyIsFolder,  // a folder where the pack writes its compacted copy
};

struct Case {
  const char* name;
  Fault fault;
  // Runs the operation on the table; true when it says it failed.
  std::function<bool(CResultTable&, test::AppFixture&)> fails;
  const char* reason;  // the system's text the message carries
};

CResult Link(const test::AppFixture& f, const std::string& title) {
  return test::MakeResult(f.clock, "News", "Alpha", title, "http://" + title + "/");
}

// A write the system refuses while links are stored, touched, set or
// packed: the operation returns the failure, the document's log gets an
// ERROR line and the window one message naming the file and the reason,
// and the table stores nothing more until the document is opened again.
// Every link acknowledged before is still there afterwards.
TEST(ResultWriteFailureTest, AFailedWriteIsReportedAndEndsStoringIntoTheTable) {
  const Case cases[] = {
      {"storing a new link", Fault::kWritesRefused,
       [](CResultTable& t, test::AppFixture& f) {
         return !AddOrTouchResult(t, Link(f, "C"), f.clock).ok();
       },
       "Bad file descriptor"},
      {"touching a stored link", Fault::kWritesRefused,
       [](CResultTable& t, test::AppFixture& f) {
         return !AddOrTouchResult(t, Link(f, "A"), f.clock).ok();
       },
       "Bad file descriptor"},
      {"touching a result", Fault::kWritesRefused,
       [](CResultTable& t, test::AppFixture& f) { return !TouchResult(t, 1, f.clock).ok(); },
       "Bad file descriptor"},
      {"setting a status", Fault::kWritesRefused,
       [](CResultTable& t, test::AppFixture&) { return SetResultField(t, 1, 10, 'O', {}) < 0; },
       "Bad file descriptor"},
      {"resetting the statuses", Fault::kWritesRefused,
       [](CResultTable& t, test::AppFixture& f) {
         return !ResetStatus(t, f.ui, std::nullopt, 'N', 'O').ok();
       },
       "Bad file descriptor"},
      {"retitling a search's results", Fault::kWritesRefused,
       [](CResultTable& t, test::AppFixture&) {
         SearchRetitle done;
         return !RetitleSearchResults(t, "News", "Alpha", "Beta", false, &done).ok();
       },
       "Bad file descriptor"},
      {"packing", Fault::kPackCopyIsFolder,
       [](CResultTable& t, test::AppFixture& f) { return PackResults(t, f.ui) != 0; },
       "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::AppFixture f;
    f.MarkInstalled();
    const std::string doc = f.MakeDocument("NEWS", "News");
    ASSERT_EQ(f.app->doc().OnOpenDocument(doc), 1);
    f.app->check_marks().SetChecked(cmd::kErrorLogging, true);
    CResultTable* table = f.app->doc().results_table();
    ASSERT_TRUE(table != nullptr && table->is_open());
    for (const char* title : {"A", "B"}) {
      ASSERT_TRUE(AddOrTouchResult(*table, Link(f, title), f.clock).ok());
    }
    const std::string dbf = table->path() + ".DBF";
    if (c.fault == Fault::kWritesRefused) {
      ASSERT_GT(test::RefuseWritesTo(dbf), 0);
    } else {
      ASSERT_TRUE(platform::CreateDirectoryOnce(dbf + ".pack").ok());
    }
    f.ui.ClearBoxes();
    // A touch writes only what changes.
    f.clock.Set(f.clock.Now() + 60);

    EXPECT_TRUE(c.fails(*table, f));
    EXPECT_FALSE(table->write_failure().ok());
    ASSERT_EQ(f.ui.boxes().size(), 1u);
    const MessageBoxRequest& box = f.ui.boxes()[0];
    EXPECT_EQ(box.caption, "Error");
    EXPECT_NE(box.text.find(dbf), std::string::npos) << box.text;
    EXPECT_NE(box.text.find(c.reason), std::string::npos) << box.text;
    std::string log;
    ASSERT_TRUE(platform::ReadWholeFile(f.app->doc().GetLogFilePath(), &log).ok());
    EXPECT_NE(log.find(" ERROR  Results not stored: could not write " + dbf), std::string::npos)
        << log;

    // Nothing more goes in, and the failure is not reported twice.
    EXPECT_FALSE(AddOrTouchResult(*table, Link(f, "D"), f.clock).ok());
    EXPECT_EQ(table->RecordCount(), 2);
    EXPECT_EQ(f.ui.boxes().size(), 1u);

    // Opened again, the table has every acknowledged link and stores again.
    if (c.fault == Fault::kPackCopyIsFolder) {
      ASSERT_TRUE(platform::RemoveEmptyDirectory(dbf + ".pack").ok());
    }
    ASSERT_EQ(f.app->doc().OnOpenDocument(doc), 1);
    table = f.app->doc().results_table();
    ASSERT_TRUE(table != nullptr && table->is_open());
    EXPECT_TRUE(table->write_failure().ok());
    EXPECT_EQ(table->RecordCount(), 2);
    for (const char* title : {"A", "B"}) EXPECT_NE(FindResult(*table, Link(f, title)), 0) << title;
    EXPECT_TRUE(AddOrTouchResult(*table, Link(f, "D"), f.clock).ok());
    EXPECT_NE(FindResult(*table, Link(f, "D")), 0);
  }
}

}  // namespace
}  // namespace vabix
