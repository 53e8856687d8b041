/*
 * Shows a ListPane as a titled list and keeps selection and current row equal on both sides. Pane
 * changes arrive through the model's signals and are copied into Qt's selection model; user
 * changes travel the other way. The shared syncing_ flag stops a copy in one direction from
 * triggering one in the other, and nothing is copied while the model is not InStep(). User
 * selection changes are reported once per turn of the event loop, and the other signals carry the
 * view's index so that a receiver can tell panes apart.
 */
#include "gui/ui/is_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace vabix {
namespace {

// Every row of a pane is as wide as its widest text, so the list can size
// all rows alike (which keeps 100,000 rows fast) and still scroll sideways
// far enough for the longest title or URL.
class PaneItemDelegate : public QStyledItemDelegate {
 public:
  PaneItemDelegate(ListPaneModel* model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString widest = model_->WidestText();
    const int margin = 8;  // the style's text margins on both sides
    // With a style hint of 120 pixels and a widest text of 300, the row becomes max(120, 300 + 8)
    // = 308 wide.
    size.setWidth(std::max(size.width(), option.fontMetrics.horizontalAdvance(widest) + margin));
    return size;
  }

 private:
  ListPaneModel* model_;
};

}  // namespace

PaneHeader::PaneHeader(const QString& name, QWidget* parent) : QWidget(parent), name_(name) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PaneHeader::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  update();
}

// Works from its arguments alone, and save() and restore() hand the painter back with its pen
// unchanged.
void PaneHeader::Draw(QPainter& painter, const QString& name, bool active, int width) {
  painter.save();
  // The strip's own white ground keeps the blue and black names readable
  // under a dark desktop theme too.
  painter.fillRect(QRect(0, 0, width, kHeight), QColor(255, 255, 255));
  painter.setPen(active ? QColor(0, 0, 255) : QColor(0, 0, 0));
  painter.drawText(QRect(0, 0, width, kHeight), Qt::AlignCenter, name);
  painter.setPen(QColor(0, 0, 0));
  // The last pixel column is width - 1: a strip 200 wide has its right edge at 199. Drawing at 200
  // would put the line outside.
  const int right = width - 1;
  const int bottom = kHeight - 1;
  painter.drawLine(0, 0, right, 0);
  painter.drawLine(right, 0, right, bottom);
  painter.drawLine(right, bottom, 0, bottom);
  painter.drawLine(0, bottom, 0, 0);
  painter.restore();
}

void PaneHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Draw(painter, name_, active_, width());
}

void PaneHeader::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    event->accept();
    emit Pressed();
    return;
  }
  QWidget::mousePressEvent(event);
}

void PaneListView::mousePressEvent(QMouseEvent* event) {
  // A right press does not reach the base class, so the view itself changes no selection; the
  // receiver gets the row, or -1 for blank space, and decides.
  if (event->button() == Qt::RightButton) {
    event->accept();
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    emit RightPressed(index.isValid() ? index.row() : -1);
    return;
  }
  // The blank space below the lines is no line: a press there leaves the
  // selection as it was (the view would clear it and start a band).
  if (!indexAt(event->position().toPoint()).isValid()) {
    event->accept();
    setFocus(Qt::MouseFocusReason);
    return;
  }
  QListView::mousePressEvent(event);
}

void PaneListView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!indexAt(event->position().toPoint()).isValid()) {
    event->accept();
    return;
  }
  // The base class handles the event first, so its own work is done before a receiver of Activated
  // acts.
  QListView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit Activated();
}

void PaneListView::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Sent before the base class sees the key, and without checking that a row is current.
  if (enter) emit Activated();
  QListView::keyPressEvent(event);
}

void PaneListView::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  emit FocusEntered();
}

