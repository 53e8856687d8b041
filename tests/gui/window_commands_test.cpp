/*
 * Drives the main window with keys, clicks and menu actions and compares what it shows with the
 * core behind it. Most tests open the News document through WindowFixture, fill the results of its
 * subject Gardening and then act on one of the three panes: 0 for Subjects, 1 for Searches and 2
 * for Results. The window can follow the core with a delay, so visible effects are mostly awaited
 * with Eventually, while stored values are read directly. Commands that open a modal window need a
 * ModalScript in place before they are triggered.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <map>
#include <set>

#include "core/app/commands.h"
#include "core/app/panes.h"
#include "core/document/is_doc.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/results_pane.h"
#include "modal_script.h"
#include "platform/profile.h"
#include "window_fixture.h"

// The window's keys, View toggles and result commands, driven as the user
// drives them.
namespace vabix {
namespace {

using test::Eventually;
using test::WindowFixture;

QString PaneText(WindowFixture& f, const char* id) {
  QLabel* label = f.frame().statusBar()->findChild<QLabel*>(QString::fromLatin1(id));
  return label == nullptr ? QStringLiteral("<none>") : label->text();
}

// Finds the action whose name is exactly the command's number. The actions made for keys have
// names beginning with "accel-" and are not found this way.
QAction* Action(WindowFixture& f, int id) {
  return f.frame().findChild<QAction*>(QString::number(id));
}

// Gardening with `results` results of its search WebCrawler, the subject
// selected by a click and the Results pane filled.
void ShowGardening(WindowFixture& f, const std::vector<std::pair<std::string, char>>& results) {
  f.OpenNewsDocument();
  // Numbers the addresses, so each result gets a URL of its own.
  int n = 0;
  for (const auto& [title, status] : results) {
    ASSERT_TRUE(f.AddResult("Gardening", "WebCrawler", title,
                            "http://garden.example.org/" + std::to_string(n++), status));
  }
  // Row 1 of the Subjects pane is Gardening. The click goes to the viewport, because that is the
  // part of a Qt list that receives the mouse.
  QTest::mouseClick(f.pane(0)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(0, 1));
  // Two rows are the two searches of Gardening, so this waits until the click has reached the
  // Searches pane.
  ASSERT_TRUE(Eventually([&] { return f.pane(1)->list()->model()->rowCount() == 2; }));
  // The end of loading is not enough, as the visible list may still lag behind. A test may go on
  // when its row count equals the number of results in the core.
  ASSERT_TRUE(Eventually([&] {
    return !f.app().doc().results_loading() && f.pane(2)->list()->model()->rowCount() ==
                                                   static_cast<int>(f.app().results_pane().size());
  }));
}

void ClickResult(WindowFixture& f, int row) {
  QTest::mouseClick(f.pane(2)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(2, row));
  // Waits for the selection to arrive in the core, since the keys and commands sent next work on
  // that and not on the visible list.
  ASSERT_TRUE(Eventually([&] { return f.app().results_pane().SelectedCount() == 1; }));
}

// Compares the shortcuts found in the window with the command table. Keys are collected first,
// with the names of the actions bound to them, so a double binding shows up as a list of two.
TEST(WindowKeysTest, EveryAcceleratorIsBoundOnceToItsCommand) {
  WindowFixture f;
  std::map<QKeySequence, QStringList> bound;
  for (QAction* action : f.frame().findChildren<QAction*>()) {
    for (const QKeySequence& key : action->shortcuts()) bound[key] << action->objectName();
  }
  for (const CommandInfo& info : CommandTable()) {
    for (std::string_view key : info.accelerators) {
      // A command may leave places for accelerators unused, and an empty one is no key to look
      // for.
      if (key.empty()) continue;
      const QKeySequence sequence = QKeySequence::fromString(
          QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())),
          QKeySequence::PortableText);
      ASSERT_FALSE(sequence.isEmpty()) << key;
      ASSERT_EQ(bound[sequence].size(), 1) << key << ": an ambiguous key runs nothing";
      // The dash after the number belongs to the comparison: without it "accel-12" would also
      // accept an action of command 123.
      EXPECT_TRUE(bound[sequence].first().startsWith(QStringLiteral("accel-%1-").arg(info.id)))
          << key;
    }
  }
}

TEST(WindowKeysTest, CtrlCAndCtrlInsertCopyOnlyWithAResultSelected) {
  WindowFixture f;
  int copies = 0;
  // Replaces the copy command by a counter, so the clipboard is left alone and both keys can be
  // counted.
  f.app().pane_state().hooks.commands[cmd::kCopy] = [&] { ++copies; };
  ShowGardening(f, {{"Old Roses", 'N'}});
  QListView* results = f.pane(2)->list();
  // A disabled command does nothing, also by its key.
  f.app().results_pane().SelectAll(false);
  QTest::keyClick(results, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copies, 0);

  ClickResult(f, 0);
  QTest::keyClick(results, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(results, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(copies, 2);
}

TEST(WindowKeysTest, EnterAndDoubleClickOpenAResultOrASearchPage) {
  WindowFixture f;
  int launched = 0;
  int pages = 0;
  // Both hooks just count, so no page is opened and the two kinds of opening can be told apart.
  f.app().pane_state().hooks.launch_result = [&] { ++launched; };
  f.app().pane_state().hooks.show_search_page = [&] { ++pages; };
  ShowGardening(f, {{"Old Roses", 'N'}});

  QTest::keyClick(f.pane(0)->list(), Qt::Key_Return);
  EXPECT_EQ(launched + pages, 0) << "nothing on the Subjects pane";

  ClickResult(f, 0);
  QTest::keyClick(f.pane(2)->list(), Qt::Key_Return);
  EXPECT_EQ(launched, 1);
  QTest::mouseDClick(f.pane(2)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(2, 0));
  // Exactly one more than before: the presses that make up a double click must not launch the
  // result a second time.
  EXPECT_EQ(launched, 2);

  QTest::mouseDClick(f.pane(1)->list()->viewport(), Qt::LeftButton, {}, f.RowCenter(1, 0));
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(launched, 2);
}

TEST(WindowKeysTest, RightOnAWideResultsListSwitchesPanesInsteadOfScrolling) {
  WindowFixture f;
  // The long title makes the line wider than the pane, so the list has room to scroll and would
  // use the Right key itself if it were given it.
  ShowGardening(f, {{"Roses " + std::string(400, 'w'), 'N'}});
  QListView* results = f.pane(2)->list();
  ClickResult(f, 0);
  ASSERT_EQ(f.app().pane_state().active, PaneId::kResults);
  QScrollBar* bar = results->horizontalScrollBar();
  ASSERT_TRUE(Eventually([&] { return bar->maximum() > 0; }));
  bar->setValue(0);
  // Right moves from the last pane on to the first, so Results is followed by Subjects.
  QTest::keyClick(results, Qt::Key_Right);
  EXPECT_EQ(f.app().pane_state().active, PaneId::kSubjects);
  EXPECT_EQ(bar->value(), 0);
  // Keys the window does not take act in the list as usual.
  QTest::keyClick(f.pane(0)->list(), Qt::Key_Down);
  EXPECT_TRUE(Eventually([&] { return f.app().subjects_pane().current() == 1u; }));
}

TEST(WindowPanesTest, HeaderClicksEmptyAndRefillTheResultsAndSelectEveryResult) {
  WindowFixture f;
  ShowGardening(f, {{"Old Roses", 'N'}, {"Pruning", 'N'}});
  QAbstractItemModel* results = f.pane(2)->list()->model();
  ASSERT_EQ(results->rowCount(), 2);

  // The first click on the Searches header ends with an empty results list, the second brings both
  // results back.
  QTest::mouseClick(f.pane(1)->header(), Qt::LeftButton);
  EXPECT_TRUE(Eventually([&] { return results->rowCount() == 0; }));
  EXPECT_EQ(PaneText(f, "2002"), QStringLiteral("0"));
  QTest::mouseClick(f.pane(1)->header(), Qt::LeftButton);
  EXPECT_TRUE(Eventually([&] { return results->rowCount() == 2; }));

  // The Results header selects and clears without reloading.
  QItemSelectionModel* selection = f.pane(2)->list()->selectionModel();
  QTest::mouseClick(f.pane(2)->header(), Qt::LeftButton);
  EXPECT_TRUE(f.pane(2)->IsActive());
  EXPECT_TRUE(Eventually([&] { return selection->selectedRows().isEmpty(); }));
  QTest::mouseClick(f.pane(2)->header(), Qt::LeftButton);
  EXPECT_TRUE(Eventually([&] { return selection->selectedRows().size() == 2; }));
  EXPECT_EQ(f.app().results_pane().SelectedCount(), 2u);
  EXPECT_EQ(results->rowCount(), 2);
}

TEST(WindowPanesTest, AClickBelowTheLinesLeavesTheSelection) {
  WindowFixture f;
  ShowGardening(f, {{"Old Roses", 'N'}, {"Pruning", 'N'}});
  QListView* list = f.pane(2)->list();
  ASSERT_EQ(list->model()->rowCount(), 2);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, f.RowCenter(2, 1));
  EXPECT_TRUE(Eventually([&] { return f.app().results_pane().SelectedRows().size() == 1; }));
  // A point two pixels above the lower edge of the pane. The check that follows makes sure that no
  // line reaches down to it.
  const QPoint blank(f.RowCenter(2, 1).x(), list->viewport()->height() - 2);
  ASSERT_FALSE(list->indexAt(blank).isValid());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, blank);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, blank);
  // Waiting for a condition cannot show that nothing happens, so pending events are handled first
  // and the selection is compared afterwards.
  QCoreApplication::processEvents();
  EXPECT_EQ(f.app().results_pane().SelectedRows(), std::vector<size_t>{1});
  EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
  EXPECT_TRUE(f.opened_urls().empty()) << "a double click on no line opens nothing";
}

TEST(WindowPanesTest, TabMovesThroughThePanesAndTheBlueHeaderFollows) {
  WindowFixture f;
  f.OpenNewsDocument();
  f.pane(0)->list()->setFocus();
  ASSERT_TRUE(Eventually([&] { return f.pane(0)->list()->hasFocus(); }));
  // Starts on pane 0, so the last step checks that Tab goes from Results back to Subjects.
  for (int next : {1, 2, 0}) {
    // The key is sent to whichever widget has the focus, as from a keyboard, so every step depends
    // on the one before.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(Eventually([&] { return f.pane(next)->list()->hasFocus(); })) << next;
    EXPECT_EQ(static_cast<int>(f.app().pane_state().active), next);
    // Looks at all three headers, so a former pane that stayed marked would fail too.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.pane(i)->IsActive(), i == next) << next << i;
  }
}

TEST(WindowPanesTest, ButtonsAndListsAreNamedForScreenReaders) {
  WindowFixture f;
  auto* toolbar = f.frame().findChild<QToolBar*>(QStringLiteral("59392"));
  ASSERT_NE(toolbar, nullptr);
  const auto button_text = [&](int id) {
    auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(Action(f, id)));
    return button == nullptr ? QStringLiteral("<none>") : button->text();
  };
  EXPECT_EQ(button_text(cmd::kOpen), QStringLiteral("Open"));
  EXPECT_EQ(button_text(cmd::kSetMonitored), QStringLiteral("Monitored"));
  EXPECT_EQ(button_text(cmd::kSearchAllSubjects), QStringLiteral("All Subjects (Go)"));
  const char* names[] = {"Subjects", "Searches", "Results"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.pane(i)->list()->accessibleName(), QString::fromLatin1(names[i]));
  }
}

TEST(WindowPanesTest, StackedPanesShareTheHeight) {
  WindowFixture f(/*vertical=*/false);
  const QList<int> sizes = f.frame().splitter()->sizes();
  ASSERT_EQ(sizes.size(), 3);
  const int third = f.frame().splitter()->height() / 3;
  // The handles between the panes take some of the height and the division drops a remainder, so a
  // few pixels are allowed. With a height of 600 a pane may have 194 to 206.
  for (int size : sizes) EXPECT_LE(std::abs(size - third), 6) << size << " of " << third;
  EXPECT_EQ(f.pane(0)->width(), f.frame().splitter()->width());
}

