/*
 * Runs the main window on a fixture document and checks that the panes, toolbar, menus and status
 * bar agree with the core state behind them. Most tests click a row or trigger a command, wait
 * with Eventually until the window has caught up, and then compare the widgets with the
 * application's own pane and document objects. Tests that open a modal dialog install a
 * ModalScript first, which answers the dialog while the triggering call is still running. In the
 * News document, subject row 0 is Astronomy with the search Stars, and row 1 is Gardening with
 * Manual and WebCrawler.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <ctime>

#include "core/app/commands.h"
#include "core/app/panes.h"
#include "core/document/is_doc.h"
#include "core/document/search.h"
#include "core/document/subject.h"
#include "core/env/settings.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/results_pane.h"
#include "modal_script.h"
#include "support/scripted_ui.h"
#include "window_fixture.h"

namespace vabix {
namespace {

using test::Eventually;
using test::WindowFixture;

// Gives null when the status bar has no label of that name. The tests use "0" for the message,
// "2001" and "2003" for the include and exclude letters and "2002" for the number of results.
QLabel* StatusPane(WindowFixture& f, const char* id) {
  return f.frame().statusBar()->findChild<QLabel*>(QString::fromLatin1(id));
}

TEST(MainWindowTest, HasTheToolbarTheStatusPanesAndThreePanesSideBySide) {
  // Vertical here means that the dividers stand upright, so the splitter itself must report a
  // horizontal orientation.
  WindowFixture f(/*vertical=*/true);
  EXPECT_EQ(f.frame().windowTitle(), QStringLiteral("Untitled - Vabix"));

  auto* toolbar = f.frame().findChild<QToolBar*>(QStringLiteral("59392"));
  ASSERT_NE(toolbar, nullptr);
  const QList<QAction*> entries = toolbar->actions();
  // Asserted and not just expected, because entries up to index 22 are read below. Of the 23
  // entries 7 are separators, which leaves 16 buttons with an icon each.
  ASSERT_EQ(entries.size(), 23);
  int separators = 0;
  for (QAction* entry : entries) {
    if (entry->isSeparator()) {
      ++separators;
      continue;
    }
    // Menu texts carry their shortcut after a tab, as in "&Open...\tCtrl+O". A tool tip must not
    // show that part.
    EXPECT_FALSE(entry->toolTip().contains(u'\t')) << entry->objectName().toStdString();
    EXPECT_FALSE(entry->icon().isNull()) << entry->objectName().toStdString();
  }
  EXPECT_EQ(separators, 7);
  EXPECT_EQ(entries[0]->objectName(), QStringLiteral("57600"));
  EXPECT_EQ(entries[1]->toolTip(), QStringLiteral("Open"));
  EXPECT_EQ(entries[22]->objectName(), QStringLiteral("57669"));

  QLabel* include = StatusPane(f, "2001");
  QLabel* exclude = StatusPane(f, "2003");
  QLabel* count = StatusPane(f, "2002");
  ASSERT_TRUE(include && exclude && count);
  const QFontMetrics metrics = include->fontMetrics();
  // The minimum widths are measured in the label's own font, so the check holds whatever font the
  // machine uses: 14 blanks for the include letters, 16 for the exclude letters and six digits for
  // the count.
  EXPECT_GE(include->width(), metrics.horizontalAdvance(QString(14, u' ')));
  EXPECT_GE(exclude->width(), metrics.horizontalAdvance(QString(16, u' ')));
  EXPECT_GE(count->width(), metrics.horizontalAdvance(QStringLiteral("000000")));
  EXPECT_GT(exclude->width(), include->width());

  QSplitter* splitter = f.frame().splitter();
  EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
  ASSERT_EQ(splitter->count(), 3);
  const char* names[] = {"Subjects", "Searches", "Results"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(splitter->widget(i)->objectName(), QString::fromLatin1(names[i]));
  }
  const QList<int> sizes = splitter->sizes();
  // The outer panes may differ by rounding only. The middle one is compared with a third of the
  // full width, which includes the two handles: at 900 pixels with handles of 5, each pane gets
  // about 297, not 300, and the wider tolerance covers that.
  EXPECT_LE(std::abs(sizes[0] - sizes[2]), 3);
  EXPECT_LE(std::abs(sizes[1] - splitter->width() / 3), 6);
  EXPECT_LT(f.pane(0)->x(), f.pane(1)->x());
  EXPECT_EQ(f.pane(0)->y(), f.pane(2)->y());
}

