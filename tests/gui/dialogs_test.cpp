/*
 * Drives the URL edit dialog and the database status dialog through real key and mouse events, and
 * finds their controls by object names that are mostly numbers. The edit dialog works on a
 * ResultEditFields that the test keeps, so each test can look at the fields after the dialog has
 * closed and see whether they were written. Accepting writes the controls back and cancelling
 * leaves the fields alone. The status dialog only displays the counts it is given. All tests
 * create widgets, so a QApplication must exist before they run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "gui/results/db_status_dialog.h"
#include "gui/results/url_edit_dialog.h"

namespace vabix {
namespace {

// Polls for `condition`; the bound only catches a hang, so a slow machine
// makes the wait longer, never the outcome different.
bool Eventually(const std::function<bool()>& condition) {
  // The wait keeps processing events, so focus changes and other queued work can happen meanwhile,
  // and it returns as soon as the condition holds. The bound is in milliseconds.
  return QTest::qWaitFor(condition, 20000);
}

// The lookup needs both the object name and the type T to match. A miss records a failure naming
// the id, but does not end the test, and the null pointer is still returned.
template <typename T>
T* Control(QWidget& dialog, const char* id) {
  T* control = dialog.findChild<T*>(QString::fromLatin1(id));
  EXPECT_NE(control, nullptr) << id;
  return control;
}

// Every field is set, and the two flags differ, so a dialog that swapped monitor and viewed would
// show it. Status 'O' belongs to radio button 1012.
ResultEditFields SampleFields() {
  ResultEditFields fields;
  fields.subject = "Gardening";
  fields.search = "Manual";
  fields.title = "Roses";
  fields.url = "http://example.org/roses";
  fields.status = 'O';
  fields.monitor = true;
  fields.viewed = false;
  fields.first_found_line = "First Found: 07/25/95 14:03:05";
  fields.modified_line = "Last Modified: 07/26/95 10:00:00";
  fields.tagged_line = "Last Tagged: 07/27/95 09:30:00";
  return fields;
}

TEST(UrlEditDialogTest, ShowsTheFieldsInItsControls) {
  ResultEditFields fields = SampleFields();
  UrlEditDialog dialog(fields);
  EXPECT_EQ(dialog.objectName(), QStringLiteral("URLEDIT"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add/Edit URL"));
  EXPECT_EQ(Control<QLabel>(dialog, "1004")->text(), QStringLiteral("Gardening"));
  EXPECT_EQ(Control<QLabel>(dialog, "1003")->text(), QStringLiteral("Manual"));
  EXPECT_EQ(Control<QLineEdit>(dialog, "1005")->text(), QStringLiteral("Roses"));
  EXPECT_EQ(Control<QLineEdit>(dialog, "1006")->text(), QStringLiteral("http://example.org/roses"));
  // Status 'O' must check 1012 and leave its neighbour 1011 clear. Likewise, monitor is true and
  // viewed false, so box 1008 is checked and 1016 is not.
  EXPECT_TRUE(Control<QRadioButton>(dialog, "1012")->isChecked());
  EXPECT_FALSE(Control<QRadioButton>(dialog, "1011")->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(dialog, "1008")->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(dialog, "1016")->isChecked());
  EXPECT_EQ(Control<QLabel>(dialog, "1009")->text(),
            QStringLiteral("First Found: 07/25/95 14:03:05"));
  EXPECT_EQ(Control<QLabel>(dialog, "1010")->text(),
            QStringLiteral("Last Modified: 07/26/95 10:00:00"));
  EXPECT_EQ(Control<QLabel>(dialog, "1015")->text(),
            QStringLiteral("Last Tagged: 07/27/95 09:30:00"));
  EXPECT_EQ(Control<QPushButton>(dialog, "1")->text(), QStringLiteral("OK"));
  // The default button is the one Return presses from a line edit, which the keyboard test below
  // depends on.
  EXPECT_TRUE(Control<QPushButton>(dialog, "1")->isDefault());
}

TEST(UrlEditDialogTest, OkTakesWhatWasTypedAndCancelNothing) {
  ResultEditFields fields = SampleFields();
  {
    // This dialog lives in its own block, so it is gone before a second one is opened on the same
    // fields. Title, status and both boxes are changed before Cancel (button 2), so a dialog that
    // wrote through while editing would be caught.
    UrlEditDialog dialog(fields);
    dialog.show();
    QLineEdit* title = Control<QLineEdit>(dialog, "1005");
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Red"));
    QTest::mouseClick(Control<QRadioButton>(dialog, "1014"), Qt::LeftButton);
    QTest::mouseClick(Control<QCheckBox>(dialog, "1008"), Qt::LeftButton);
    QTest::mouseClick(Control<QCheckBox>(dialog, "1016"), Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(dialog, "2"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  EXPECT_EQ(fields.title, "Roses");
  EXPECT_EQ(fields.status, 'O');

  // Starts again from the fields that Cancel left untouched, so the expectations below come from
  // this dialog alone.
  UrlEditDialog dialog(fields);
  dialog.show();
  QLineEdit* title = Control<QLineEdit>(dialog, "1005");
  title->selectAll();
  QTest::keyClicks(title, QStringLiteral("R"));
  // The bytes C3 B6 are the single character ö. It is inserted at the cursor as text, without a
  // key event, so the title grows from R to Rö and then to Rösen.
  title->insert(QString::fromUtf8("\xC3\xB6"));
  QTest::keyClicks(title, QStringLiteral("sen"));
  QTest::mouseClick(Control<QRadioButton>(dialog, "1014"), Qt::LeftButton);
  QTest::mouseClick(Control<QCheckBox>(dialog, "1008"), Qt::LeftButton);
  QTest::mouseClick(Control<QCheckBox>(dialog, "1016"), Qt::LeftButton);
  QTest::mouseClick(Control<QPushButton>(dialog, "1"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(fields.title, "R\xC3\xB6sen");
  EXPECT_EQ(fields.url, "http://example.org/roses");
  // Radio button 1014 stands for 'R'. The two boxes were clicked once each, so monitor goes from
  // true to false and viewed from false to true. The URL was not touched and must come back
  // unchanged.
  EXPECT_EQ(fields.status, 'R');
  EXPECT_FALSE(fields.monitor);
  EXPECT_TRUE(fields.viewed);
}

// A status letter that none of the four radio buttons stands for must survive OK. With no button
// checked the dialog has no letter to take, so 'X' stays and is not replaced by a default.
TEST(UrlEditDialogTest, UnknownStatusChecksNoRadioAndStaysOnOk) {
  ResultEditFields fields = SampleFields();
  fields.status = 'X';
  UrlEditDialog dialog(fields);
  for (const char* id : {"1011", "1012", "1013", "1014"}) {
    EXPECT_FALSE(Control<QRadioButton>(dialog, id)->isChecked()) << id;
  }
  dialog.accept();
  EXPECT_EQ(fields.status, 'X');
}

TEST(UrlEditDialogTest, HelpAsksForTopic89AndStaysOpen) {
  ResultEditFields fields = SampleFields();
  UrlEditDialog dialog(fields);
  dialog.show();
  // The spy records only signals sent after it is made, so it has to exist before the click.
  QSignalSpy help(&dialog, &UrlEditDialog::HelpRequested);
  QTest::mouseClick(Control<QPushButton>(dialog, "1025"), Qt::LeftButton);
  ASSERT_EQ(help.count(), 1);
  // The first argument of the first emission is the topic number.
  EXPECT_EQ(help.first().first().toInt(), 89);
  EXPECT_TRUE(dialog.isVisible());
}

TEST(UrlEditDialogTest, StartsInTheTitleAcceptsWithEnterAndCancelsWithEscape) {
  ResultEditFields fields = SampleFields();
  {
    UrlEditDialog dialog(fields);
    dialog.show();
    // A widget gets the keyboard focus only in the active window, so the dialog is activated
    // before the focus is waited for.
    QApplication::setActiveWindow(&dialog);
    QLineEdit* title = Control<QLineEdit>(dialog, "1005");
    ASSERT_TRUE(Eventually([&] { return title->hasFocus(); }));
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Lost"));
    // Escape is sent while the title already reads Lost, so the unchanged "Roses" below shows that
    // the typed text was thrown away.
    QTest::keyClick(title, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
  }
  EXPECT_EQ(fields.title, "Roses");

  UrlEditDialog dialog(fields);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  QLineEdit* title = Control<QLineEdit>(dialog, "1005");
  ASSERT_TRUE(Eventually([&] { return title->hasFocus(); }));
  // Tab must lead from the title to the URL field. The focus is then put back, because the rest
  // types into the title.
  QTest::keyClick(title, Qt::Key_Tab);
  EXPECT_TRUE(Control<QLineEdit>(dialog, "1006")->hasFocus());
  title->setFocus();
  title->selectAll();
  QTest::keyClicks(title, QStringLiteral("Kept"));
  QTest::keyClick(title, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(fields.title, "Kept");
}

// Equal minimum and maximum sizes leave the user no way to resize the dialog.
TEST(DbStatusDialogTest, KeepsItsSize) {
  DbStatusDialog dialog(DatabaseStatusCounts{});
  dialog.show();
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
}

TEST(DbStatusDialogTest, ShowsEachCountAndClosesWithEscape) {
  // The ten counts all differ, so a label wired to the wrong count shows a wrong number. They also
  // add up: 3 + 1 + 6 + 2 = 12, 10 + 2 = 12, 4 + 8 = 12 and 5 + 7 = 12.
  DatabaseStatusCounts counts;
  counts.total = 12;
  counts.new_count = 3;
  counts.modified = 1;
  counts.old_count = 6;
  counts.rejects = 2;
  counts.valid = 10;
  counts.monitored = 4;
  counts.non_monitored = 8;
  counts.viewed = 5;
  counts.non_viewed = 7;
  DbStatusDialog dialog(counts);
  EXPECT_EQ(dialog.objectName(), QStringLiteral("DBSTATUS"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Database Status"));
  const struct {
    const char* id;
    const char* shown;
  } cases[] = {{"101", "12"}, {"112", "3"}, {"111", "1"}, {"110", "6"}, {"104", "2"},
               {"105", "10"}, {"106", "4"}, {"109", "8"}, {"107", "5"}, {"108", "7"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Control<QLabel>(dialog, c.id)->text(), QString::fromLatin1(c.shown)) << c.id;
  }
  EXPECT_EQ(Control<QPushButton>(dialog, "1")->text(), QStringLiteral("Close"));
  dialog.show();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace vabix
