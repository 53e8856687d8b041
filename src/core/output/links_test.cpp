/*
 * Checks the home page launch and the import against a document in a temporary folder. Launches
 * reach recording scripts instead of real programs, and the tests compare the arguments the
 * scripts wrote down. Imports take their file from answers queued in the fixture's user interface,
 * which must be there before ImportFile is called, and are judged by the records, searches, boxes
 * and status texts they leave.
 */
#include "core/output/links.h"

#include <gtest/gtest.h>

#include "core/document/is_doc.h"
#include "core/output/report_writer.h"
#include "core/results/result_table.h"
#include "platform/profile.h"
#include "support/app_fixture.h"
#include "support/recording_script.h"
#include "support/scoped_env.h"

namespace vabix {
namespace {

// PATH holds one folder whose xdg-open writes its arguments to a file.
class HomePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Script("bin/xdg-open", f.folder.File("opened"));
    f.MarkInstalled();
    ASSERT_EQ(f.app->doc().OnOpenDocument(f.MakeDocument("Doc", "Doc")), 1);
  }

  std::string Script(const std::string& name, const std::string& out) {
    return test::WriteRecordingScript(f.folder.File(name), out);
  }
  static std::string WaitFor(const std::string& out) { return test::WaitForRecording(out); }

  test::AppFixture f;
  // Declared after f because its value comes from f.folder. Members are destroyed in reverse
  // order, so this one goes before the folder that PATH points to.
  test::ScopedEnv path_{"PATH", f.folder.MakeFolder("bin")};
};

TEST_F(HomePageTest, OpensTheHelpPageWithTheBrowserOrTheDesktop) {
  const std::string home = HomePageUrl(f.app->program_path());
  EXPECT_EQ(home, "file://" + f.folder.path() + "/help/index.html");
  // No browser has been set yet, so the page goes to the xdg-open script; once the Browser option
  // is written below, the same call must use that program instead.
  ShowHomePage(*f.app);
  EXPECT_EQ(WaitFor(f.folder.File("opened")), home + "\nEND\n");

  const std::string browser = Script("my browser", f.folder.File("browsed"));
  EXPECT_TRUE(platform::WriteProfileString(f.ini(), "Options", "Browser", browser).ok());
  ShowHomePage(*f.app);
  EXPECT_EQ(WaitFor(f.folder.File("browsed")), home + "\nEND\n");
  EXPECT_TRUE(f.ui.boxes().empty());
}

TEST(HomePageUrlTest, EncodesWhatAUrlCannotHold) {
  // The program's own name is dropped and help/index.html put in its place. The space becomes %20
  // and the percent sign %25, while the slashes stay.
  EXPECT_EQ(HomePageUrl("/opt/My Web%/vabix"), "file:///opt/My%20Web%25/help/index.html");
}

}  // namespace
}  // namespace vabix

namespace vabix {
namespace {

// An open document with one subject, "News", holding one search.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.MarkInstalled();
    const std::string doc = f.MakeDocument("Doc", "Doc");
    f.WriteSubject("Doc", "News1.SSS", "[Header]\nTitle=News\n[1]\nTitle=Crawler\n");
    ASSERT_EQ(f.app->doc().OnOpenDocument(doc), 1);
  }
  test::AppFixture f;
};

TEST_F(ImportTest, TwiceIntoOneSubject) {
  const std::string first =
      f.folder.Write("first.htm", "<a href=\"http://i/1\">one</a> <a href=\"http://i/2\">two</a>");
  const std::string second = f.folder.Write("second.HTML", "<A HREF=\"http://i/3\">three</A>");
  f.ui.QueueFile(first);
  f.ui.QueueFile(second);
  // The first page holds two links and the second one, so 2 + 1 = 3 records show that the second
  // import adds to the first and replaces nothing. Its upper-case tag and extension must be
  // accepted too.
  ImportFile(*f.app);
  ImportFile(*f.app);
  EXPECT_EQ(f.app->doc().results_table()->RecordCount(), 3);
}

// A file that cannot be read imports nothing and says so, rather than
// "Import - Complete"; no "Import" search is made for it.
TEST_F(ImportTest, AFileThatCannotBeReadIsReported) {
  // The first path is never created and the second is a folder, so both can be chosen but neither
  // can be read.
  const std::string unreadable[] = {f.folder.File("gone.htm"), f.folder.MakeFolder("pages.htm")};
  for (const std::string& path : unreadable) {
    f.ui.ClearBoxes();
    f.ui.QueueFile(path);
    ImportFile(*f.app);
    ASSERT_EQ(f.ui.boxes().size(), 1u) << path;
    EXPECT_EQ(f.ui.boxes()[0].caption, "Error");
    const std::string& text = f.ui.boxes()[0].text;
    EXPECT_EQ(text.rfind("Could not import:\n", 0), 0u) << text;
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_EQ(f.ui.status_texts().back(), "Import - Failed") << path;
  }
  EXPECT_EQ(test::SearchTitles(f.app->doc(), "News"), std::vector<std::string>{"Crawler"});
  EXPECT_EQ(f.app->doc().results_table()->RecordCount(), 0);
}

}  // namespace
}  // namespace vabix