TEST(MainWindowTest, StackedLayoutPutsSubjectsOnTop) {
  WindowFixture f(/*vertical=*/false);
  EXPECT_EQ(f.frame().splitter()->orientation(), Qt::Vertical);
  // The positions are compared only with each other, so no size of window or font is assumed. The
  // equal x values show that the panes really are stacked.
  EXPECT_LT(f.pane(0)->y(), f.pane(1)->y());
  EXPECT_LT(f.pane(1)->y(), f.pane(2)->y());
  EXPECT_EQ(f.pane(0)->x(), f.pane(2)->x());
}

TEST(MainWindowTest, OpeningADocumentShowsItsTitleSubjectsAndViewLetters) {
  WindowFixture f;
  f.OpenNewsDocument();
  EXPECT_EQ(f.frame().windowTitle(), QStringLiteral("News - Vabix"));
  QAbstractItemModel* subjects = f.pane(0)->list()->model();
  ASSERT_EQ(subjects->rowCount(), 2);
  EXPECT_EQ(subjects->index(0, 0).data().toString(), QStringLiteral("Astronomy"));
  // The letters name the view filters that are on. Turning on Include Old below adds its O behind
  // the NM already there.
  EXPECT_EQ(StatusPane(f, "2001")->text(), QStringLiteral("NM"));
  EXPECT_EQ(StatusPane(f, "2003")->text(), QStringLiteral("U"));
  EXPECT_TRUE(f.frame().CommandAction(cmd::kIncludeNew)->isChecked());
  EXPECT_FALSE(f.frame().CommandAction(cmd::kIncludeOld)->isChecked());

  // A View item's check mark and the letters follow the core.
  f.frame().CommandAction(cmd::kIncludeOld)->trigger();
  EXPECT_TRUE(f.frame().CommandAction(cmd::kIncludeOld)->isChecked());
  EXPECT_EQ(StatusPane(f, "2001")->text(), QStringLiteral("NMO"));
}

TEST(MainWindowTest, SelectingASubjectListsItsSearchesAllSelected) {
  WindowFixture f;
  f.OpenNewsDocument();
  QListView* subjects = f.pane(0)->list();
  QListView* searches = f.pane(1)->list();
  QTest::mouseClick(subjects->viewport(), Qt::LeftButton, {}, f.RowCenter(0, 1));
  // The searches pane is filled and then selected after the click returns, so each step is waited
  // for separately.
  ASSERT_TRUE(Eventually([&] { return searches->model()->rowCount() == 2; }));
  EXPECT_EQ(searches->model()->index(0, 0).data().toString(), QStringLiteral("Manual"));
  EXPECT_TRUE(Eventually([&] { return searches->selectionModel()->selectedRows().size() == 2; }));
  // The core keeps its own selection beside the one in the list widget, and the two must agree.
  EXPECT_EQ(f.app().searches_pane().SelectedCount(), 2u);
  EXPECT_EQ(StatusPane(f, "2002")->text(), QStringLiteral("0"));

  QTest::mouseClick(subjects->viewport(), Qt::LeftButton, {}, f.RowCenter(0, 0));
  // Waits for the title as well as the row count, so that the one row is known to be Astronomy's
  // search and not a leftover of the previous subject.
  ASSERT_TRUE(Eventually([&] {
    return searches->model()->rowCount() == 1 &&
           searches->model()->index(0, 0).data().toString() == QStringLiteral("Stars");
  }));
}

