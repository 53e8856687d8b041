// Copy and Launch on the real window, with a stand-in desktop opener.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QStatusBar>

#include "core/app/commands.h"
#include "core/document/is_doc.h"
#include "core/document/subject.h"
#include "core/results/result_table.h"
#include "core/ui/list_pane.h"
#include "modal_script.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/recording_script.h"
#include "support/scoped_env.h"
#include "window_fixture.h"

namespace vabix {
namespace {

using test::Eventually;
using test::WindowFixture;

// PATH holds one folder with an xdg-open that writes its argument to a file.
class WindowOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opened_ = f.folder().File("opened");
    // Each argument goes on a line of its own, appended to the file, so a test sees both how the
    // argument was split and every earlier launch. printf is built into the shell, so the script
    // runs although PATH has no system folders.
    const std::string opener =
        f.folder().Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_ + "'\n");
    ::chmod(opener.c_str(), 0755);
    f.OpenNewsDocument();
  }

  void ShowGardening() {
    // Gardening is the second row, after Astronomy. It has two searches and Astronomy has one, so
    // the row count of 2 below also proves that the right subject was picked.
    QTest::mouseClick(f.pane(0)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(0, 1));
    ASSERT_TRUE(Eventually([&] { return f.pane(1)->list()->model()->rowCount() == 2; }));
    // Finished loading is not enough: the list widget must also have caught up with the core pane,
    // or a later click could land on a row that is not there yet.
    ASSERT_TRUE(Eventually([&] {
      return !f.app().doc().results_loading() &&
             f.pane(2)->list()->model()->rowCount() ==
                 static_cast<int>(f.app().results_pane().size());
    }));
  }
  // QAction ignores trigger() while the action is disabled, so this also shows whether a command
  // is available.
  void Trigger(int id) { f.frame().CommandAction(id)->trigger(); }
  std::string Opened() { return test::ReadFile(opened_); }

  WindowFixture f;
  std::string opened_;
  // Declared after f because its initializer uses f's folder; members are initialized in
  // declaration order. It also creates bin before SetUp writes the opener there.
  test::ScopedEnv path_{"PATH", f.folder().MakeFolder("bin")};
};

TEST_F(WindowOutputTest, CopyPutsTheSelectedUrlsInListOrder) {
  // Added out of order on purpose: the pane lists them as a, b, c, d, so the copied order can't be
  // mistaken for the order of insertion.
  for (const char* title : {"c", "a", "d", "b"}) {
    ASSERT_TRUE(f.AddResult("Gardening", "WebCrawler", title, std::string("http://g/") + title));
  }
  ShowGardening();
  ASSERT_EQ(f.app().results_pane().size(), 4u);
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  Trigger(cmd::kCopy);  // nothing selected: disabled, the clipboard keeps its text
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));

  QListView* list = f.pane(2)->list();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, f.RowCenter(2, 0));
  // Rows 0, 3 and 2 are clicked, which are a, d and c. The clipboard must hold a, c, d, each URL
  // ended by CRLF, so neither click order nor insertion order passes.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, f.RowCenter(2, 3));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, f.RowCenter(2, 2));
  ASSERT_TRUE(Eventually([&] { return f.app().results_pane().SelectedCount() == 3; }));
  QTest::keyClick(list, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("http://g/a\r\nhttp://g/c\r\nhttp://g/d\r\n"));
}

