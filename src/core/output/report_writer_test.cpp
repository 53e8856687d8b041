// The writer's pages and lists, compared byte for byte.
#include "core/output/report_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/document/is_doc.h"
#include "core/env/app_context.h"
#include "core/output/write_prefs.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/ui/list_pane.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/app_fixture.h"
#include "support/results_test_util.h"
#include "xbase/table.h"

namespace vabix {
namespace {

// Title and heading both show the document title that SetUp gives to MakeDocument. The comparisons
// are byte for byte, so a changed line break or tag here must match the writer's output.
constexpr char kHead[] =
    "<HTML>\n<HEAD>\n<TITLE>My Results</TITLE>\n<H1><CENTER>My Results</CENTER></H1>\n"
    "</HEAD>\n<BODY>\n";
// FOOT is the [Settings] HREF value that SetUp stores, so the foot stays short and holds no path
// that changes from run to run.
constexpr char kFoot[] = "<HR>FOOT</BODY>\n</HTML>\n";

// Each test gets its own application and document. Preferences go into the document file with Set,
// rows go into the open table with Add, and the written file is read back with Written. Keys set
// after the document is opened still take effect, because the writer loads them at the time of the
// write.
class ReportWriterTest : public ::testing::Test {
 protected:
  // The order matters: Set writes to doc_path_, so the document must be made first, and the foot
  // text is in the file before the document is opened.
  void SetUp() override {
    f.MarkInstalled();
    doc_path_ = f.MakeDocument("Doc", "My Results");
    Set("Settings", "HREF", "FOOT");
    ASSERT_EQ(f.app->doc().OnOpenDocument(doc_path_), 1);
  }

  // The assertion leaves only this helper when it fails; the calling test is marked as failed but
  // goes on.
  void Set(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(platform::WriteProfileString(doc_path_, section, key, value).ok());
  }
  // Appends a row; returns its record number.
  int64_t Add(std::string_view subject, std::string_view title, std::string_view url, char stat,
              char type = 'N', char viewed = 'N') {
    CResult result = test::MakeResult(f.clock, subject, "Crawler", title, url);
    result.set_status(stat);
    result.set_type(type);
    result.set_viewed(viewed);
    CResultTable& table = *f.app->doc().results_table();
    EXPECT_TRUE(AddOrTouchResult(table, result, f.clock).ok());
    // The count is the new row's number only because the row was appended at the end. A call that
    // touched an existing row would leave the count as it was.
    return table.RecordCount();
  }
  // The usual rows: two subjects, New and Modified, and one Old.
  void AddTwoSubjects() {
    // Record numbers follow the order of these calls: a2 is 1, a3 is 2, old is 3, a1 is 4 and b1
    // is 5. The selection tests use those numbers. Titles are added out of order, so a page in
    // title order proves that the writer sorted them.
    Add("Alpha", "a2", "http://a/2", 'N');
    Add("Alpha", "a3", "http://a/3", 'M');
    Add("Alpha", "old", "http://a/o", 'O');
    Add("Alpha", "a1", "http://a/1", 'N');
    Add("Beta", "b1", "http://b/1", 'N');
  }
  std::string Written(const std::string& name = "CURRENT.HTM") {
    return test::ReadFile(f.folder.File("Doc.DIR/" + name));
  }

