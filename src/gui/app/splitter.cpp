/*
 * Builds the main window's three panes and passes input between them and the core. Each view
 * reports its index by signal; the handlers hand it to the core's pane functions, then update
 * headers, list models or command states as the event needs. The active pane is kept in the app's
 * pane state, not here, so headers are set from that state after it changes. Pane switching and
 * printing are handled here, and other commands go on to CMainFrame.
 */
#include "gui/app/splitter.h"

#include <QPainter>

#include "core/app/agent_app.h"
#include "core/app/commands.h"
#include "core/app/panes.h"
#include "gui/app/display_text.h"

#ifdef VABIX_HAVE_PRINT_SUPPORT
#include <QPrintDialog>
#include <QPrinter>
#endif

namespace vabix {
namespace {
constexpr int kHeaderAllowance = 20;

// Holds only while PaneId's values run from 0 to 2 in the order of views_; RefreshHeaders and
// ShowActivePane cast the other way.
PaneId ToPane(int index) { return static_cast<PaneId>(index); }
}  // namespace

Splitter::Splitter(CAgentApp& app, QtUi& ui, bool vertical, QWidget* parent)
    : CMainFrame(app, ui, parent), vertical_(vertical) {
  splitter_ = new QSplitter(vertical ? Qt::Horizontal : Qt::Vertical, this);
  // The standard id of a frame's first pane.
  splitter_->setObjectName(QStringLiteral("59648"));
  splitter_->setChildrenCollapsible(false);
  for (int i = 0; i < 3; ++i) {
    const PaneId id = ToPane(i);
    auto* view = new CIsView(i, BytesToDisplay(PaneName(id)), PaneList(app, id), splitter_);
    views_[static_cast<size_t>(i)] = view;
    splitter_->addWidget(view);
    connect(view, &CIsView::HeaderPressed, this, [this](int index) {
      // The this-> is needed: a bare app() would find the constructor's parameter, not the
      // accessor.
      ActivatePane(this->app(), ToPane(index));
      RefreshHeaders();
      UpdateCommandUi();
    });
    connect(view, &CIsView::ListFocused, this, [this](int index) {
      SetActivePane(this->app(), ToPane(index));
      RefreshHeaders();
      UpdateCommandUi();
    });
    connect(view, &CIsView::UserSelectionChanged, this, [this](int index) {
      OnPaneSelectionChanged(this->app(), ToPane(index));
      FlushPanes();
      UpdateCommandUi();
    });
    connect(view, &CIsView::RowActivated, this, [this](int index) {
      OnPaneListActivated(this->app(), ToPane(index));
      UpdateCommandUi();
    });
    connect(view, &CIsView::RightPressed, this, [this](int index, int row) {
      // A negative row stands for no row; cast straight to size_t, -1 would become a huge index.
      OnPaneRightButton(this->app(), ToPane(index),
                        row < 0 ? ListPane::kNone : static_cast<size_t>(row));
      FlushPanes();
      UpdateCommandUi();
    });
  }
  setCentralWidget(splitter_);
  resize(960, 640);
  RefreshHeaders();
  UpdateCommandUi();
}

void Splitter::showEvent(QShowEvent* event) {
  CMainFrame::showEvent(event);
  // Only the first show sets the sizes, so hiding and showing the window again keeps what the user
  // dragged.
  if (sized_) return;
  sized_ = true;
  // Thirds of the client area as it is when the panes are first shown;
  // the stacked panes each give up the header's height.
  const QSize client = splitter_->size();
  // Side by side, a width of 960 gives 320 each; stacked, a height of 600 gives 200 - 20 = 180
  // each.
  const int size = vertical_ ? client.width() / 3 : client.height() / 3 - kHeaderAllowance;
  splitter_->setSizes({size, size, size});
}

void Splitter::RefreshHeaders() {
  const auto active = static_cast<int>(app().pane_state().active);
  for (int i = 0; i < 3; ++i) views_[static_cast<size_t>(i)]->SetActive(i == active);
}

void Splitter::ShowActivePane(int pane) {
  RefreshHeaders();
  // A negative pane means the one the core holds as active; 3 or more moves no focus.
  if (pane < 0) pane = static_cast<int>(app().pane_state().active);
  if (pane >= 0 && pane < 3) views_[static_cast<size_t>(pane)]->list()->setFocus();
}

void Splitter::FlushPanes() {
  for (CIsView* view : views_) view->model()->Flush();
}

void Splitter::RunFrameCommand(int command_id) {
  switch (command_id) {
    case cmd::kNextWindowPane:
    case cmd::kPreviousWindowPane: {
      const PaneId now = app().pane_state().active;
      const PaneId next = command_id == cmd::kNextWindowPane ? NextPane(now) : PreviousPane(now);
      SetActivePane(app(), next);
      ShowActivePane(static_cast<int>(next));
      break;
    }
    case cmd::kPrint:
      PrintActivePane();
      break;
    default:
      CMainFrame::RunFrameCommand(command_id);
      break;
  }
}

void Splitter::PrintActivePane() {
#ifdef VABIX_HAVE_PRINT_SUPPORT
  CIsView* view = views_[static_cast<size_t>(app().pane_state().active)];
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (dialog.exec() != QDialog::Accepted) return;
  // Created after the dialog is accepted, because a painter on a QPrinter starts the print job.
  QPainter painter(&printer);
  // What the pane draws itself: its header strip, at the printer's scale
  // of the screen.
  const double scale = printer.logicalDpiX() / static_cast<double>(logicalDpiX());
  // With 600 dpi on paper and 96 on the screen the factor is 6.25, which keeps the strip's
  // physical size.
  painter.scale(scale, scale);
  PaneHeader::Draw(painter, view->name(), view->IsActive(), view->width());
#endif
}

}  // namespace vabix
