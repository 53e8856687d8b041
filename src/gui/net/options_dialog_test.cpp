/*
 * Drives the real options dialog with key and mouse events and checks what reaches the profile
 * file. A modal dialog blocks its caller, so each test first leaves a callback with
 * WhenDialogOpens and then makes the call that opens the dialog; the callback runs inside the
 * dialog's event loop and has to close it before the call can return. Most tests go through
 * RunOptionsDialog with a scripted Ui, one runs the file dialog directly, and the last starts from
 * the menu of a running window.
 */
#include "gui/net/options_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/app/commands.h"
#include "core/net/http_client.h"
#include "gui/app/qt_ui.h"
#include "platform/profile.h"
#include "support/loopback_server.h"
#include "support/profile_fixture.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"
#include "window_fixture.h"

namespace vabix {
namespace {

using test::LoopbackServer;
using test::ServerReply;

// A Ui whose Options dialog is the real one.
class DialogUi : public test::ScriptedUi {
 public:
  // The dialog is real, but Browse is answered by ScriptedUi::ChooseFile from the queued files, so
  // no second modal dialog opens in the tests that use this class.
  DialogResult EditNetworkOptions(NetworkOptions& options) override {
    return EditNetworkOptionsDialog(
        options, [this](const FileDialogRequest& r) { return ChooseFile(r); }, nullptr);
  }
};

// Runs `act` on the modal dialog once it is up, polling for it.
void WhenDialogOpens(std::function<void(QDialog*)> act) {
  // Held by shared pointers because this function returns before the dialog exists, while the
  // timers go on using the clock and the closure.
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, timer, poll] {
    // The innermost modal widget is the one returned, so with two dialogs open the callback gets
    // the one opened last.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog != nullptr && dialog->isVisible()) {
      act(dialog);
      *poll = nullptr;  // the closure owns itself; let it go
      return;
    }
    if (timer->elapsed() > 20000) {  // only a hang
      ADD_FAILURE() << "the dialog never opened";
      *poll = nullptr;
      return;
    }
    // The timer takes its own copy of the closure, so clearing *poll in a later round does not
    // destroy the code that is running.
    QTimer::singleShot(10, *poll);
  };
  QTimer::singleShot(0, *poll);
}