TEST(MainWindowTest, ASelectedSubjectShowsTheResultsOfAllItsSearches) {
  WindowFixture f;
  f.OpenNewsDocument();
  ASSERT_TRUE(f.AddResult("Gardening", "WebCrawler", "Old Roses", "http://roses.example.org/"));
  ASSERT_TRUE(f.AddResult("Gardening", "Manual", "Compost Heaps", "http://compost.example.org/"));
  // Belongs to the other subject. If the pane ignored the subject, this would appear as a third
  // row.
  ASSERT_TRUE(f.AddResult("Astronomy", "Stars", "Star Charts", "http://stars.example.org/"));
  QListView* results = f.pane(2)->list();
  QTest::mouseClick(f.pane(0)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(0, 1));
  ASSERT_TRUE(Eventually([&] { return results->model()->rowCount() == 2; }));
  // Compost Heaps was stored second but is listed first, so the pane does not simply follow the
  // order of adding.
  EXPECT_EQ(results->model()->index(0, 0).data().toString(), QStringLiteral("Compost Heaps"));
  EXPECT_EQ(results->model()->index(1, 0).data().toString(), QStringLiteral("Old Roses"));
  EXPECT_EQ(StatusPane(f, "2002")->text(), QStringLiteral("2"));

  // A search left out of the selection takes its results along.
  QListView* searches = f.pane(1)->list();
  // A plain click on row 1 leaves WebCrawler as the only selected search. Manual drops out, and
  // its Compost Heaps goes with it.
  QTest::mouseClick(searches->viewport(), Qt::LeftButton, {}, f.RowCenter(1, 1));
  ASSERT_TRUE(Eventually([&] { return results->model()->rowCount() == 1; }));
  EXPECT_EQ(results->model()->index(0, 0).data().toString(), QStringLiteral("Old Roses"));
  EXPECT_EQ(StatusPane(f, "2002")->text(), QStringLiteral("1"));

  // Selecting a result shows its URL in the message pane.
  QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, f.RowCenter(2, 0));
  EXPECT_TRUE(Eventually(
      [&] { return StatusPane(f, "0")->text() == QStringLiteral("http://roses.example.org/"); }));
}

TEST(MainWindowTest, BackInTheWindowTheResultsPaneShowsWhatAnotherCopyAdded) {
  WindowFixture f;
  f.OpenNewsDocument();
  QListView* results = f.pane(2)->list();
  QTest::mouseClick(f.pane(0)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(0, 1));
  // Waits for the document to report that the subject is selected and the loading is over. Waiting
  // for an empty pane would prove nothing, since the pane is empty before the click too.
  ASSERT_TRUE(Eventually([&] {
    const CSubject* subject = f.app().doc().SelectedSubject();
    return subject != nullptr && subject->title() == "Gardening" &&
           !f.app().doc().results_loading();
  }));
  QCoreApplication::processEvents();
  ASSERT_EQ(results->model()->rowCount(), 0);
  // The row is stored by another copy of the program: its own open of the
  // table.
  {
    // The block limits the life of the second table and its user interface, so both are gone
    // before the window is looked at again.
    test::ScriptedUi quiet;
    CResultTable other;
    other.OpenResultTable(quiet, f.app().doc().data_dir(), f.app().doc().path_name());
    ASSERT_TRUE(other.is_open());
    CSearch* owner = nullptr;
    // A result is created for a search, so the owner is looked up in the open document by subject
    // and search title.
    for (const auto& s : f.app().doc().subjects()) {
      if (s->title() == "Gardening") owner = s->FindSearch("WebCrawler");
    }
    ASSERT_NE(owner, nullptr);
    CResult result(owner);
    result.set_title("Old Roses");
    result.set_url("http://roses.example.org/");
    ASSERT_TRUE(AddOrTouchResult(other, result).ok());
  }
  // The pane must still be empty after pending events have run. This shows that the row appearing
  // below is due to the activation and not to some refresh already under way.
  QCoreApplication::processEvents();
  EXPECT_EQ(results->model()->rowCount(), 0);

  // The event is sent straight to the frame, so the test does not depend on a window manager
  // moving the activation between real windows.
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(&f.frame(), &activate);
  ASSERT_TRUE(Eventually([&] { return results->model()->rowCount() == 1; }));
  EXPECT_EQ(results->model()->index(0, 0).data().toString(), QStringLiteral("Old Roses"));
  EXPECT_EQ(StatusPane(f, "2002")->text(), QStringLiteral("1"));
}