  test::AppFixture f;
  std::string doc_path_;
};

// Section W has no keys here, so the defaults decide: group by subject, then status, with titles
// sorted inside. M sorts before N, which puts Modified above New, and the row with status O is
// left out.
TEST_F(ReportWriterTest, DefaultGroupingHeadsEachSubjectAndStatus) {
  AddTwoSubjects();
  WriteAllResults(*f.app, "W");
  // Beta begins with the status Alpha ended on and still gets its heading.
  EXPECT_EQ(Written(), std::string(kHead) +
                           "<H2>Alpha</H2><UL><H3>Modified</H3><UL>"
                           "<LI><A HREF=\"http://a/3\">a3</A></LI>\n"
                           "</UL><H3>New</H3><UL>"
                           "<LI><A HREF=\"http://a/1\">a1</A></LI>\n"
                           "<LI><A HREF=\"http://a/2\">a2</A></LI>\n"
                           "</UL></UL><H2>Beta</H2><UL><H3>New</H3><UL>"
                           "<LI><A HREF=\"http://b/1\">b1</A></LI>\n"
                           "</UL></UL>" +
                           kFoot);
  EXPECT_TRUE(f.ui.boxes().empty());
}

// The rows are added once and only the preferences change between cases, so each page differs by
// its grouping and its includes alone.
TEST_F(ReportWriterTest, GroupingVariants) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> keys;
    std::string body;
  } cases[] = {
      {"no grouping: line breaks in title order",
       {{"PSubj", "0"}, {"SType", "0"}},
       "<A HREF=\"http://a/1\">a1</A><BR>\n<A HREF=\"http://a/2\">a2</A><BR>\n"
       "<A HREF=\"http://a/3\">a3</A><BR>\n<A HREF=\"http://b/1\">b1</A><BR>\n"},
      {"status first, then subject",
       {{"PSubj", "0"}, {"PType", "1"}, {"SSubj", "1"}, {"SType", "0"}},
       "<H2>Modified</H2><UL><H3>Alpha</H3><UL><LI><A HREF=\"http://a/3\">a3</A></LI>\n"
       "</UL></UL><H2>New</H2><UL><H3>Alpha</H3><UL><LI><A HREF=\"http://a/1\">a1</A></LI>\n"
       "<LI><A HREF=\"http://a/2\">a2</A></LI>\n</UL><H3>Beta</H3><UL>"
       "<LI><A HREF=\"http://b/1\">b1</A></LI>\n</UL></UL>"},
      {"all includes off: head and foot only", {{"New", "0"}, {"Modified", "0"}}, ""},
      {"Old included, subject headings only",
       {{"Old", "1"}, {"SType", "0"}},
       "<H2>Alpha</H2><UL><LI><A HREF=\"http://a/1\">a1</A></LI>\n"
       "<LI><A HREF=\"http://a/2\">a2</A></LI>\n<LI><A HREF=\"http://a/3\">a3</A></LI>\n"
       "<LI><A HREF=\"http://a/o\">old</A></LI>\n</UL><H2>Beta</H2><UL>"
       "<LI><A HREF=\"http://b/1\">b1</A></LI>\n</UL>"},
  };
  AddTwoSubjects();
  for (const Case& c : cases) {
    // Without a key or a value the whole section is removed, so no case inherits keys from the one
    // before. The last case needs this: it expects New and Modified rows although the case before
    // it switched both off.
    ASSERT_TRUE(platform::WriteProfileString(doc_path_, "W", std::nullopt, std::nullopt).ok());
    for (const auto& [key, value] : c.keys) Set("W", key, value);
    // Each write replaces CURRENT.HTM as a whole; the comparison would fail if pages were
    // appended.
    WriteAllResults(*f.app, "W");
    EXPECT_EQ(Written(), kHead + c.body + kFoot) << c.name;
  }
}

// The four rows are read as other, same (Beta), same (Alpha), third. The first two are written and
// use up both URLs. Alpha's "same" then repeats a title and a URL already written, and "third"
// repeats Beta's URL under a new title.
TEST_F(ReportWriterTest, RejectsAndDuplicateTitles) {
  Set("W", "Rejects", "1");
  Set("W", "ExDupTitles", "1");
  Set("W", "PSubj", "0");
  Set("W", "PType", "1");
  Set("W", "SType", "0");
  Add("Beta", "same", "http://b/same", 'R');
  Add("Alpha", "same", "http://a/same", 'R');
  Add("Alpha", "other", "http://a/same", 'R');
  Add("Alpha", "third", "http://b/same", 'R');  // its URL was seen: ExDupURLs is on by default
  WriteAllResults(*f.app, "W");
  // Key STAT+TITLE: the two "same" rows tie and stand in record order, so
  // the first written is Beta's.
  EXPECT_EQ(Written(), std::string(kHead) +
                           "<H2>Rejects</H2><UL><LI><A HREF=\"http://a/same\">other</A></LI>\n"
                           "<LI><A HREF=\"http://b/same\">same</A></LI>\n</UL>" +
                           kFoot);
}

