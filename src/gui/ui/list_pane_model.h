#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QTimer>
#include <string>

#include "core/ui/list_pane.h"

// A Qt model over one of the core's ListPanes. The pane holds the rows, the
// selection and the current line; this model only shows them.
//
// A results load adds one row per pumped message, up to 100,000 of them, so
// changes that arrive in a burst are gathered and published as one reset a
// few times a second; a lone change (an edited row that drops out of the
// view) is published as it happens, so the view keeps its place.
namespace vabix {

class ListPaneModel : public QAbstractListModel, private ListPane::Observer {
  Q_OBJECT

 public:
  // Changes closer together than this many milliseconds are a burst.
  static constexpr int kBurstMs = 40;

  // `pane` must outlive the model; the model is the pane's observer until
  // it is destroyed.
  explicit ListPaneModel(ListPane& pane, QObject* parent = nullptr, int burst_ms = kBurstMs);
  ~ListPaneModel() override;

  ListPane& pane() { return pane_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Publishes gathered changes now (after a command, before a test looks).
  void Flush();
  // Whether the rows the view sees are the pane's rows.
  bool InStep() const { return !pending_; }
  // The text of the row with the most bytes: what the list measures for its
  // width, since it sizes every row alike. After removals it may be a row
  // that has gone, which only leaves the list a little wider.
  QString WidestText() const;

 signals:
  // The pane's selection or current line changed and the model is in step:
  // the view copies them from the pane.
  void PaneSelectionChanged();
  void PaneCurrentChanged();

 private:
  void OnPaneReset() override;
  void OnRowInserted(size_t row) override;
  void OnRowRemoved(size_t row) override;
  void OnSelectionChanged() override;
  void OnCurrentChanged() override;

  void Defer();
  void NoteRow(size_t row);
  void FindWidest();

  ListPane& pane_;
  const int burst_ms_;
  int published_rows_ = 0;  // what rowCount() tells the view
  bool pending_ = false;    // the pane has changed since the last publish
  bool selection_pending_ = false;
  std::string widest_;
  QElapsedTimer since_publish_;
  QTimer flush_timer_;
};

}  // namespace vabix