TEST(MainWindowTest, TheRightButtonOnAResultSelectsItAndOpensTheEditor) {
  WindowFixture f;
  f.OpenNewsDocument();
  ASSERT_TRUE(f.AddResult("Gardening", "WebCrawler", "Old Roses", "http://roses.example.org/"));
  ASSERT_TRUE(f.AddResult("Gardening", "WebCrawler", "Pruning", "http://roses.example.org/p"));
  QTest::mouseClick(f.pane(0)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(0, 1));
  QListView* results = f.pane(2)->list();
  ASSERT_TRUE(Eventually([&] { return results->model()->rowCount() == 2; }));

  std::vector<std::string> seen;
  // Installed before the click, since the editor is modal and something has to answer it. Only a
  // dialog with a title field is filled in; any other modal window adds just its name and makes
  // the comparison of `seen` fail.
  test::ModalScript script([&](QWidget* modal) {
    seen.push_back(modal->objectName().toStdString());
    if (auto* title = modal->findChild<QLineEdit*>(QStringLiteral("1005"))) {
      seen.push_back(title->text().toStdString());
      // Rejected results are not shown by default: the row leaves the pane.
      modal->findChild<QRadioButton*>(QStringLiteral("1014"))->click();
      modal->findChild<QPushButton*>(QStringLiteral("1"))->click();
    }
  });
  QTest::mouseClick(results->viewport(), Qt::RightButton, {}, f.RowCenter(2, 1));
  ASSERT_TRUE(Eventually([&] { return seen.size() == 2; }));
  // Row 1 is Pruning. Its title in the editor shows that the right button selected the row under
  // the pointer before the editor opened.
  EXPECT_EQ(seen, (std::vector<std::string>{"URLEDIT", "Pruning"}));
  EXPECT_TRUE(Eventually([&] { return results->model()->rowCount() == 1; }));
  EXPECT_EQ(results->model()->index(0, 0).data().toString(), QStringLiteral("Old Roses"));
  EXPECT_EQ(StatusPane(f, "2002")->text(), QStringLiteral("1"));
}

TEST(MainWindowTest, CtrlWSetsTheSelectedResultToMonitored) {
  WindowFixture f;
  f.OpenNewsDocument();
  ASSERT_TRUE(f.AddResult("Gardening", "WebCrawler", "Old Roses", "http://roses.example.org/"));
  QTest::mouseClick(f.pane(0)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(0, 1));
  QListView* results = f.pane(2)->list();
  ASSERT_TRUE(Eventually([&] { return results->model()->rowCount() == 1; }));
  QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, f.RowCenter(2, 0));
  // The command works on the core's selection, so the test waits for that and not for the
  // highlight in the list.
  ASSERT_TRUE(Eventually([&] { return f.app().results_pane().SelectedCount() == 1; }));
  std::vector<std::string> boxes;
  test::ModalScript script(test::ModalScript::RecordAndAccept(&boxes));

  QTest::keyClick(results, Qt::Key_W, Qt::ControlModifier);
  // Loaded from the table by the row's record number, so the check sees what was stored and not
  // what the pane displays. The script is there to show that no message box came up on the way.
  CResult stored;
  LoadResult(*DocumentResultTable(f.app()), stored, RowRecordNumber(f.app().results_pane(), 0));
  EXPECT_EQ(stored.type(), 'D');
  EXPECT_TRUE(boxes.empty());
}

TEST(MainWindowTest, ShowStatusCountsTheTableInTheDatabaseStatusDialog) {
  WindowFixture f;
  f.OpenNewsDocument();
  ASSERT_TRUE(f.AddResult("Gardening", "WebCrawler", "Old Roses", "http://roses.example.org/"));
  // Stored with status 'R', which makes one of the two results a reject: the total (101) is 2, the
  // rejects (104) are 1 and the valid ones (105) are 1.
  ASSERT_TRUE(f.AddResult("Astronomy", "Stars", "Star Charts", "http://stars.example.org/", 'R'));
  std::vector<std::string> seen;
  test::ModalScript script([&](QWidget* modal) {
    seen.push_back(modal->objectName().toStdString());
    for (const char* id : {"101", "104", "105"}) {
      if (auto* count = modal->findChild<QLabel*>(QString::fromLatin1(id))) {
        seen.push_back(id + std::string("=") + count->text().toStdString());
      }
    }
    if (auto* close = modal->findChild<QPushButton*>(QStringLiteral("1"))) close->click();
  });
  // The result is compared right after this call without waiting, because the dialog runs modally
  // inside it. The script has to press button 1, or the call would not return.
  f.frame().CommandAction(cmd::kShowStatus)->trigger();
  EXPECT_EQ(seen, (std::vector<std::string>{"DBSTATUS", "101=2", "104=1", "105=1"}));
}

