#pragma once

#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <span>
#include <vector>

#include "core/app/commands.h"

class QAction;
class QMenu;
class QToolBar;

// The main window: menu bar, toolbar and status bar built from the core's
// command table. Every command, from a menu, a button, a key or a post,
// goes through Dispatch, which hands it to the core; the window carries out
// only what the core leaves to it (its own bars, printing, help mode).
namespace vabix {

class CAgentApp;
class QtUi;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  // `app` and `ui` must outlive the window.
  CMainFrame(CAgentApp& app, QtUi& ui, QWidget* parent = nullptr);
  ~CMainFrame() override;

  CAgentApp& app() { return app_; }

  // Runs one command through the core's dispatch, then brings the window's
  // command states up to date.
  void Dispatch(int command_id);
  // Runs `command_id` once the current input has been handled.
  void PostCommand(int command_id);
  // Reads every command's enabled and checked state again.
  void UpdateCommandUi();
  // Shows what the core changed outside a command: the panes' gathered rows
  // and the command states.
  void RefreshFromCore() {
    FlushPanes();
    UpdateCommandUi();
  }

  // The status bar: the message pane and the fixed panes 2001, 2003, 2002.
  void SetMessageText(const QString& text);
  void SetStatusPaneText(int pane_id, const QString& text);
  void SetDocumentTitle(const QString& title);

  // The action of a command (menu item and toolbar button share it);
  // nullptr for a command without one.
  QAction* CommandAction(int command_id) const { return actions_.value(command_id); }

  // The pane the core made active (0 Subjects, 1 Searches, 2 Results)
  // takes the keyboard; -1 gives it back to the active pane.
  virtual void ShowActivePane(int pane);

 protected:
  // The commands the core leaves to the window.
  virtual void RunFrameCommand(int command_id);
  // Publishes what the panes gathered, so commands see fresh rows.
  virtual void FlushPanes() {}

  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void BuildActions();
  void BuildMenus();
  void AddMenuEntries(QMenu* menu, std::span<const MenuEntry> entries);
  void BuildToolbar();
  void BuildStatusBar();
  void BuildAccelerators();
  void FillRecentFiles();

  CAgentApp& app_;
  QtUi& ui_;
  QHash<int, QAction*> actions_;
  std::vector<QAction*> recent_actions_;  // the recent-file entries of File
  QAction* recent_separator_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QLabel* message_pane_ = nullptr;
  QHash<int, QLabel*> status_panes_;
  QString message_;  // the program's last message; a prompt shows over it
  QTimer command_ui_timer_;
  int dispatch_depth_ = 0;
};

}  // namespace vabix
