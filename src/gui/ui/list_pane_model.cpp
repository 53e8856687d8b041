/*
 * Passes a ListPane's change notices on to Qt views, either at once or gathered into one model
 * reset. The row notices compare published_rows_ with the pane's size and the time since the last
 * change; a lone change goes out as a single insert or remove, anything else goes through Defer
 * and waits for Flush. While pending_ is set the pane may be ahead of the view, so selection
 * notices wait too.
 */
#include "gui/ui/list_pane_model.h"

#include "gui/app/display_text.h"

namespace vabix {

ListPaneModel::ListPaneModel(ListPane& pane, QObject* parent, int burst_ms)
    : QAbstractListModel(parent),
      pane_(pane),
      burst_ms_(burst_ms),
      published_rows_(static_cast<int>(pane.size())) {
  flush_timer_.setSingleShot(true);
  connect(&flush_timer_, &QTimer::timeout, this, &ListPaneModel::Flush);
  since_publish_.start();
  FindWidest();
  pane_.SetObserver(this);
}

QString ListPaneModel::WidestText() const { return BytesToDisplay(widest_); }

void ListPaneModel::NoteRow(size_t row) {
  // Only a longer text replaces widest_, so among equal lengths the first one met stays.
  if (row < pane_.size() && pane_.Text(row).size() > widest_.size()) widest_ = pane_.Text(row);
}

void ListPaneModel::FindWidest() {
  widest_.clear();
  for (size_t row = 0; row < pane_.size(); ++row) NoteRow(row);
}

ListPaneModel::~ListPaneModel() { pane_.SetObserver(nullptr); }

int ListPaneModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : published_rows_;
}

QVariant ListPaneModel::data(const QModelIndex& index, int role) const {
  // Between publishes the pane may hold fewer rows than the view knows of.
  if (!index.isValid() || static_cast<size_t>(index.row()) >= pane_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    return BytesToDisplay(pane_.Text(static_cast<size_t>(index.row())));
  }
  return {};
}

void ListPaneModel::Flush() {
  flush_timer_.stop();
  if (pending_) {
    beginResetModel();
    published_rows_ = static_cast<int>(pane_.size());
    pending_ = false;
    endResetModel();
    since_publish_.restart();
    // A reset makes attached views drop their selection and current line, so both signals follow
    // it even if neither changed in the pane.
    selection_pending_ = false;
    emit PaneCurrentChanged();
    emit PaneSelectionChanged();
  } else if (selection_pending_) {
    selection_pending_ = false;
    emit PaneCurrentChanged();
    emit PaneSelectionChanged();
  }
}

void ListPaneModel::Defer() {
  pending_ = true;
  // A running timer is left alone: restarting it for each row would put the publish off for as
  // long as rows keep coming.
  if (!flush_timer_.isActive()) flush_timer_.start(burst_ms_);
}

void ListPaneModel::OnPaneReset() {
  FindWidest();
  if (pending_) {
    Defer();
    return;
  }
  beginResetModel();
  published_rows_ = static_cast<int>(pane_.size());
  endResetModel();
  since_publish_.restart();
}

void ListPaneModel::OnRowInserted(size_t row) {
  NoteRow(row);
  // One insert can be told to the view only if the pane is exactly one row ahead: with 10 rows
  // published and 12 in the pane, the change is deferred.
  if (pending_ || since_publish_.elapsed() < burst_ms_ ||
      pane_.size() != static_cast<size_t>(published_rows_) + 1) {
    since_publish_.restart();
    Defer();
    return;
  }
  beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
  ++published_rows_;
  endInsertRows();
  since_publish_.restart();
}

void ListPaneModel::OnRowRemoved(size_t row) {
  if (pending_ || since_publish_.elapsed() < burst_ms_ ||
      pane_.size() + 1 != static_cast<size_t>(published_rows_)) {
    since_publish_.restart();
    Defer();
    return;
  }
  beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
  --published_rows_;
  endRemoveRows();
  since_publish_.restart();
}

void ListPaneModel::OnSelectionChanged() {
  // The pane's row numbers may not match the rows the view knows until the reset is out.
  if (pending_) {
    selection_pending_ = true;
    return;
  }
  emit PaneSelectionChanged();
}

void ListPaneModel::OnCurrentChanged() {
  if (pending_) {
    selection_pending_ = true;
    return;
  }
  emit PaneCurrentChanged();
}

}  // namespace vabix