TEST_F(ReportWriterTest, AnEmptyTableOrSelectionWritesHeadAndFoot) {
  WriteAllResults(*f.app, "W");
  EXPECT_EQ(Written(), std::string(kHead) + kFoot);

  // The table now has rows and the pane lists one of them, but none is selected. The page stays
  // empty, so a selection write does not fall back to the whole table.
  AddTwoSubjects();
  ListPane& pane = f.app->results_pane();
  pane.AddSorted("a1", "4");
  WriteSelectedResults(*f.app, "W", pane);
  EXPECT_EQ(Written(), std::string(kHead) + kFoot);
}

TEST_F(ReportWriterTest, ASelectionWritesOnlyTheSelectedRecords) {
  Set("W", "PSubj", "0");
  Set("W", "SType", "0");
  AddTwoSubjects();
  ListPane& pane = f.app->results_pane();
  // The second text is the record number, and blanks or a tab around it are accepted: " 4\t" still
  // finds record 4, which is a1.
  pane.AddSorted("a1", " 4\t");
  pane.AddSorted("a3", "2");
  pane.AddSorted("b1", "5");
  // Positions count in the pane's sorted order a1, a3, b1. Selecting 0 and 2 therefore picks
  // records 4 and 5 and leaves out a3, record 2.
  pane.SetSelected(0, true);
  pane.SetSelected(2, true);
  WriteSelectedResults(*f.app, "W", pane);
  EXPECT_EQ(Written(), std::string(kHead) + "<A HREF=\"http://a/1\">a1</A><BR>\n" +
                           "<A HREF=\"http://b/1\">b1</A><BR>\n" + kFoot);
}

// Output 8 writes bare URLs instead of a page. The order is still that of the default key: Alpha's
// M, N and O rows, then Beta, with titles sorted inside each status. No CURRENT.HTM may appear
// beside the list.
TEST_F(ReportWriterTest, UrlListEndsEachLineWithCrLf) {
  Set("W", "Output", "8");
  Set("W", "Old", "1");
  AddTwoSubjects();
  WriteAllResults(*f.app, "W");
  EXPECT_EQ(Written("URLLIST.TXT"),
            "http://a/3\r\nhttp://a/1\r\nhttp://a/2\r\nhttp://a/o\r\nhttp://b/1\r\n");
  EXPECT_FALSE(platform::FileExists(f.folder.File("Doc.DIR/CURRENT.HTM")));
}

TEST_F(ReportWriterTest, PageMarkupCannotEscapeIntoTheReport) {
  Set("W", "PSubj", "0");
  Set("W", "SType", "0");
  // The quotes in the URL must become &quot;, or the HREF value would end early and the rest would
  // be read as another attribute. Angle brackets in the title become entities, while the lone
  // ampersand is written as it stands.
  Add("Alpha", "<script>alert(1)</script> & co", "http://x/\" onmouseover=\"alert(1)", 'N');
  WriteAllResults(*f.app, "W");
  EXPECT_EQ(Written(), std::string(kHead) +
                           "<A HREF=\"http://x/&quot; onmouseover=&quot;alert(1)\">"
                           "&lt;script&gt;alert(1)&lt;/script&gt; & co</A><BR>\n" +
                           kFoot);
}