TEST(MainWindowTest, ClickingTheSearchesHeaderClearsThenSelectsEverySearch) {
  WindowFixture f;
  f.OpenNewsDocument();
  QTest::mouseClick(f.pane(0)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(0, 1));
  QListView* searches = f.pane(1)->list();
  ASSERT_TRUE(Eventually([&] { return searches->selectionModel()->selectedRows().size() == 2; }));

  // All searches are selected at this point, so the first click on the header clears them. It also
  // makes the pane active and gives its list the focus, although no row was clicked.
  QTest::mouseClick(f.pane(1)->header(), Qt::LeftButton);
  EXPECT_TRUE(Eventually([&] { return searches->selectionModel()->selectedRows().isEmpty(); }));
  EXPECT_EQ(f.app().searches_pane().SelectedCount(), 0u);
  EXPECT_TRUE(f.pane(1)->IsActive());
  EXPECT_FALSE(f.pane(0)->IsActive());
  EXPECT_TRUE(searches->hasFocus());

  // With nothing selected, the same click selects every search again.
  QTest::mouseClick(f.pane(1)->header(), Qt::LeftButton);
  EXPECT_TRUE(Eventually([&] { return searches->selectionModel()->selectedRows().size() == 2; }));
  EXPECT_EQ(f.app().searches_pane().SelectedCount(), 2u);
}

TEST(MainWindowTest, LeftAndRightSwitchPanesWithoutScrolling) {
  WindowFixture f;
  f.OpenNewsDocument();
  QListView* subjects = f.pane(0)->list();
  QTest::mouseClick(subjects->viewport(), Qt::LeftButton, {}, f.RowCenter(0, 1));
  ASSERT_TRUE(Eventually([&] { return f.pane(1)->list()->model()->rowCount() == 2; }));
  ASSERT_TRUE(Eventually([&] { return subjects->hasFocus(); }));
  // Left and Right would normally scroll a list or move its current row. Both values are kept from
  // before the key press, to show that the key changed the pane and nothing else.
  const int scrolled = subjects->horizontalScrollBar()->value();
  const QModelIndex current = subjects->currentIndex();

  QTest::keyClick(subjects, Qt::Key_Right);
  EXPECT_EQ(f.app().pane_state().active, PaneId::kSearches);
  EXPECT_TRUE(Eventually([&] { return f.pane(1)->list()->hasFocus(); }));
  EXPECT_TRUE(f.pane(1)->IsActive());
  EXPECT_FALSE(f.pane(0)->IsActive());
  EXPECT_EQ(subjects->horizontalScrollBar()->value(), scrolled);
  EXPECT_EQ(subjects->currentIndex(), current);

  // From here the keys go round the ends: Right leads from the results back to the subjects, and
  // Left from the subjects to the results. The active pane in the core changes at once, while the
  // focus may follow a little later.
  QTest::keyClick(f.pane(1)->list(), Qt::Key_Right);
  EXPECT_EQ(f.app().pane_state().active, PaneId::kResults);
  QTest::keyClick(f.pane(2)->list(), Qt::Key_Right);
  EXPECT_EQ(f.app().pane_state().active, PaneId::kSubjects);
  QTest::keyClick(subjects, Qt::Key_Left);
  EXPECT_EQ(f.app().pane_state().active, PaneId::kResults);
  EXPECT_TRUE(Eventually([&] { return f.pane(2)->list()->hasFocus(); }));
}

