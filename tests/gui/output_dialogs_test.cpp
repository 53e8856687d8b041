// The preference dialogs, driven by their control ids.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "core/output/run_line.h"
#include "core/output/write_prefs.h"
#include "gui/app/qt_ui.h"
#include "gui/output/html_format_dialog.h"
#include "gui/output/write_prefs_dialog.h"
#include "modal_script.h"
#include "support/temp_folder.h"

namespace vabix {
namespace {

// The dialogs set each widget's objectName to its control id in decimal, so id 1021 is looked up
// as "1021". A missing id, or a child that is not a T, records a failure but still returns null,
// because EXPECT_NE does not end the test.
template <typename T>
T* Control(QWidget& dialog, int id) {
  T* control = dialog.findChild<T*>(QString::number(id));
  EXPECT_NE(control, nullptr) << id;
  return control;
}

// QAbstractButton is the common base of push buttons, radio buttons and check boxes, so one helper
// serves all three.
void Click(QWidget& dialog, int id) {
  QTest::mouseClick(Control<QAbstractButton>(dialog, id), Qt::LeftButton);
}

// The dialog is never executed, and its three callbacks only record their calls, so no second
// window opens and every click is handled before the next line runs.
TEST(WritePrefsDialogTest, AttendedShowsEditsAndBrowses) {
  WritePrefsForm form = MakeWritePrefsForm(WritePrefs{}, false);
  std::vector<FileDialogRequest> requests;
  std::vector<int> topics;
  int format_runs = 0;
  WritePrefsDialog dialog(
      form, [&] { ++format_runs; },
      [&](const FileDialogRequest& r) -> std::optional<std::string> {
        requests.push_back(r);
        return "/chosen/page.htm";
      },
      [&](int topic) { topics.push_back(topic); });
  EXPECT_EQ(dialog.objectName(), QStringLiteral("WRITEPREF"));
  EXPECT_EQ(Control<QLineEdit>(dialog, 1021)->text(), QStringLiteral("CURRENT.HTM"));
  EXPECT_TRUE(Control<QRadioButton>(dialog, 1001)->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(dialog, 1035)->isChecked());
  // Control would record a failure for a missing id, so absence is tested with findChild directly.
  EXPECT_EQ(dialog.findChild<QWidget*>(QStringLiteral("1006")), nullptr);
  QPushButton* format = Control<QPushButton>(dialog, 1022);
  EXPECT_TRUE(format->isEnabled());

  // The format button 1022 follows the chosen output radio: it is enabled for 1001 and 1000 and
  // disabled for 1012 and 1005. It must be clicked while 1000 is selected, since a disabled button
  // would not run the callback.
  Click(dialog, 1012);
  EXPECT_FALSE(format->isEnabled());
  Click(dialog, 1000);
  EXPECT_TRUE(format->isEnabled());
  Click(dialog, 1022);
  EXPECT_EQ(format_runs, 1);
  Click(dialog, 1005);
  EXPECT_FALSE(format->isEnabled());

  // Each browse button fills its own edit field with the returned path: 1014 fills 1021 and 1004
  // fills 1003. The ASSERT on the count guards the index into requests.
  Click(dialog, 1014);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].filter, BrowseRequest(BrowseKind::kHtml).filter);
  EXPECT_EQ(Control<QLineEdit>(dialog, 1021)->text(), QStringLiteral("/chosen/page.htm"));
  Click(dialog, 1004);
  EXPECT_EQ(requests[1].kind, FileDialogRequest::Kind::kOpen);
  EXPECT_EQ(Control<QLineEdit>(dialog, 1003)->text(), QStringLiteral("/chosen/page.htm"));
  Click(dialog, 1023);
  EXPECT_EQ(topics, std::vector<int>{28});

  // Box 1035 starts checked, so this single click clears it, which is why notify ends false.
  Click(dialog, 1035);
  EXPECT_EQ(form.output_radio, 1001);  // nothing is written before OK
  // Id 1 accepts the dialog and copies the edited state into the form; id 2 is the rejecting
  // button. The path has no blank, so post_run is stored without quotes.
  Click(dialog, 1);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(form.output_radio, 1005);
  EXPECT_EQ(form.html_out, "/chosen/page.htm");
  EXPECT_EQ(form.post_run, "/chosen/page.htm");
  EXPECT_FALSE(form.notify);
}