TEST_F(ReportWriterTest, OutputFileNames) {
  const std::string data = f.folder.File("Doc.DIR");
  const std::string absolute = f.folder.File("elsewhere/page.htm");
  // The writer reports a file it can't open, as a page in a missing folder is, so the target
  // folder is made before the write.
  f.folder.MakeFolder("elsewhere");
  // An absolute HTMLOut is used as it is; a relative one is placed in the document's data folder.
  Set("W", "HTMLOut", absolute);
  WriteAllResults(*f.app, "W");
  EXPECT_EQ(test::ReadFile(absolute), std::string(kHead) + kFoot);

  // The date name follows the local date; a noon time keeps it the same day everywhere.
  Set("W", "Output", "4");
  f.clock.Set(806673600);  // 25 July 1995, 12:00 UTC
  // HTMLOut is still set from the step above, yet the page goes to the date name: with Output 4
  // the configured name plays no part. The name is month, day and two-digit year.
  WriteAllResults(*f.app, "W");
  EXPECT_EQ(test::ReadFile(data + "/072595.HTM"), std::string(kHead) + kFoot);

  // These cases pin how folder and name are joined. "/d/" and "/d//" both end up with one slash
  // before the name, while a lone "/" is kept and gives "//l.txt". Output 6 contains both 2 and 4,
  // and the name for 2 wins. Values 0 and 16 select no file and give an empty name.
  struct Case {
    WritePrefs prefs;
    int64_t now;
    std::string dir;
    std::string expected;
  } cases[] = {
      {{.output = 2}, 0, "/d/", "/d/CURRENT.HTM"},
      {{.html_out = "/abs/x.htm", .output = 2}, 0, "/d", "/abs/x.htm"},
      {{.html_out = "", .output = 2}, 0, "/d//", "/d/"},
      {{.url_out = "l.txt", .output = 8}, 0, "/", "//l.txt"},
      {{.output = 4}, 978523200, "/d", "/d/010301.HTM"},  // 3 January 2001, noon UTC
      {{.output = 6}, 978523200, "/d", "/d/CURRENT.HTM"},
      {{.output = 0}, 0, "/d", ""},
      {{.output = 16}, 0, "/d", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutputFileName(c.prefs, c.dir, c.now), c.expected) << c.prefs.output;
  }
}

// A file that cannot be opened, or not written whole (a full disk), is
// reported and the write says it failed; a section that writes nothing
// has not failed.
TEST_F(ReportWriterTest, AFileThatCannotBeOpenedOrWrittenIsReported) {
  AddTwoSubjects();
  // On Linux /dev/full can be opened but refuses data with "No space left on device", so the
  // second case gets past the open and fails in the writing. With Output 0 the missing folder is
  // never touched, which is why that case has no box and counts as written.
  struct Case {
    const char* output;
    const char* html_out;
    std::vector<std::string> boxes;
    bool written;
  } cases[] = {
      {"2",
       "missing/page.htm",
       {"Couldn't open for WRITE: " + f.folder.File("Doc.DIR/missing/page.htm")},
       false},
      {"2", "/dev/full", {"Error: Couldn't write /dev/full: No space left on device"}, false},
      {"0", "missing/page.htm", {}, true},
  };
  for (const Case& c : cases) {
    Set("W", "Output", c.output);
    Set("W", "HTMLOut", c.html_out);
    // Boxes add up over the test, so they are cleared to compare each case with its own messages
    // only.
    f.ui.ClearBoxes();
    EXPECT_EQ(WriteAllResults(*f.app, "W"), c.written) << c.html_out;
    EXPECT_EQ(f.ui.BoxLines(), c.boxes) << c.html_out;
  }
}