TEST(MainWindowTest, EditAndLaunchAreDisabledOnTheSubjectsPane) {
  WindowFixture f;
  f.OpenNewsDocument();
  QAction* edit = f.frame().CommandAction(cmd::kEdit);
  QAction* launch = f.frame().CommandAction(cmd::kLaunch);
  QTest::mouseClick(f.pane(0)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(0, 1));
  ASSERT_TRUE(Eventually([&] { return f.app().pane_state().active == PaneId::kSubjects; }));
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(launch->isEnabled());
  auto* toolbar = f.frame().findChild<QToolBar*>(QStringLiteral("59392"));
  // The toolbar has its own button widget for the action, so its state is checked as well as the
  // action's.
  EXPECT_FALSE(toolbar->widgetForAction(edit)->isEnabled());

  QTest::mouseClick(f.pane(1)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(1, 0));
  ASSERT_TRUE(Eventually([&] { return f.app().pane_state().active == PaneId::kSearches; }));
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(launch->isEnabled());
  EXPECT_TRUE(toolbar->widgetForAction(edit)->isEnabled());

  // The right button on a subject only selects it: Edit is disabled there.
  std::vector<std::string> boxes;
  test::ModalScript script(test::ModalScript::RecordAndAccept(&boxes));
  QTest::mouseClick(f.pane(0)->list()->viewport(), Qt::RightButton, {}, f.RowCenter(0, 0));
  // Astronomy has a single search, so one row in the searches pane shows that the right click did
  // select the subject.
  EXPECT_TRUE(Eventually([&] { return f.pane(1)->list()->model()->rowCount() == 1; }));
  EXPECT_EQ(f.app().subjects_pane().SelectedRows(), std::vector<size_t>{0});
  // Gives an editor that was only queued the chance to open, so that the empty list of boxes means
  // something.
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes.empty());
}

TEST(MainWindowTest, StopAndSetRejectedLookDifferentAlsoWhenDisabled) {
  WindowFixture f;
  QAction* stop = f.frame().CommandAction(cmd::kStopSearch);
  QAction* rejected = f.frame().CommandAction(cmd::kSetRejected);
  ASSERT_NE(stop, nullptr);
  ASSERT_NE(rejected, nullptr);
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_FALSE(rejected->isEnabled());
  // Greyed out, only the shapes tell them apart: count the pixels that one
  // covers and the other does not.
  const QImage a = stop->icon().pixmap(16, QIcon::Disabled).toImage();
  const QImage b = rejected->icon().pixmap(16, QIcon::Disabled).toImage();
  // The loop below reads both images at the same coordinates, so they must be of equal size.
  ASSERT_EQ(a.size(), b.size());
  int differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      // A pixel counts as drawn when it is mostly opaque and not too light. Transparent background
      // and pale shading are left out, and what remains is the shape.
      const bool in_a = qAlpha(a.pixel(x, y)) > 128 && qGray(a.pixel(x, y)) < 200;
      const bool in_b = qAlpha(b.pixel(x, y)) > 128 && qGray(b.pixel(x, y)) < 200;
      differing += in_a != in_b ? 1 : 0;
    }
  }
  // More than a tenth of the pixels must differ. For a 16 by 16 image that is 256 / 10 = 25 in
  // whole numbers, so at least 26 pixels.
  EXPECT_GT(differing, a.width() * a.height() / 10);
}

TEST(MainWindowTest, MenuPromptsShowInTheMessagePane) {
  WindowFixture f;
  QLabel* message = StatusPane(f, "0");
  ASSERT_NE(message, nullptr);
  // Sets the text that the pane has to return to once the menu prompt is gone.
  f.ui().SetStatusText("Ready");
  QAction* open = f.frame().CommandAction(cmd::kOpen);
  EXPECT_EQ(open->text(), QStringLiteral("&Open...\tCtrl+O"));
  open->showStatusText(&f.frame());
  EXPECT_EQ(message->text(), QStringLiteral("Open an existing document"));
  // An empty status tip is what Qt sends when the pointer leaves a menu item. It must bring back
  // the earlier text and not leave the pane blank.
  QStatusTipEvent leave{QString()};
  QCoreApplication::sendEvent(&f.frame(), &leave);
  EXPECT_EQ(message->text(), QStringLiteral("Ready"));
}

