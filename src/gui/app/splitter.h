#pragma once

#include <QSplitter>
#include <array>

#include "gui/app/main_frame.h"
#include "gui/ui/is_view.h"

// The main window with its client area: the three panes Subjects, Searches
// and Results in a splitter, side by side (the vertical layout) or stacked.
// The layout is chosen once, when the window is built.
namespace vabix {

class Splitter : public CMainFrame {
  Q_OBJECT

 public:
  // `vertical`: side by side, each a third of the width; otherwise stacked,
  // each a third of the height.
  Splitter(CAgentApp& app, QtUi& ui, bool vertical, QWidget* parent = nullptr);

  CIsView* pane(int index) const { return views_[static_cast<size_t>(index)]; }
  QSplitter* splitter() const { return splitter_; }
  bool vertical() const { return vertical_; }

  void ShowActivePane(int pane) override;

 protected:
  void RunFrameCommand(int command_id) override;
  void FlushPanes() override;
  void showEvent(QShowEvent* event) override;

 private:
  void RefreshHeaders();
  void PrintActivePane();

  bool vertical_;
  bool sized_ = false;
  QSplitter* splitter_;
  std::array<CIsView*, 3> views_{};
};

}  // namespace vabix