// Types the same title and address twice. The second turn opens the dialog again but must leave
// one result in the list.
TEST(WindowResultsTest, CtrlUAddsATypedResultOnceToTheManualSearch) {
  WindowFixture f;
  ShowGardening(f, {});
  int shown = 0;
  test::ModalScript script([&](QWidget* modal) {
    ++shown;
    auto* title = modal->findChild<QLineEdit*>(QStringLiteral("1005"));
    auto* url = modal->findChild<QLineEdit*>(QStringLiteral("1006"));
    // Another window lacks these fields and is left alone; the count of windows is raised for it
    // all the same.
    if (title == nullptr || url == nullptr) return;
    QTest::keyClicks(title, QStringLiteral("Compost Heaps"));
    QTest::keyClicks(url, QStringLiteral("http://compost.example.org/"));
    QTest::keyClick(url, Qt::Key_Return);
  });
  QAbstractItemModel* model = f.pane(2)->list()->model();
  for (int time = 0; time < 2; ++time) {
    // Without a window manager nobody hands the activation back after a
    // dialog, and keys reach the window's shortcuts only while it is active.
    QApplication::setActiveWindow(&f.frame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.frame()));
    QTest::keyClick(f.pane(0)->list(), Qt::Key_U, Qt::ControlModifier);
    // Checked first, so a key that did not reach the window is told apart from a result that was
    // not stored.
    ASSERT_EQ(shown, time + 1);
    ASSERT_TRUE(Eventually([&] { return model->rowCount() == 1; })) << time;
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Compost Heaps"));
    EXPECT_EQ(PaneText(f, "2002"), QStringLiteral("1"));
  }
}