TEST(MainWindowTest, TheCloseGuardKeepsTheWindowOpenWhileLoadingOrSearching) {
  WindowFixture f;
  f.OpenNewsDocument();
  std::vector<std::string> boxes;
  test::ModalScript script(test::ModalScript::RecordAndAccept(&boxes));

  // The states are set directly on the document, so no real loading or searching is needed. One
  // attempt goes through close() and the other through the Exit command, and both must meet the
  // same guard.
  f.app().doc().set_results_loading(true);
  EXPECT_FALSE(f.frame().close());
  f.app().doc().set_results_loading(false);
  f.app().doc().set_search_state(SearchState::kSearching);
  f.frame().Dispatch(cmd::kExit);
  EXPECT_TRUE(f.frame().isVisible());
  // Asserted because both entries are read below; each refused attempt must have shown exactly one
  // box.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(
      boxes[0],
      "Warning: Still loading Results.  Try closing again when results have finished loading");
  EXPECT_EQ(boxes[1], "Warning: Still searching.  Please stop search before closing.");

  // With both states cleared the window closes, and the count of boxes staying at 2 shows that it
  // asked nothing more.
  f.app().doc().set_search_state(SearchState::kIdle);
  EXPECT_TRUE(f.frame().close());
  EXPECT_EQ(boxes.size(), 2u);
}

TEST(MainWindowTest, CtrlUOpensTheAddEditUrlDialogForTheSelectedSubject) {
  WindowFixture f;
  f.OpenNewsDocument();
  QTest::mouseClick(f.pane(0)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(0, 1));
  ASSERT_TRUE(Eventually([&] { return f.pane(1)->list()->model()->rowCount() == 2; }));
  std::vector<std::string> seen;
  // Records the dialog's name with its subject and search labels and then cancels, so the document
  // gains no result.
  test::ModalScript script([&](QWidget* modal) {
    seen.push_back(modal->objectName().toStdString());
    if (auto* subject = modal->findChild<QLabel*>(QStringLiteral("1004"))) {
      seen.push_back(subject->text().toStdString());
    }
    if (auto* search = modal->findChild<QLabel*>(QStringLiteral("1003"))) {
      seen.push_back(search->text().toStdString());
    }
    if (auto* cancel = modal->findChild<QPushButton*>(QStringLiteral("2"))) cancel->click();
  });
  // Ctrl+U is Add Result (the Unattended Preferences item only shows the hint).
  QTest::keyClick(f.pane(0)->list(), Qt::Key_U, Qt::ControlModifier);
  // Both searches of Gardening are selected here, and the dialog names Manual, the first of them.
  EXPECT_EQ(seen, (std::vector<std::string>{"URLEDIT", "Gardening", "Manual"}));
  // The keyboard goes back to the active pane's list.
  EXPECT_TRUE(Eventually([&] { return f.frame().focusWidget() == f.pane(0)->list(); }));
}

TEST(MainWindowTest, VerticalLayoutShowsItsNoteAndFlipsTheSetting) {
  WindowFixture f;
  f.OpenNewsDocument();
  std::vector<std::string> boxes;
  test::ModalScript script(test::ModalScript::RecordAndAccept(&boxes));
  // The fixture starts with upright dividers, so one trigger turns the stored setting off. The
  // splitter must keep its orientation, as the box tells the user.
  f.frame().CommandAction(cmd::kVerticalLayout)->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Note: This setting will take effect next time you start the program");
  EXPECT_FALSE(IsVerticalLayout(f.app().program_path()));
  EXPECT_EQ(f.frame().splitter()->orientation(), Qt::Horizontal)
      << "the layout waits for a restart";
}

TEST(MainWindowTest, TheStopButtonIsEnabledOnlyWhileASearchRuns) {
  WindowFixture f;
  f.OpenNewsDocument();
  auto* toolbar = f.frame().findChild<QToolBar*>(QStringLiteral("59392"));
  // The button widgets are fetched, not the actions, because it is the visible buttons that must
  // follow the state of the search.
  QWidget* stop = toolbar->widgetForAction(f.frame().CommandAction(cmd::kStopSearch));
  QWidget* go = toolbar->widgetForAction(f.frame().CommandAction(cmd::kSearchAllSubjects));
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_TRUE(go->isEnabled());
  // The buttons follow the rules without a menu being opened.
  f.app().doc().set_search_state(SearchState::kSearching);
  EXPECT_TRUE(Eventually([&] { return stop->isEnabled() && !go->isEnabled(); }));
  // Once a stop has been requested the button is disabled again, although the search has not yet
  // reached idle. Starting a new search is only expected to be possible after that.
  f.app().doc().set_search_state(SearchState::kStopRequested);
  EXPECT_TRUE(Eventually([&] { return !stop->isEnabled(); }));
  f.app().doc().set_search_state(SearchState::kIdle);
  EXPECT_TRUE(Eventually([&] { return go->isEnabled(); }));
}