// A window and a scheduled run of one document write the same page
// (CURRENT.HTM is the default of both): a copy writes only while no other
// one does, so the page is one copy's whole page, never a mix.
TEST_F(ReportWriterTest, APageAnotherCopyIsWritingIsWrittenWhenThatCopyIsDone) {
  Add("Alpha", "a1", "http://a/1", 'N');
  const std::string page = f.folder.File("Doc.DIR/CURRENT.HTM");
  const int other = ::open(page.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(other, 0);
  // A flock lock belongs to the open file, not to the process, so this descriptor holds back the
  // writer's own one even though both are in the same program.
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  ASSERT_EQ(::write(other, "OTHER PAGE", 10), 10);
  // The other copy is still at work for a moment, then ends its page.
  std::thread other_copy([other] {
    // The writer has to meet the lock while it is held. Had it not waited, TAIL would land at
    // offset 10, after the ten bytes of "OTHER PAGE", in the middle of the new page. Closing the
    // descriptor releases the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(::write(other, "TAIL", 4), 4);
    ::close(other);
  });
  WriteAllResults(*f.app, "W");
  // Joining comes before the check so that the other copy's last write is over. A thread object
  // destroyed while still joinable would end the whole test program.
  other_copy.join();
  EXPECT_EQ(Written(), std::string(kHead) +
                           "<H2>Alpha</H2><UL><H3>New</H3><UL>"
                           "<LI><A HREF=\"http://a/1\">a1</A></LI>\n"
                           "</UL></UL>" +
                           kFoot);
  EXPECT_TRUE(f.ui.boxes().empty());
}

TEST_F(ReportWriterTest, TheDefaultFootLinksTheHelpPageAndTheTagIsGone) {
  // Removing the key, rather than setting it to an empty text, brings back the default foot.
  ASSERT_TRUE(platform::WriteProfileString(doc_path_, "Settings", "HREF", std::nullopt).ok());
  AddTwoSubjects();
  WriteAllResults(*f.app, "W");
  const std::string page = Written();
  const std::string foot = "<HR>This page generated by <BOLD>Vabix</BOLD> from <A HREF=file://" +
                           f.folder.path() + "/help/index.html>Tarnwick, Inc.</A><BR></BODY>\n" +
                           "</HTML>\n";
  // The sizes are unsigned: with a page shorter than the foot the subtraction below would wrap
  // around and substr would throw, so the test stops here instead.
  ASSERT_GE(page.size(), foot.size());
  EXPECT_EQ(page.substr(page.size() - foot.size()), foot);
  // The write sorts through a temporary tag in the results table; -1 shows that it is no longer
  // there afterwards.
  EXPECT_EQ(f.app->doc().results_table()->table()->TagIndex("REP_TAG"), -1);
}

TEST(ReportExpressionTest, KeyAndFilter) {
  EXPECT_EQ(ReportKeyExpression(HtmlGrouping{}, ViewOptions{}), "SUBJECT+STAT+TITLE");
  ViewOptions by_date;
  by_date.by_date = 1;
  // STR gives the number a fixed width of 10, so keys compared as text stand in numeric order.
  EXPECT_EQ(ReportKeyExpression({0, 0, 0, 0}, by_date), "STR(TAGGED,10,0)");
  EXPECT_EQ(ReportFilterExpression(ViewOptions{}), "STAT#'O'.AND.STAT#'R'.AND. .NOT. DELETED()");
  // The values are given by position, so a field added to ViewOptions or moved within it changes
  // what this line switches on.
  ViewOptions all{1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0};
  EXPECT_EQ(ReportFilterExpression(all),
            "TYPE#'N'.AND.TYPE#'D'.AND.VIEWED#'Y'.AND.VIEWED#'N'.AND. .NOT. DELETED()");
  // With these four flags off, the TYPE and VIEWED terms disappear. The test for deleted records
  // stays in every filter and, standing alone, has no .AND. or blank before it.
  all.ex_monitored = all.ex_non_monitored = all.ex_viewed = all.ex_non_viewed = 0;
  EXPECT_EQ(ReportFilterExpression(all), ".NOT. DELETED()");
}

}  // namespace
}  // namespace vabix
