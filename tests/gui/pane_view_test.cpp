/*
 * Checks that a list view and the ListPane behind it stay in step in both directions. Rows and
 * selection set on the pane must show up through the view's Qt model, while clicks and keys must
 * change the pane or come out as signals. The fixture starts its tests from three published rows
 * in a visible view. The PaneModelTest cases build their own panes to check when row changes are
 * published, either gathered or at once. Results that arrive later are awaited with Eventually.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "core/ui/list_pane.h"
#include "gui/ui/is_view.h"

namespace vabix {
namespace {

// Polls for `condition`; the bound only catches a hang, so a slow machine
// makes the wait longer, never the outcome different.
bool Eventually(const std::function<bool()>& condition) {
  // qWaitFor processes events while it polls, so the view's timers and queued signals can run, and
  // it returns as soon as the condition holds.
  return QTest::qWaitFor(condition, 20000);
}

// visualRect is in viewport coordinates, so the mouse events must be sent to list->viewport(), not
// to the list.
QPoint RowCenter(QListView* list, int row) {
  return list->visualRect(list->model()->index(row, 0)).center();
}

class PaneViewTest : public testing::Test {
 protected:
  PaneViewTest() : pane_(ListPane::SelectionMode::kExtended) {
    // The rows are added out of order and in mixed case. The pane sorts them as alpha, Beta,
    // Gamma; a plain byte comparison would put alpha last.
    for (const char* text : {"Gamma", "alpha", "Beta"}) pane_.AddSorted(text);
    view_ = std::make_unique<CIsView>(1, QStringLiteral("Searches"), pane_);
    view_->resize(300, 300);
    view_->show();
    // Publishes the pending rows now, so tests can read the model without waiting.
    view_->model()->Flush();
  }

  // The pane is declared before the view that refers to it: members are destroyed in reverse
  // order, so the view goes first.
  ListPane pane_;
  std::unique_ptr<CIsView> view_;
};

TEST_F(PaneViewTest, ShowsThePaneRowsInItsOrder) {
  QAbstractItemModel* model = view_->list()->model();
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("alpha"));
  EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("Gamma"));
  EXPECT_EQ(view_->objectName(), QStringLiteral("Searches"));
  EXPECT_EQ(view_->list()->objectName(), QStringLiteral("100"));
}

TEST_F(PaneViewTest, SelectionFollowsThePaneAndThePaneFollowsClicks) {
  pane_.SelectAll(true);
  EXPECT_EQ(view_->list()->selectionModel()->selectedRows().size(), 3);

  QSignalSpy changed(view_.get(), &CIsView::UserSelectionChanged);
  // A plain click replaces the three-row selection with row 1. The pane is up to date at once, but
  // the signal may come later and is waited for.
  QTest::mouseClick(view_->list()->viewport(), Qt::LeftButton, {}, RowCenter(view_->list(), 1));
  EXPECT_EQ(pane_.SelectedRows(), std::vector<size_t>{1});
  EXPECT_EQ(pane_.current(), 1u);
  ASSERT_TRUE(Eventually([&] { return changed.count() == 1; }));
  EXPECT_EQ(changed.first().first().toInt(), 1);

  // With Ctrl held, row 2 joins the selection and row 1 stays.
  QTest::mouseClick(view_->list()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    RowCenter(view_->list(), 2));
  EXPECT_EQ(pane_.SelectedRows(), (std::vector<size_t>{1, 2}));
}

TEST_F(PaneViewTest, HeaderRightButtonAndEnterAreReported) {
  QSignalSpy header(view_.get(), &CIsView::HeaderPressed);
  QSignalSpy right(view_.get(), &CIsView::RightPressed);
  QSignalSpy activated(view_.get(), &CIsView::RowActivated);

  QTest::mouseClick(view_->header(), Qt::LeftButton);
  EXPECT_EQ(header.count(), 1);

  QTest::mouseClick(view_->list()->viewport(), Qt::RightButton, {}, RowCenter(view_->list(), 2));
  ASSERT_EQ(right.count(), 1);
  EXPECT_EQ(right.first().at(1).toInt(), 2);
  EXPECT_TRUE(pane_.SelectedRows().empty())
      << "the core, not the view, selects on the right button";
  // This point lies below the three rows, and a press on no row is reported as -1.
  QTest::mouseClick(view_->list()->viewport(), Qt::RightButton, {}, QPoint(5, 290));
  EXPECT_EQ(right.last().at(1).toInt(), -1);

  view_->list()->setFocus();
  // Return and the double click each activate a row, which makes the expected count 2.
  QTest::keyClick(view_->list(), Qt::Key_Return);
  QTest::mouseDClick(view_->list()->viewport(), Qt::LeftButton, {}, RowCenter(view_->list(), 0));
  EXPECT_EQ(activated.count(), 2);
}

TEST_F(PaneViewTest, ScrollsSidewaysAsFarAsTheLongestRowAddedLater) {
  QScrollBar* bar = view_->list()->horizontalScrollBar();
  EXPECT_EQ(bar->maximum(), 0);
  pane_.AddSorted("Delta " + std::string(300, 'w'));
  view_->model()->Flush();
  // The scroll range may be recomputed after the flush, so it is polled.
  EXPECT_TRUE(Eventually([&] { return bar->maximum() > 0; }));
}

TEST_F(PaneViewTest, HeaderIsBlueOnlyWhileActive) {
  const auto header_pixel_colors = [&] {
    QImage image = view_->header()->grab().toImage();
    std::set<QRgb> colors;
    // Two pixels are skipped on every side to leave out the edge, and the mask drops the alpha
    // byte.
    for (int y = 2; y < image.height() - 2; ++y) {
      for (int x = 2; x < image.width() - 2; ++x) colors.insert(image.pixel(x, y) & 0xFFFFFF);
    }
    return colors;
  };
  const auto has_blue = [](const std::set<QRgb>& colors) {
    for (QRgb c : colors) {
      // Red and green must be low as well, because white also has blue at 255.
      if (qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) < 80) return true;
    }
    return false;
  };
  view_->SetActive(false);
  EXPECT_FALSE(has_blue(header_pixel_colors()));
  view_->SetActive(true);
  EXPECT_TRUE(has_blue(header_pixel_colors()));
}

TEST_F(PaneViewTest, HeaderKeepsItsWhiteGroundUnderADarkTheme) {
  QPalette dark = view_->palette();
  // The dark window colour and the automatic fill would both darken the header if it did not paint
  // its own ground.
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  view_->header()->setPalette(dark);
  view_->header()->setAutoFillBackground(true);
  const QImage image = view_->header()->grab().toImage();
  EXPECT_EQ(image.pixel(4, PaneHeader::kHeight / 2) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(PaneModelTest, ABurstOfRowsIsPublishedTogetherAndStaysInStep) {
  ListPane pane(ListPane::SelectionMode::kExtended);
  CIsView view(2, QStringLiteral("Results"), pane);
  view.resize(300, 300);
  view.show();
  QSignalSpy resets(view.model(), &QAbstractItemModel::modelReset);
  // 7919 shares no factor with 100000, so each number from 0 to 99999 occurs once, in scattered
  // order: i = 1 gives 7919 and i = 13 gives 2947. The largest product, about 792 million, fits in
  // an int.
  for (int i = 0; i < 100000; ++i) pane.AddSorted("row " + std::to_string(i * 7919 % 100000));
  // The loop above never returns to the event loop, so a timed publish cannot have run yet.
  EXPECT_LT(view.model()->rowCount(), 100000) << "rows wait for the next publish";
  ASSERT_TRUE(Eventually([&] { return view.model()->rowCount() == 100000; }));
  EXPECT_LE(resets.count(), 2);
  EXPECT_EQ(view.model()->index(0, 0).data().toString(), QStringLiteral("row 0"));
}

TEST(PaneModelTest, ALoneChangeIsPublishedAsItHappens) {
  ListPane pane(ListPane::SelectionMode::kExtended);
  for (const char* text : {"a", "b", "c"}) pane.AddSorted(text);
  // With burst_ms at 0 each change is published inside the pane call, so the counts are checked
  // without waiting.
  ListPaneModel model(pane, nullptr, /*burst_ms=*/0);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  pane.RemoveAt(1);
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(model.rowCount(), 2);
  // Removing row 1 left a and c, so bb sorts between them at index 1. Argument 1 of rowsInserted
  // is the first new row.
  pane.AddSorted("bb");
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted.first().at(1).toInt(), 1);
  EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("bb"));
  // Single changes must use row signals, since a model reset would make an attached view drop its
  // selection and current row.
  EXPECT_EQ(resets.count(), 0);
}

}  // namespace
}  // namespace vabix