TEST(WindowResultsTest, EachSetterKeySetsItsLetterOnTheSelectedResult) {
  WindowFixture f;
  ShowGardening(f, {{"Old Roses", 'N'}});
  // Every status stays in view, so the row stays selected throughout.
  Action(f, cmd::kIncludeOld)->trigger();
  Action(f, cmd::kIncludeRejects)->trigger();
  // Both toggles load the list again, so the row is awaited before it is clicked.
  ASSERT_TRUE(Eventually([&] { return f.pane(2)->list()->model()->rowCount() == 1; }));
  ClickResult(f, 0);
  const int64_t record = RowRecordNumber(f.app().results_pane(), 0);
  // Loads the record afresh from the table on each call, so the letters are the stored ones and
  // not those of the row in memory.
  const auto stored = [&] {
    CResult result;
    LoadResult(*DocumentResultTable(f.app()), result, record);
    return std::string{result.status(), result.type(), result.viewed()};
  };
  // The cases build on one another, starting from NNN. Ctrl+W changes just the second letter (NDN)
  // and Ctrl+G the third (NDY); with Shift they go back to N one after the other. The last four
  // keys change the first letter and leave the others alone.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* letters;  // STAT, TYPE, VIEWED afterwards
  } cases[] = {
      {Qt::Key_W, Qt::ControlModifier, "NDN"},
      {Qt::Key_G, Qt::ControlModifier, "NDY"},
      {Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, "NNY"},
      {Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier, "NNN"},
      {Qt::Key_M, Qt::ControlModifier, "MNN"},
      {Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, "ONN"},
      {Qt::Key_R, Qt::ControlModifier, "RNN"},
      {Qt::Key_N, Qt::ControlModifier, "NNN"},
  };
  for (const auto& c : cases) {
    QTest::keyClick(f.pane(2)->list(), c.key, c.modifiers);
    EXPECT_EQ(stored(), c.letters) << QKeySequence(c.key | c.modifiers).toString().toStdString();
    // The next key works on the selection, so the remaining cases would mean nothing once it is
    // lost.
    ASSERT_EQ(f.app().results_pane().SelectedCount(), 1u);
  }
}