TEST_F(WindowOutputTest, LaunchOpensAResultOrAKeptPage) {
  // The spaces, quotes and semicolon must reach the opener as one unchanged argument. If a shell
  // split the URL, the file would hold several lines or altered text.
  const std::string url = "http://g/x?a=1&b=\"2\" ; rm -rf ~";
  ASSERT_TRUE(f.AddResult("Gardening", "WebCrawler", "x", url));
  ShowGardening();
  QTest::mouseClick(f.pane(2)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(2, 0));
  ASSERT_TRUE(Eventually([&] { return f.app().results_pane().SelectedCount() == 1; }));
  Trigger(cmd::kLaunch);
  // The opener is a separate process, so its output is waited for.
  ASSERT_TRUE(Eventually([&] { return Opened() == url + "\n"; })) << Opened();

  // The Searches pane: WebCrawler (search 1) is the second row.
  std::vector<std::string> seen;
  // The script has to exist before the command is triggered, because the message box is answered
  // while Trigger is still running.
  test::ModalScript script(test::ModalScript::RecordAndAccept(&seen));
  QTest::mouseClick(f.pane(1)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(1, 1));
  Trigger(cmd::kLaunch);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0],
            "Note: The search result file was not found.  To use this feature, make sure that "
            "Keep Source (under the File menu) is turned on, and you have done at least one "
            "search after it has been turned on.");

  // The kept page shares the subject file's base name, Gardening1, and its extension 001 goes with
  // WebCrawler's section [1].
  const std::string kept = f.folder().Write("News.DIR/Gardening1.001", "<html>kept</html>");
  const std::string copy = f.folder().File("News.DIR/SRCHRSLT.HTM");
  // Older contents are put in place first, so the check below proves that the launch replaces an
  // existing copy.
  f.folder().Write("News.DIR/SRCHRSLT.HTM", "older");
  Trigger(cmd::kLaunch);
  // The file still holds the first launch's line, so the copy's path is expected as the second
  // line.
  ASSERT_TRUE(Eventually([&] { return Opened() == url + "\n" + copy + "\n"; })) << Opened();
  EXPECT_EQ(test::ReadFile(copy), "<html>kept</html>");
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(WindowOutputTest, ImportTwiceGoesToOneImportSearch) {
  ShowGardening();
  const std::string first = f.folder().Write(
      "first.htm", "<a href=\"http://i/1\">one</a> <a href=\"http://i/2\">two</a>");
  // The upper-case extension, tag and attribute check that import does not depend on letter case.
  const std::string second = f.folder().Write("second.HTML", "<A HREF=\"http://i/3\">three</A>");
  std::string next_file;
  // next_file is captured by reference, so one script serves both imports with whatever path the
  // loop set last. accept is protected in QFileDialog, hence the call by name.
  test::ModalScript script([&](QWidget* modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Import"));
      dialog->selectFile(QString::fromStdString(next_file));
      QMetaObject::invokeMethod(dialog, "accept");
    }
  });
  for (const std::string& file : {first, second}) {
    next_file = file;
    Trigger(cmd::kImport);
    // The first import must finish loading before the second one starts.
    ASSERT_TRUE(Eventually([&] { return !f.app().doc().results_loading(); }));
  }
  CSubject* gardening = f.app().doc().SelectedSubject();
  ASSERT_NE(gardening, nullptr);
  CSearch* import = gardening->FindSearch("Import");
  ASSERT_NE(import, nullptr);
  // WebCrawler, Manual and a single Import; a second Import search would make four.
  EXPECT_EQ(gardening->searches().size(), 3u);
  // Source still names the first file after the second import has joined the same search.
  EXPECT_EQ(
      platform::ReadProfileString(gardening->file_path(), import->section(), "Source", "", 512),
      first);
  EXPECT_EQ(f.frame().statusBar()->findChild<QLabel*>(QStringLiteral("0"))->text(),
            QStringLiteral("Import - Complete"));
  ListPane& searches = f.app().searches_pane();
  const size_t row = searches.FindExact("Import");
  ASSERT_NE(row, ListPane::kNone);
  EXPECT_TRUE(searches.IsSelected(row));
  // Two links from the first file and one from the second make three rows, so the second import
  // adds to the results instead of replacing them.
  ASSERT_TRUE(Eventually([&] { return f.app().results_pane().size() == 3; }))
      << f.app().results_pane().size() << " rows of "
      << f.app().doc().results_table()->RecordCount();
  std::vector<std::string> titles;
  for (size_t i = 0; i < f.app().results_pane().size(); ++i) {
    titles.push_back(f.app().results_pane().Text(i));
  }
  // The titles come in alphabetical order, with "three" from the second file between the two from
  // the first.
  EXPECT_EQ(titles, (std::vector<std::string>{"one", "three", "two"}));
}

}  // namespace
}  // namespace vabix