// Output 0 appears as radio 1012, which leaves the format button disabled. No radio is clicked
// here, so the same 1012 must come back after OK.
TEST(WritePrefsDialogTest, UnattendedHasTheBeforeSearchGroup) {
  WritePrefs prefs;
  prefs.output = 0;
  prefs.pre_run_on = 1;
  WritePrefsForm form = MakeWritePrefsForm(prefs, true);
  // The first and last callbacks are empty, so this test does not click 1022 or 1023, the buttons
  // that use them in the attended test.
  WritePrefsDialog dialog(
      form, {}, [](const FileDialogRequest&) -> std::optional<std::string> { return "/bin/dial"; },
      {});
  EXPECT_EQ(dialog.objectName(), QStringLiteral("EDITPREF"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Unattended Preferences (when using /U option)"));
  EXPECT_EQ(dialog.findChild<QWidget*>(QStringLiteral("1035")), nullptr);
  EXPECT_FALSE(Control<QPushButton>(dialog, 1022)->isEnabled());
  EXPECT_TRUE(Control<QCheckBox>(dialog, 1006)->isChecked());
  EXPECT_EQ(Control<QLineEdit>(dialog, 1007)->text(), QStringLiteral("NETDIALR.EXE \"My Dialup\""));
  EXPECT_EQ(Control<QLineEdit>(dialog, 1011)->maxLength(), 9);
  EXPECT_EQ(Control<QPushButton>(dialog, 1010)->text(), QStringLiteral("&Browse-&3"));
  Click(dialog, 1008);
  QLineEdit* delay = Control<QLineEdit>(dialog, 1011);
  // Selecting the old text makes the typing replace it. Ten digits are typed against a maximum
  // length of 9, so the final 0 is dropped and 123456789 remains.
  delay->selectAll();
  QTest::keyClicks(delay, QStringLiteral("1234567890"));
  // After this click delay_on is stored as false, yet the typed number of seconds is still kept in
  // the form.
  Click(dialog, 1009);
  Click(dialog, 1);
  EXPECT_EQ(form.pre_run, "/bin/dial");
  EXPECT_EQ(form.delay_seconds, "123456789");
  EXPECT_FALSE(form.delay_on);
  EXPECT_EQ(form.output_radio, 1012);
}

// A program here has no extension: the program Browse buttons list what may
// be run, whatever its name, and give back a typed program's path as typed.
TEST(WritePrefsDialogTest, ProgramBrowseFindsAProgramWithoutAnExtension) {
  test::TempFolder folder;
  const std::string program = folder.Write("notify-done", "#!/bin/sh\n");
  // The executable bit is needed because the chooser's filter includes QDir::Executable, which is
  // checked at the end.
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  folder.Write("notes.txt", "");
  FileDialogRequest request = BrowseRequest(BrowseKind::kProgram);
  // The trailing slash makes the path name the folder itself, with no file name after it.
  request.initial_path = folder.path() + "/";
  QStringList filters;
  bool executable_only = false;
  std::vector<std::string> warnings;
  // The script must exist before RunFileDialog, which blocks in the dialog's own event loop where
  // the script's timer fires. The handler accepts through a QDialog pointer because
  // QFileDialog::accept is protected; the virtual call still runs QFileDialog's version.
  test::ModalScript script([&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      warnings.push_back(box->text().toStdString());
      box->accept();
      return;
    }
    auto* chooser = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(chooser, nullptr);
    // Back from a warning: the typed name was refused.
    if (!warnings.empty()) {
      // After a warning box the script's last window is no longer the chooser, so the chooser is
      // handed in again. Rejecting it lets RunFileDialog return and the checks fail, where leaving
      // it open would hang the test.
      chooser->reject();
      return;
    }
    filters = chooser->nameFilters();
    executable_only = chooser->filter().testFlag(QDir::Executable);
    // Typed into the name box, as a user gives a path.
    chooser->selectFile(QString::fromStdString(program));
    // Accepted once this handler has returned: a name the dialog refuses
    // brings up its warning, which the script answers.
    QTimer::singleShot(0, chooser, [chooser] { static_cast<QDialog*>(chooser)->accept(); });
  });
  const std::optional<std::string> chosen = RunFileDialog(nullptr, request);
  EXPECT_EQ(chosen, std::optional<std::string>(program));
  EXPECT_EQ(warnings, std::vector<std::string>{});
  EXPECT_EQ(filters, (QStringList{"Programs (*)", "All Files (*)"}));
  EXPECT_TRUE(executable_only);
}

// A chosen program whose path holds a blank goes into its run line quoted,
// so the line starts that program, not the path's first word.
TEST(WritePrefsDialogTest, ABrowsedProgramWithABlankStaysOneProgram) {
  const std::string program = "/opt/My Tools/notify done";
  WritePrefsForm form = MakeWritePrefsForm(WritePrefs{}, true);
  WritePrefsDialog dialog(
      form, {}, [&](const FileDialogRequest&) -> std::optional<std::string> { return program; },
      {});
  // 1004 and 1008 fill the run lines post_run and pre_run, which get quotes around a path with a
  // blank. 1014 fills html_out, which keeps the bare path.
  for (const int browse : {1004, 1008}) Click(dialog, browse);
  Click(dialog, 1014);
  Click(dialog, 1);
  EXPECT_EQ(form.post_run, "\"" + program + "\"");
  EXPECT_EQ(form.pre_run, "\"" + program + "\"");
  EXPECT_EQ(form.html_out, program) << "a file name, not a run line";
  // Splitting must undo the quoting: the whole path comes back as the program, without its quotes,
  // and no parameters are left over.
  const SplitLine split = SplitRunLineParts(form.post_run);
  EXPECT_EQ(split.program, program);
  EXPECT_EQ(split.parameters, "");
}

TEST(HtmlFormatDialogTest, ClicksApplyThePairRules) {
  HtmlFormatForm form = MakeHtmlFormatForm({1, 0, 0, 1}, ViewOptions{});
  // The real ApplyHtmlFormatClick is the click callback, so the test covers both the rules and the
  // dialog showing their result in its boxes.
  HtmlFormatDialog dialog(form, [](HtmlFormatForm& f, int id) { ApplyHtmlFormatClick(f, id); }, {});
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Write HTML Format"));
  EXPECT_TRUE(Control<QCheckBox>(dialog, 1017)->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(dialog, 1012)->isChecked());
  EXPECT_TRUE(Control<QRadioButton>(dialog, 1024)->isChecked());

  Click(dialog, 1018);
  EXPECT_FALSE(Control<QCheckBox>(dialog, 1017)->isChecked());
  Click(dialog, 1018);  // off: no primary is left
  EXPECT_FALSE(Control<QCheckBox>(dialog, 1020)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(dialog, 1019)->isEnabled());
  // Checking 1017 again enables 1020 but does not restore its check mark, so the form still has
  // 1020 off after OK.
  Click(dialog, 1017);
  EXPECT_TRUE(Control<QCheckBox>(dialog, 1020)->isEnabled());
  Click(dialog, 1013);
  Click(dialog, 1014);
  EXPECT_FALSE(Control<QCheckBox>(dialog, 1013)->isChecked());
  Click(dialog, 1025);
  Click(dialog, 1);
  EXPECT_TRUE(form.IsChecked(1017));
  EXPECT_FALSE(form.IsChecked(1020));
  EXPECT_TRUE(form.IsChecked(1014));
  EXPECT_FALSE(form.IsChecked(1013));
  EXPECT_TRUE(form.IsChecked(1025));
  EXPECT_FALSE(form.IsChecked(1024));
}

TEST(HtmlFormatDialogTest, CancelLeavesTheForm) {
  HtmlFormatForm form = MakeHtmlFormatForm({1, 0, 0, 1}, ViewOptions{});
  // The copy is taken before the dialog is built, so the final comparison would also catch a
  // change made by its constructor.
  const HtmlFormatForm before = form;
  HtmlFormatDialog dialog(form, {}, {});
  Click(dialog, 1007);
  Click(dialog, 2);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(form.checked, before.checked);
}

}  // namespace
}  // namespace vabix