// Rejected results are not included here, so a result leaves the list as soon as its status
// becomes R. The test above includes them to keep its row.
TEST(WindowResultsTest, CtrlRRemovesTheRejectedRowAtOnce) {
  WindowFixture f;
  ShowGardening(f, {{"Old Roses", 'N'}, {"Pruning", 'N'}});
  ClickResult(f, 1);
  QTest::keyClick(f.pane(2)->list(), Qt::Key_R, Qt::ControlModifier);
  QAbstractItemModel* model = f.pane(2)->list()->model();
  EXPECT_TRUE(Eventually([&] { return model->rowCount() == 1; }));
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Old Roses"));
  EXPECT_EQ(PaneText(f, "2002"), QStringLiteral("1"));
}

TEST(WindowResultsTest, DeletedResultsCountInShowStatusUntilPackAndReindex) {
  WindowFixture f;
  ShowGardening(f, {{"Old Roses", 'N'}, {"Pruning", 'N'}});
  ClickResult(f, 1);
  std::vector<std::string> seen;
  test::ModalScript script([&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen.push_back((box->windowTitle() + QStringLiteral(": ") + box->text()).toStdString());
      // The question about deleting has a Yes button, while the notice after packing has none and
      // is closed with its default button.
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      (yes != nullptr ? yes : box->defaultButton())->click();
    } else if (modal->objectName() == QStringLiteral("DBSTATUS")) {
      seen.push_back("101=" +
                     modal->findChild<QLabel*>(QStringLiteral("101"))->text().toStdString());
      QTest::keyClick(modal, Qt::Key_Escape);
    }
  });
  QTest::keyClick(f.pane(2)->list(), Qt::Key_Delete);
  ASSERT_TRUE(Eventually([&] { return f.pane(2)->list()->model()->rowCount() == 1; }));
  EXPECT_EQ(PaneText(f, "2002"), QStringLiteral("1"));

  Action(f, cmd::kShowStatus)->trigger();
  Action(f, cmd::kPackReindex)->trigger();
  Action(f, cmd::kShowStatus)->trigger();
  // Deleting only marks the record: the list shows one result, but the status dialog still counts
  // 2. After the pack the count falls to 1. The order of the entries also shows that each window
  // came up once.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Warning: Are you sure you want to delete Pruning from SEARCH:WebCrawler?",
                      "101=2", "Notice: Database pack successfully completed.", "101=1"}));
}