TEST(MainWindowTest, TheRecentFileListOpensItsDocuments) {
  WindowFixture f;
  f.OpenNewsDocument();
  const std::string news = f.app().doc().path_name();
  ASSERT_FALSE(news.empty());
  // Empties the document first, so that the loaded state and the title seen at the end can only
  // come from the menu entry.
  f.app().doc().DeleteContents();
  ASSERT_FALSE(f.app().doc().loaded());
  QMenu* file = f.frame().menuBar()->findChild<QMenu*>(QStringLiteral("File"));
  ASSERT_NE(file, nullptr);
  // Stands in for the user opening the File menu: whatever the menu prepares on opening is done,
  // without a popup that would have to be closed.
  emit file->aboutToShow();
  QAction* first = nullptr;
  for (QAction* action : file->actions()) {
    if (action->objectName() == QStringLiteral("57616")) first = action;
  }
  ASSERT_NE(first, nullptr);
  // The entry consists of a number and the full path. The ampersand makes the 1 its access key.
  EXPECT_EQ(first->text(), QStringLiteral("&1 ") + QString::fromStdString(news));
  first->trigger();
  EXPECT_TRUE(f.app().doc().loaded());
  EXPECT_EQ(f.frame().windowTitle(), QStringLiteral("News - Vabix"));
}

TEST(MainWindowTest, HelpCommandsOpenTheHelpPagesBesideTheProgram) {
  WindowFixture f;
  f.frame().CommandAction(cmd::kHelpIndex)->trigger();
  f.frame().CommandAction(cmd::kUsingHelp)->trigger();
  QTest::keyClick(&f.frame(), Qt::Key_F1);
  // The expected address is built from the fixture's folder, since the help pages are looked for
  // beside the program. The fixture collects the addresses in the order of the three commands: the
  // index, the index with its #using-help section, and the index again for F1.
  const QString index =
      QUrl::fromLocalFile(QString::fromStdString(f.folder().File("help/index.html"))).toString();
  ASSERT_EQ(f.opened_urls().size(), 3u);
  EXPECT_EQ(f.opened_urls()[0].toString(), index);
  EXPECT_EQ(f.opened_urls()[1].toString(), index + QStringLiteral("#using-help"));
  EXPECT_EQ(f.opened_urls()[2].toString(), index);
}

TEST(MainWindowTest, CtrlPOffersToPrintTheActivePane) {
#ifndef VABIX_HAVE_PRINT_SUPPORT
  // Skipping also returns from the test, so nothing below runs in such a build.
  GTEST_SKIP() << "built without Qt's print support: Print does nothing";
#endif
  WindowFixture f;
  std::vector<std::string> seen;
  test::ModalScript script([&](QWidget* modal) {
    // The print dialog is recognized by its class, unlike the program's own dialogs, which are
    // told apart by object name. Rejecting it keeps anything from being printed.
    seen.push_back(modal->metaObject()->className());
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  QTest::keyClick(f.pane(0)->list(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(seen, std::vector<std::string>{"QPrintDialog"});
}

TEST(MainWindowTest, ToolbarAndStatusBarCanBeHiddenFromTheViewMenu) {
  WindowFixture f;
  auto* toolbar = f.frame().findChild<QToolBar*>(QStringLiteral("59392"));
  QAction* show_toolbar = f.frame().CommandAction(cmd::kToolbar);
  QAction* show_status = f.frame().CommandAction(cmd::kStatusBar);
  EXPECT_TRUE(show_toolbar->isChecked());
  show_toolbar->trigger();
  // isHidden tells whether the widget itself was hidden, whatever the state of the window around
  // it. The check mark in the menu has to change along with it.
  EXPECT_TRUE(toolbar->isHidden());
  EXPECT_FALSE(show_toolbar->isChecked());
  show_status->trigger();
  EXPECT_TRUE(f.frame().statusBar()->isHidden());
  // Both bars are brought back, which shows that the same command works in either direction.
  show_status->trigger();
  show_toolbar->trigger();
  EXPECT_FALSE(toolbar->isHidden());
  EXPECT_FALSE(f.frame().statusBar()->isHidden());
}

}  // namespace
}  // namespace vabix
