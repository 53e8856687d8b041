/*
 * Tests how QtUi turns the program's requests for messages, files and help pages into Qt dialogs
 * and URLs, without a main window. Calls that show a modal window are answered by a ModalScript
 * set up beforehand, and help pages go to a function that stands in for the browser. The tests
 * compare what the user would see with the answer that comes back to the caller.
 */
#include "gui/app/qt_ui.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "modal_script.h"

namespace vabix {
namespace {

TEST(QtUiTest, FiltersBecomeFileDialogFiltersInBothCases) {
  struct Case {
    const char* name;
    const char* filter;
    QStringList expected;
  } cases[] = {
      {"document", "Vabix (*.NUT)|*.NUT||", {QStringLiteral("Vabix (*.NUT *.nut)")}},
      {"two pairs",
       "HTML Files (*.htm)|*.htm;*.html|All Files (*.*)|*.*||",
       {QStringLiteral("HTML Files (*.htm *.HTM *.html *.HTML)"), QStringLiteral("All Files (*)")}},
      {"no parentheses", "Logs|*.LOG||", {QStringLiteral("Logs (*.LOG *.log)")}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileDialogFilters(c.filter), c.expected) << c.name;
  }
}

// A window started to end by itself waits for nobody: while it is
// unwatched no box comes up; each goes to the error stream as a --headless
// run writes it and gets the answer of a run nobody watches. Watched
// again, boxes are shown as ever.
TEST(QtUiTest, AnUnwatchedWindowShowsNoBoxAndWritesItsText) {
  // The argument is the folder of the help pages, which plays no part in this test.
  QtUi ui(QStringLiteral("/tmp"));
  std::ostringstream err;
  bool unwatched = true;
  // The condition is handed over as a function and asked again for later boxes. Flipping the
  // variable further down is therefore enough to change the mode, without a second call.
  ui.SetUnwatched([&] { return unwatched; }, &err);
  std::vector<std::string> shown;
  // Should a box come up after all, this records and closes it, so the test fails on the list
  // instead of waiting for a user.
  test::ModalScript script(test::ModalScript::RecordAndAccept(&shown));
  // The answer is that of the default button: 0 gives OK or Yes, and 1 gives the second button,
  // Cancel. A question whose Yes would open a viewer is the exception and gets No, although its
  // default is 0.
  struct Case {
    const char* caption;
    const char* text;
    MsgButtons buttons;
    bool yes_opens_viewer;
    int default_button;
    MsgAnswer answer;
  } cases[] = {
      {"Error", "Results not stored: could not write /d/NEWS.DBF", MsgButtons::kOk, false, 0,
       MsgAnswer::kOk},
      {"Warning", "Error(s) written to\n/d/NEWS.LOG\nView?", MsgButtons::kYesNo, true, 0,
       MsgAnswer::kNo},
      {"Vabix", "Walk Through?", MsgButtons::kYesNo, false, 0, MsgAnswer::kYes},
      {"Notice", "Retry?", MsgButtons::kRetryCancel, false, 1, MsgAnswer::kCancel},
  };
  std::string expected;
  for (const Case& c : cases) {
    MessageBoxRequest request;
    request.caption = c.caption;
    request.text = c.text;
    request.buttons = c.buttons;
    request.yes_opens_viewer = c.yes_opens_viewer;
    request.default_button = c.default_button;
    EXPECT_EQ(ui.ShowMessageBox(request), c.answer) << c.caption;
    // The line is caption, colon and text. Line breaks inside the text stay as they are, so the
    // second case fills three lines.
    expected += std::string(c.caption) + ": " + c.text + "\n";
  }
  EXPECT_EQ(err.str(), expected);
  EXPECT_TRUE(shown.empty());

  unwatched = false;
  EXPECT_EQ(ui.ShowMessage("Note", "Shown"), MsgAnswer::kOk);
  EXPECT_EQ(shown, std::vector<std::string>{"Note: Shown"});
  // The stream still holds just the four earlier messages, so a box that is shown is not written
  // as well.
  EXPECT_EQ(err.str(), expected);
}

// Gives the two buttons of a Yes/No question labels of their own. The answer has to follow the
// button's role and not its text, so pressing "Don't Walk Me Through" still counts as No.
TEST(QtUiTest, MessageBoxesKeepTheirTextsAndAnswerWithThePressedButton) {
  QtUi ui(QStringLiteral("/tmp"));
  std::vector<std::string> seen;
  QStringList labels;
  test::ModalScript script([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    seen.push_back((box->windowTitle() + u'|' + box->text()).toStdString());
    for (QAbstractButton* b : box->buttons()) labels.push_back(b->text());
    // The second button: No of Yes/No.
    QList<QAbstractButton*> buttons = box->buttons();
    // Picks the button by role, because the order of buttons() need not be the order on the
    // screen. The list is a copy and stays valid while the click closes the box.
    for (QAbstractButton* b : buttons) {
      if (box->buttonRole(b) == QMessageBox::NoRole) b->click();
    }
  });
  MessageBoxRequest request;
  request.caption = "Vabix";
  request.text = "We highly recommend that you use the Walk Through.";
  request.buttons = MsgButtons::kYesNo;
  request.button_labels = {"&Walk Me Through", "&Don't Walk Me Through"};
  EXPECT_EQ(ui.ShowMessageBox(request), MsgAnswer::kNo);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Vabix|We highly recommend that you use the Walk Through.");
  EXPECT_TRUE(labels.contains(QStringLiteral("&Walk Me Through")));
  EXPECT_TRUE(labels.contains(QStringLiteral("&Don't Walk Me Through")));
}

// Checks the help page in the source tree, so a topic number without an anchor is found here and
// not by a user whose page opens at the top.
TEST(QtUiTest, EveryHelpTopicTheProgramAsksForHasItsAnchor) {
  const char* source = std::getenv("VABIX_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "VABIX_SOURCE_DIR names the sources under ctest";
  QFile page(QString::fromLocal8Bit(source) + QStringLiteral("/resources/help/index.html"));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(page.readAll());
  // This list is kept by hand. A topic newly asked for by the program is checked only after its
  // number has been added here.
  for (int topic : {28, 80, 89, 95, 96}) {
    EXPECT_TRUE(html.contains(QStringLiteral("id=\"topic-%1\"").arg(topic))) << topic;
  }
  EXPECT_TRUE(html.contains(QStringLiteral("id=\"using-help\"")));
}

TEST(QtUiTest, ASaveDialogAddsTheDefaultExtensionAndCancelGivesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QtUi ui(dir.path());
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kSave;
  request.filter = "Vabix (*.NUT)|*.NUT||";
  request.default_extension = "NUT";
  request.initial_path = dir.path().toStdString();
  QStringList filters;
  // Read by the handler through its reference, so one script serves both calls: the first dialog
  // is accepted, the second rejected.
  bool accept = true;
  test::ModalScript script([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    filters = dialog->nameFilters();
    if (accept) {
      // The name is given without an extension, and the request's default extension turns it into
      // news.NUT.
      dialog->selectFile(QStringLiteral("news"));
      // accept() is protected in QFileDialog, so it is called through QDialog, where it is public.
      static_cast<QDialog*>(dialog)->accept();
    } else {
      dialog->reject();
    }
  });
  const std::optional<std::string> chosen = ui.ChooseFile(request);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, dir.filePath(QStringLiteral("news.NUT")).toStdString());
  EXPECT_EQ(filters, QStringList{QStringLiteral("Vabix (*.NUT *.nut)")});
  accept = false;
  // An empty optional stands for Cancel, which keeps it apart from any name the user could choose.
  EXPECT_FALSE(ui.ChooseFile(request).has_value());
}

TEST(QtUiTest, HelpTopicsOpenTheirAnchor) {
  QtUi ui(QStringLiteral("/opt/vabix/help"));
  std::vector<QUrl> opened;
  // Records the address and reports success, so no browser is started.
  ui.SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  ui.ShowHelpTopic(89);
  // Topic 0 stands for the page as a whole and adds no anchor to the address.
  ui.ShowHelpTopic(0);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].toString(), QStringLiteral("file:///opt/vabix/help/index.html#topic-89"));
  EXPECT_EQ(opened[1].toString(), QStringLiteral("file:///opt/vabix/help/index.html"));
}

TEST(QtUiTest, AHelpPageThatCannotBeOpenedIsReportedWithTheCommand) {
  QtUi ui(QStringLiteral("/opt/vabix/help"));
  // Returning false plays a desktop that cannot open the page, which is what brings up the error
  // box.
  ui.SetUrlOpener([](const QUrl&) { return false; });
  QString shown;
  test::ModalScript script([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    shown = box->windowTitle() + u'|' + box->text();
    box->accept();
  });
  ui.ShowHelpTopic(7);
  // The command in the text contains the complete address with its anchor, so the user can run it
  // by hand and reach the same topic.
  EXPECT_EQ(shown, QStringLiteral("Error|The help page could not be opened.\nCommand: xdg-open "
                                  "file:///opt/vabix/help/index.html#topic-7"));
}

}  // namespace
}  // namespace vabix