TEST(WindowViewTest, ThePairsStayApartAndComeBackWhenTheDocumentOpens) {
  WindowFixture f;
  f.OpenNewsDocument();
  const std::string news = f.app().doc().path_name();
  // Reads an option from the document's own file. A key that was never written gives "?" and so
  // differs from a stored 0.
  const auto key = [&](const char* name) {
    return platform::ReadProfileString(news, "View", name, "?", 8);
  };
  const auto checked = [&](int id) { return Action(f, id)->isChecked(); };

  // Sets first one option of a pair and then the other. The second must switch the first off, in
  // the menu as well as in the file, where the two values read together give "10".
  Action(f, cmd::kExNonMonitored)->trigger();
  Action(f, cmd::kExMonitored)->trigger();
  EXPECT_TRUE(checked(cmd::kExMonitored));
  EXPECT_FALSE(checked(cmd::kExNonMonitored));
  EXPECT_EQ(key("ExMonitored") + key("ExNonMonitored"), "10");

  Action(f, cmd::kExViewed)->trigger();
  Action(f, cmd::kExNonViewed)->trigger();
  EXPECT_FALSE(checked(cmd::kExViewed));
  EXPECT_TRUE(checked(cmd::kExNonViewed));
  EXPECT_EQ(key("ExViewed") + key("ExNonViewed"), "01");

  ASSERT_TRUE(checked(cmd::kAlphabetical));
  // One of the two sort orders is always in force, so switching Alphabetical off switches Sort By
  // Date on.
  Action(f, cmd::kAlphabetical)->trigger();
  EXPECT_FALSE(checked(cmd::kAlphabetical));
  EXPECT_TRUE(checked(cmd::kSortByDate));
  EXPECT_EQ(key("Alpha") + key("ByDate"), "01");
  EXPECT_EQ(PaneText(f, "2003"), QStringLiteral("UMnV"));

  // Another document shows its own options; News brings its own back.
  const std::string dir = f.folder().MakeFolder("Other.DIR");
  // This document has no View section and so opens with the default options, which differ from
  // those just set for News.
  const std::string other =
      f.folder().Write("Other.NUT", "[VABIX]\r\nVersion=1.1\r\nTitle=Other\r\nDir=" + dir + "\r\n");
  ASSERT_EQ(f.app().doc().OnOpenDocument(other), 1);
  f.frame().RefreshFromCore();
  EXPECT_FALSE(checked(cmd::kExMonitored));
  EXPECT_TRUE(checked(cmd::kAlphabetical));
  EXPECT_EQ(PaneText(f, "2003"), QStringLiteral("U"));

  ASSERT_EQ(f.app().doc().OnOpenDocument(news), 1);
  f.frame().RefreshFromCore();
  EXPECT_TRUE(checked(cmd::kExMonitored));
  EXPECT_FALSE(checked(cmd::kExNonMonitored));
  EXPECT_FALSE(checked(cmd::kExViewed));
  EXPECT_TRUE(checked(cmd::kExNonViewed));
  EXPECT_FALSE(checked(cmd::kAlphabetical));
  EXPECT_TRUE(checked(cmd::kSortByDate));
  EXPECT_EQ(PaneText(f, "2003"), QStringLiteral("UMnV"));
}