CIsView::CIsView(int index, const QString& name, ListPane& pane, QWidget* parent)
    : QWidget(parent), index_(index), name_(name), pane_(pane) {
  setObjectName(name);
  header_ = new PaneHeader(name, this);
  header_->setObjectName(QStringLiteral("header"));
  list_ = new PaneListView(this);
  list_->setObjectName(QStringLiteral("100"));
  list_->setAccessibleName(name);
  model_ = new ListPaneModel(pane, this);
  list_->setModel(model_);
  list_->setItemDelegate(new PaneItemDelegate(model_, list_));
  list_->setUniformItemSizes(true);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setTextElideMode(Qt::ElideNone);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (pane.mode() == ListPane::SelectionMode::kSingle) {
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Overrides the as-needed policy set above, so a single-selection pane has no horizontal
    // scroll bar.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  } else {
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header_);
  layout->addWidget(list_, 1);

  connect(header_, &PaneHeader::Pressed, this, [this] { emit HeaderPressed(index_); });
  connect(list_, &PaneListView::RightPressed, this,
          [this](int row) { emit RightPressed(index_, row); });
  connect(list_, &PaneListView::Activated, this, [this] { emit RowActivated(index_); });
  connect(list_, &PaneListView::FocusEntered, this, [this] { emit ListFocused(index_); });
  connect(model_, &ListPaneModel::PaneSelectionChanged, this, &CIsView::CopySelectionFromPane);
  connect(model_, &ListPaneModel::PaneCurrentChanged, this, &CIsView::CopyCurrentFromPane);
  // setModel() gives the view a new selection model, so these connections must come after it; made
  // earlier, they would watch the wrong object.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CIsView::CopySelectionToPane);
  connect(
      list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
      [this](const QModelIndex& current) {
        if (syncing_ || !model_->InStep()) return;
        syncing_ = true;
        pane_.SetCurrent(current.isValid() ? static_cast<size_t>(current.row()) : ListPane::kNone);
        syncing_ = false;
      });
}

void CIsView::CopySelectionFromPane() {
  if (syncing_ || !model_->InStep()) return;
  syncing_ = true;
  QItemSelection selection;
  const std::vector<size_t> rows = pane_.SelectedRows();
  // Joins neighbouring rows into ranges, which keeps the selection small when many rows are
  // selected. Rows 2, 3, 4, 7 become 2 to 4 and 7 to 7. Joining relies on neighbours standing next
  // to each other in ascending order.
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    selection.select(model_->index(static_cast<int>(rows[i])),
                     model_->index(static_cast<int>(rows[j])));
    i = j + 1;
  }
  // Replaces the whole selection, so an empty list of rows clears it.
  list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
}

void CIsView::CopyCurrentFromPane() {
  if (syncing_ || !model_->InStep()) return;
  syncing_ = true;
  const size_t current = pane_.current();
  const QModelIndex index =
      current == ListPane::kNone ? QModelIndex() : model_->index(static_cast<int>(current));
  // NoUpdate moves the current row without touching the selection, which CopySelectionFromPane()
  // handles separately. An invalid index, from kNone, clears the current row.
  list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  if (index.isValid()) list_->scrollTo(index);
  syncing_ = false;
}

void CIsView::CopySelectionToPane(const QItemSelection& selected,
                                  const QItemSelection& deselected) {
  if (syncing_ || !model_->InStep()) return;
  syncing_ = true;
  const size_t rows = pane_.size();
  // Applies only the difference that Qt reports, deselections first. Rows at or beyond the pane's
  // size are skipped, so a range reaching past its end does no harm.
  for (const QItemSelectionRange& range : deselected) {
    for (int r = range.top(); r <= range.bottom(); ++r) {
      if (static_cast<size_t>(r) < rows) pane_.SetSelected(static_cast<size_t>(r), false);
    }
  }
  for (const QItemSelectionRange& range : selected) {
    for (int r = range.top(); r <= range.bottom(); ++r) {
      if (static_cast<size_t>(r) < rows) pane_.SetSelected(static_cast<size_t>(r), true);
    }
  }
  const QModelIndex current = list_->selectionModel()->currentIndex();
  // Unlike the currentChanged handler, this leaves the pane's current row alone when the list has
  // none, instead of setting kNone.
  if (current.isValid() && static_cast<size_t>(current.row()) < rows) {
    pane_.SetCurrent(static_cast<size_t>(current.row()));
  }
  syncing_ = false;
  // One notification for what one gesture changed (a drag selects row by
  // row), sent once Qt has finished with the input event.
  if (!notify_scheduled_) {
    // If a drag raises five changes before the timer fires, the first schedules it and the other
    // four find the flag set, so one signal goes out. With this view as context, the timer's call
    // is dropped if the view is destroyed first.
    notify_scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
      // Cleared before the signal, so a receiver that changes the selection again can schedule
      // another notification.
      notify_scheduled_ = false;
      emit UserSelectionChanged(index_);
    });
  }
}

}  // namespace vabix
