// Copy and Launch on the real window, with a stand-in desktop opener.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <cstdlib>

#include "core/app/commands.h"
#include "core/document/is_doc.h"
#include "modal_script.h"
#include "platform/files.h"
#include "window_fixture.h"

namespace vabix {
namespace {

using test::Eventually;
using test::WindowFixture;

// PATH holds one folder with an xdg-open that writes its argument to a file.
class WindowOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    const std::string bin = f.folder().MakeFolder("bin");
    opened_ = f.folder().File("opened");
    const std::string opener =
        f.folder().Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_ + "'\n");
    ::chmod(opener.c_str(), 0755);
    ::setenv("PATH", bin.c_str(), 1);
    f.OpenNewsDocument();
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  void ShowGardening() {
    QTest::mouseClick(f.pane(0)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(0, 1));
    ASSERT_TRUE(Eventually([&] { return f.pane(1)->list()->model()->rowCount() == 2; }));
    ASSERT_TRUE(Eventually([&] {
      return !f.app().doc().results_loading() &&
             f.pane(2)->list()->model()->rowCount() ==
                 static_cast<int>(f.app().results_pane().size());
    }));
  }
  void Trigger(int id) { f.frame().CommandAction(id)->trigger(); }
  std::string Opened() { return test::ReadFile(opened_); }

  WindowFixture f;
  std::string opened_;
  std::string old_path_;
};

TEST_F(WindowOutputTest, CopyPutsTheSelectedUrlsInListOrder) {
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
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, f.RowCenter(2, 3));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, f.RowCenter(2, 2));
  ASSERT_TRUE(Eventually([&] { return f.app().results_pane().SelectedCount() == 3; }));
  QTest::keyClick(list, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("http://g/a\r\nhttp://g/c\r\nhttp://g/d\r\n"));
}

TEST_F(WindowOutputTest, LaunchOpensAResultOrAKeptPage) {
  const std::string url = "http://g/x?a=1&b=\"2\" ; rm -rf ~";
  ASSERT_TRUE(f.AddResult("Gardening", "WebCrawler", "x", url));
  ShowGardening();
  QTest::mouseClick(f.pane(2)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(2, 0));
  ASSERT_TRUE(Eventually([&] { return f.app().results_pane().SelectedCount() == 1; }));
  Trigger(cmd::kLaunch);
  ASSERT_TRUE(Eventually([&] { return Opened() == url + "\n"; })) << Opened();

  // The Searches pane: WebCrawler (search 1) is the second row.
  std::vector<std::string> seen;
  test::ModalScript script(test::ModalScript::RecordAndAccept(&seen));
  QTest::mouseClick(f.pane(1)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(1, 1));
  Trigger(cmd::kLaunch);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0],
            "Note: The search result file was not found.  To use this feature, make sure that "
            "Keep Source (under the File menu) is turned on, and you have done at least one "
            "search after it has been turned on.");

  const std::string kept = f.folder().Write("News.DIR/Gardening1.001", "<html>kept</html>");
  const std::string copy = f.folder().File("News.DIR/SRCHRSLT.HTM");
  f.folder().Write("News.DIR/SRCHRSLT.HTM", "older");
  Trigger(cmd::kLaunch);
  ASSERT_TRUE(Eventually([&] { return Opened() == url + "\n" + copy + "\n"; })) << Opened();
  EXPECT_EQ(test::ReadFile(copy), "<html>kept</html>");
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace vabix