// One toggle interrupts the load started by another. The rejected "Compost" is hidden at first, so
// two rows grow to three once both toggles are in force.
TEST(WindowViewTest, AToggleDuringALoadEndsItAndLoadsOnceMore) {
  WindowFixture f;
  ShowGardening(f, {{"Old Roses", 'N'}, {"Pruning", 'N'}, {"Compost", 'R'}});
  ASSERT_EQ(f.pane(2)->list()->model()->rowCount(), 2);

  // Include Rejects starts a load; Include Old, chosen while it pumps,
  // re-requests it.
  QStringList count_while_loading;
  bool toggled = false;
  // An interval of 0 fires whenever events are handled, and so also while the load lets events
  // through. That is the one moment at which the second toggle can cut in.
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (toggled || !f.app().doc().results_loading()) return;
    // Set before the trigger, because the nested command may handle events itself and let the
    // timer in again.
    toggled = true;
    count_while_loading << PaneText(f, "2002");
    Action(f, cmd::kIncludeOld)->trigger();
    count_while_loading << PaneText(f, "2002");
  });
  poll.start();
  Action(f, cmd::kIncludeRejects)->trigger();
  poll.stop();

  // If the timer never met a running load, the checks below would pass without testing anything.
  ASSERT_TRUE(toggled);
  EXPECT_EQ(count_while_loading, (QStringList{QStringLiteral("LDNG"), QStringLiteral("LDNG")}));
  EXPECT_FALSE(f.app().doc().results_loading());
  // The interrupted load has to be counted off too, or the window would go on believing that it is
  // loading.
  EXPECT_EQ(f.app().pane_state().loading_count, 0);
  QAbstractItemModel* model = f.pane(2)->list()->model();
  EXPECT_TRUE(Eventually([&] { return model->rowCount() == 3; })) << "loaded once, not twice";
  EXPECT_EQ(PaneText(f, "2002"), QStringLiteral("3"));
  EXPECT_EQ(PaneText(f, "2001"), QStringLiteral("NMOR"));
}

TEST(WindowHelpTest, AboutShowsNameAndVersionUnwrappedAndEscapeClosesIt) {
  WindowFixture f;
  QString text;
  // Stays false when no label with the informative text is found, so a missing text fails like a
  // wrapped one.
  bool one_line = false;
  test::ModalScript script([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    text = box->text();
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (label->text() != box->informativeText()) continue;
      // A label at least as wide as its text on a single line has no need to wrap it.
      one_line = label->width() >= label->fontMetrics().horizontalAdvance(label->text());
    }
    QTest::keyClick(box, Qt::Key_Escape);
  });
  Action(f, cmd::kAbout)->trigger();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Vabix Version "))) << text.toStdString();
  EXPECT_TRUE(one_line);
}

}  // namespace
}  // namespace vabix
