#pragma once

#include <QListView>
#include <QString>
#include <QWidget>

#include "core/ui/list_pane.h"
#include "gui/ui/list_pane_model.h"

class QPainter;

// One of the main window's three panes: a header strip with the pane's name
// (blue while the pane is the active view, black otherwise) over a list that
// shows the pane's ListPane. The view forwards what the user does as
// signals; the main window hands them to the core, which owns every rule.
namespace vabix {

// The header strip: the pane name centred in a 20-pixel strip framed by
// lines, as it is also printed.
class PaneHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 20;

  PaneHeader(const QString& name, QWidget* parent = nullptr);
  void SetActive(bool active);
  bool active() const { return active_; }
  // Draws the strip into a rectangle `width` wide and kHeight high at the
  // painter's origin; used for the screen and for printing.
  static void Draw(QPainter& painter, const QString& name, bool active, int width);

 signals:
  void Pressed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString name_;
  bool active_ = false;
};

// The list of a pane. Right presses and Enter are reported; Left and Right
// never reach it because the window's accelerators take them first.
class PaneListView : public QListView {
  Q_OBJECT

 public:
  using QListView::QListView;

 signals:
  void RightPressed(int row);  // -1 below the last row
  void Activated();            // double-click or Enter
  void FocusEntered();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
};

class CIsView : public QWidget {
  Q_OBJECT

 public:
  // `index` is the pane's place (0 Subjects, 1 Searches, 2 Results) and is
  // passed back with every signal. `pane` must outlive the view.
  CIsView(int index, const QString& name, ListPane& pane, QWidget* parent = nullptr);

  int index() const { return index_; }
  const QString& name() const { return name_; }
  PaneListView* list() { return list_; }
  PaneHeader* header() { return header_; }
  ListPaneModel* model() { return model_; }

  void SetActive(bool active) { header_->SetActive(active); }
  bool IsActive() const { return header_->active(); }

 signals:
  void HeaderPressed(int index);
  // The user changed the selection; the ListPane already holds it.
  void UserSelectionChanged(int index);
  void RowActivated(int index);
  void RightPressed(int index, int row);
  void ListFocused(int index);

 private:
  void CopySelectionFromPane();
  void CopyCurrentFromPane();
  void CopySelectionToPane(const QItemSelection& selected, const QItemSelection& deselected);

  int index_;
  QString name_;
  ListPane& pane_;
  PaneHeader* header_;
  PaneListView* list_;
  ListPaneModel* model_;
  bool syncing_ = false;           // the pane is being copied into the view
  bool notify_scheduled_ = false;  // a UserSelectionChanged is queued
};

}  // namespace vabix