// Finds a box by its object name, which is the control's number: "1001" here is c1001 in the
// dialog's code.
QLineEdit* Edit(QDialog* d, const char* id) {
  auto* e = d->findChild<QLineEdit*>(QString::fromLatin1(id));
  EXPECT_NE(e, nullptr) << id;
  return e;
}
QPushButton* Button(QDialog* d, const char* id) {
  auto* b = d->findChild<QPushButton*>(QString::fromLatin1(id));
  EXPECT_NE(b, nullptr) << id;
  return b;
}
// keyClicks inserts at the cursor, so the old text is selected and deleted first. With an empty
// `text` the box is simply left empty.
void Retype(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

class OptionsDialogTest : public test::ProfileFixture {
 protected:
  DialogUi ui_;
};

TEST_F(OptionsDialogTest, ShowsTheStoredValuesUnderTheirLabels) {
  Set("Reg", "RegEMail", "me@example.org");
  Set("Options", "Browser", "/usr/bin/browser");
  Set("Proxy", "Server", "proxy.example");
  Set("Proxy", "Port", "8080");
  // The checks run while the dialog is open, since its controls are gone once RunOptionsDialog
  // returns.
  WhenDialogOpens([](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Harvestor Options");
    EXPECT_EQ(Edit(d, "1000")->text(), "me@example.org");
    EXPECT_EQ(Edit(d, "1003")->text(), "/usr/bin/browser");
    EXPECT_EQ(Edit(d, "1001")->text(), "proxy.example");
    EXPECT_EQ(Edit(d, "1002")->text(), "8080");
    EXPECT_EQ(Button(d, "1")->text(), "OK");
    EXPECT_TRUE(Button(d, "1")->isDefault());
    EXPECT_EQ(Button(d, "2")->text(), "Cancel");
    EXPECT_EQ(Button(d, "3")->text(), "B&rowse...");
    // The labels are collected from the whole dialog and compared by text, so this shows that each
    // label exists, not which box it stands beside.
    QStringList labels;
    for (QLabel* l : d->findChildren<QLabel*>()) labels << l->text();
    for (const char* label : {"E-mail Address:", "Browser:", "HTTP Proxy:", "Port:"}) {
      EXPECT_TRUE(labels.contains(QString::fromLatin1(label))) << label;
    }
    d->reject();
  });
  EXPECT_EQ(RunOptionsDialog(ui_, ini_), DialogResult::kCancel);
}

// The largest page kept stands under the proxy's port: the value in force
// is shown (the client's default when none is stored), and OK writes what
// was chosen, within the box's range.
TEST_F(OptionsDialogTest, LargestPageBoxShowsAndWritesThePageLimit) {
  WhenDialogOpens([](QDialog* d) {
    auto* box = d->findChild<QSpinBox*>(QStringLiteral("1004"));
    ASSERT_NE(box, nullptr);
    // Nothing was stored by this test, so the value must come from the client's default.
    EXPECT_EQ(box->value(), HttpClient::kDefaultMaxPageMegabytes);
    EXPECT_EQ(box->minimum(), 1);
    QStringList labels;
    for (QLabel* l : d->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Largest Page (MB):")));
    box->setFocus();
    // Selecting everything makes the typed digits replace the old number; otherwise they would be
    // added to it.
    box->selectAll();
    // The minimum is 1, so a typed 0 never becomes the box's value and value() still gives the
    // previous number.
    QTest::keyClicks(box, "0");
    EXPECT_EQ(box->value(), HttpClient::kDefaultMaxPageMegabytes) << "0 is not accepted";
    box->selectAll();
    QTest::keyClicks(box, "16");
    QTest::mouseClick(Button(d, "1"), Qt::LeftButton);
  });
  EXPECT_EQ(RunOptionsDialog(ui_, ini_), DialogResult::kOk);
  EXPECT_EQ(Read("Options", "MaxPageMegabytes"), "16");

  // Opened again, it shows the stored limit; Cancel leaves it.
  WhenDialogOpens([](QDialog* d) {
    auto* box = d->findChild<QSpinBox*>(QStringLiteral("1004"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->value(), 16);
    box->selectAll();
    // The number is changed before Cancel on purpose: an untouched box could not show whether
    // Cancel discards the change.
    QTest::keyClicks(box, "500");
    QTest::mouseClick(Button(d, "2"), Qt::LeftButton);
  });
  EXPECT_EQ(RunOptionsDialog(ui_, ini_), DialogResult::kCancel);
  EXPECT_EQ(Read("Options", "MaxPageMegabytes"), "16");
}

TEST_F(OptionsDialogTest, PortBoxTakesAtMostTenCharacters) {
  WhenDialogOpens([](QDialog* d) {
    QLineEdit* port = Edit(d, "1002");
    port->setFocus();
    // Fifteen digits are typed and the box keeps the first ten, dropping 12345 at the end.
    QTest::keyClicks(port, "123456789012345");
    EXPECT_EQ(port->text(), "1234567890");
    QTest::mouseClick(Button(d, "1"), Qt::LeftButton);
  });
  EXPECT_EQ(RunOptionsDialog(ui_, ini_), DialogResult::kOk);
  EXPECT_EQ(Read("Proxy", "Port"), "1234567890");
}

TEST_F(OptionsDialogTest, CancelAfterTypingLeavesTheSettings) {
  Set("Proxy", "Server", "proxy.example");
  WhenDialogOpens([](QDialog* d) {
    Retype(Edit(d, "1001"), "typed.example");
    Retype(Edit(d, "1000"), "typed@example.org");
    QTest::mouseClick(Button(d, "2"), Qt::LeftButton);
  });
  EXPECT_EQ(RunOptionsDialog(ui_, ini_), DialogResult::kCancel);
  EXPECT_EQ(Read("Proxy", "Server"), "proxy.example");
  // The address had no entry before and still has none; an entry written empty would read as ""
  // instead, as the browser does in the next test.
  EXPECT_EQ(Read("Reg", "RegEMail"), "<missing>");
  // Opened again, the dialog shows the stored values, not what was typed.
  WhenDialogOpens([](QDialog* d) {
    EXPECT_EQ(Edit(d, "1001")->text(), "proxy.example");
    d->reject();
  });
  RunOptionsDialog(ui_, ini_);
}

// Follows the settings past the file: after OK, a real fetch from a local server shows that the
// emptied proxy is no longer used and that the typed address is sent.
TEST_F(OptionsDialogTest, OkWithEmptyProxyWritesItEmptyAndTheNextFetchGoesDirect) {
  LoopbackServer server({{ServerReply::Kind::kAnswer, "HTTP/1.0 200 OK\n\n"}});
  // Points the proxy at port 1, away from the test server, so a fetch that still went through it
  // would not take the direct way checked below.
  Set("Proxy", "Server", "127.0.0.1");
  Set("Proxy", "Port", "1");
  WhenDialogOpens([](QDialog* d) {
    Retype(Edit(d, "1001"), "");
    Retype(Edit(d, "1000"), "typed@example.org");
    QTest::keyClick(Edit(d, "1000"), Qt::Key_Return);  // OK is the default button
  });
  EXPECT_EQ(RunOptionsDialog(ui_, ini_), DialogResult::kOk);
  EXPECT_EQ(Read("Proxy", "Server"), "");
  // Only the server box was emptied. The port stays stored, and the fetch below must go direct in
  // spite of it.
  EXPECT_EQ(Read("Proxy", "Port"), "1");
  EXPECT_EQ(Read("Reg", "RegEMail"), "typed@example.org");
  // The browser was neither set nor typed, yet it now has an empty entry: OK writes the untouched
  // fields too.
  EXPECT_EQ(Read("Options", "Browser"), "");

  std::vector<std::string> status;
  std::string error;
  ASSERT_TRUE(test::FetchOnce(ini_, server, folder_.File("page"), &status, &error)) << error;
  EXPECT_TRUE(status.empty()) << "no \"Using Gateway\"";
  // Exactly one request must have arrived, and its text must carry the address typed in the
  // dialog, not just the one saved on disk.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].find(" Vabix Jr. 32 typed@example.org\n"), std::string::npos);
}

TEST_F(OptionsDialogTest, BrowseFillsTheBrowserPath) {
  // Answers are used in the order queued: the first click on Browse gets a Cancel, the second gets
  // the path.
  ui_.QueueFile(std::nullopt);
  ui_.QueueFile(std::string("/opt/net/BROWSER.EXE"));
  WhenDialogOpens([](QDialog* d) {
    // Typed before Browse because choosing a file refills all the controls; the text survives only
    // if Browse reads them first.
    Retype(Edit(d, "1001"), "typed.example");
    Retype(Edit(d, "1003"), "old");
    QTest::mouseClick(Button(d, "3"), Qt::LeftButton);  // cancelled: nothing changes
    EXPECT_EQ(Edit(d, "1003")->text(), "old");
    QTest::mouseClick(Button(d, "3"), Qt::LeftButton);
    EXPECT_EQ(Edit(d, "1003")->text(), "/opt/net/BROWSER.EXE");
    EXPECT_EQ(Edit(d, "1001")->text(), "typed.example") << "what was typed stays";
    QTest::mouseClick(Button(d, "1"), Qt::LeftButton);
  });
  EXPECT_EQ(RunOptionsDialog(ui_, ini_), DialogResult::kOk);
  EXPECT_EQ(Read("Options", "Browser"), "/opt/net/BROWSER.EXE");
  EXPECT_EQ(Read("Proxy", "Server"), "typed.example");
  // Both clicks must have asked for a file, the cancelled one included.
  ASSERT_EQ(ui_.file_dialogs().size(), 2u);
  EXPECT_EQ(ui_.file_dialogs()[0].title, "Browse With");
  EXPECT_EQ(ui_.file_dialogs()[0].filter, "Programs|*|All Files (*.*)|*||");
  EXPECT_TRUE(ui_.file_dialogs()[0].first_filter_is_programs);
}

// A program has no extension to tell it by: "Programs" shows the files that
// may be run, whatever their names, and "All Files" everything.
TEST_F(OptionsDialogTest, BrowseShowsProgramsByTheirRightToRunThenAllFiles) {
  test::TempFolder folder;
  const std::string program = folder.Write("firefox-esr", "#!/bin/sh\n");
  // The run permission is the only thing that marks this file as a program, as its name has no
  // extension; notes.txt is left without it.
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  folder.Write("notes.txt", "");
  FileDialogRequest request = BrowseWithRequest();
  // The trailing slash makes the path name the folder itself, with no file name after it.
  request.initial_path = folder.path() + "/";
  std::vector<bool> executable_only;
  WhenDialogOpens([&](QDialog* d) {
    auto* chooser = qobject_cast<QFileDialog*>(d);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->nameFilters(), (QStringList{"Programs (*)", "All Files (*)"}));
    // This is the type list inside Qt's own file dialog. A native platform dialog would have no
    // such child widget, so the test depends on the Qt one being shown.
    auto* types = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    executable_only.push_back(chooser->filter().testFlag(QDir::Executable));
    // What a choice in the list sends.
    types->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, which Qt keeps for choices made by the user,
    // so the signals are sent by hand.
    emit types->activated(1);
    emit types->textActivated(types->itemText(1));
    executable_only.push_back(chooser->filter().testFlag(QDir::Executable));
    // What a choice in the list sends.
    types->setCurrentIndex(0);
    emit types->activated(0);
    emit types->textActivated(types->itemText(0));
    executable_only.push_back(chooser->filter().testFlag(QDir::Executable));
    chooser->selectFile(QString::fromStdString(program));
    d->accept();  // QFileDialog::accept, through the public QDialog one
  });
  EXPECT_EQ(RunFileDialog(nullptr, request), program);
  // One entry per look at the filter: on opening with "Programs", after switching to "All Files",
  // and after switching back.
  EXPECT_EQ(executable_only, (std::vector<bool>{true, false, true}));
}

// The running window: Edit > Options... goes through the command dispatch to
// this dialog, Browse to the window's file dialog, and OK writes the program
// settings beside the program.
TEST(OptionsCommandTest, EditMenuOpensTheDialogAndOkWritesTheProgramSettings) {
  test::WindowFixture f;
  QAction* item = nullptr;
  for (QAction* menu : f.frame().menuBar()->actions()) {
    // Top-level entries without a submenu are skipped too, because the loop below needs a menu to
    // search.
    if (menu->text() != QStringLiteral("&Edit") || menu->menu() == nullptr) continue;
    for (QAction* a : menu->menu()->actions()) {
      if (a->text() == QStringLiteral("&Options...")) item = a;
    }
  }
  ASSERT_NE(item, nullptr) << "Edit > Options...";
  // The menu must hold the very action registered for the command, not another one with the same
  // text.
  EXPECT_EQ(item, f.frame().CommandAction(cmd::kOptions));
  EXPECT_TRUE(item->isEnabled()) << "enabled without a document";

  const std::string ini = f.folder().File("vabix.INI");
  const std::string browser = f.folder().Write("BROWSER.EXE", "");
  // Stored before the dialog opens, so that finding "old.example" in the box proves the dialog
  // read this file.
  ASSERT_TRUE(platform::WriteProfileString(ini, "Proxy", "Server", "old.example").ok());
  std::vector<std::string> seen;
  WhenDialogOpens([&](QDialog* d) {
    seen.push_back(d->objectName().toStdString());
    seen.push_back(d->windowTitle().toStdString());
    seen.push_back(Edit(d, "1001")->text().toStdString());
    Retype(Edit(d, "1001"), "proxy.example");
    Retype(Edit(d, "1002"), "3128");
    Retype(Edit(d, "1000"), "me@example.org");
    // Browse opens the window's own file dialog.
    WhenDialogOpens([&](QDialog* files) {
      auto* chooser = qobject_cast<QFileDialog*>(files);
      ASSERT_NE(chooser, nullptr);
      seen.push_back(chooser->windowTitle().toStdString());
      EXPECT_EQ(chooser->nameFilters(), FileDialogFilters(BrowseWithRequest().filter));
      chooser->selectFile(QString::fromStdString(browser));
      files->accept();  // QFileDialog::accept, through the public QDialog one
    });
    // The click does not return until the file dialog closes. The inner callback was left just
    // before it, so its first poll runs in that dialog's loop, when the file dialog and not this
    // one is the active modal widget.
    QTest::mouseClick(Button(d, "3"), Qt::LeftButton);
    seen.push_back(Edit(d, "1003")->text().toStdString());
    QTest::mouseClick(Button(d, "1"), Qt::LeftButton);
  });
  // Returns only after the dialog has closed, so `seen` is complete and the locals captured by
  // reference are still alive during the callbacks.
  item->trigger();
  // In order: the dialog's object name, its title, the stored proxy, the title of the file dialog,
  // and the path that Browse put in the box.
  EXPECT_EQ(seen, (std::vector<std::string>{"130", "Harvestor Options", "old.example",
                                            "Browse With", browser}));
  EXPECT_EQ(platform::ReadProfileString(ini, "Proxy", "Server", "", 100), "proxy.example");
  EXPECT_EQ(platform::ReadProfileString(ini, "Proxy", "Port", "", 100), "3128");
  EXPECT_EQ(platform::ReadProfileString(ini, "Reg", "RegEMail", "", 100), "me@example.org");
  EXPECT_EQ(platform::ReadProfileString(ini, "Options", "Browser", "", 1000), browser);
}

}  // namespace
}  // namespace vabix

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. With
  // "offscreen" the tests need no display, and a value already set in the environment is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
