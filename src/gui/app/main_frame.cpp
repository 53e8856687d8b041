#include "gui/app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <QWhatsThis>

#include "core/app/agent_app.h"
#include "core/app/main_frame.h"
#include "core/document/is_doc.h"
#include "core/env/recent_files.h"
#include "gui/app/display_text.h"
#include "gui/app/qt_ui.h"

// Outside the namespace, as Qt's resource macro requires.
static void InitVabixResources() { Q_INIT_RESOURCE(vabix); }

namespace vabix {
namespace {

constexpr int kCommandUiIntervalMs = 250;

QString FromView(std::string_view text) { return BytesToDisplay(text); }

// "&Open..." -> "Open": a tool tip has neither mnemonics nor the dots.
QString ToolTipText(std::string_view menu_text) {
  QString text = FromView(MenuTextWithoutHint(menu_text));
  text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  if (text.endsWith(QStringLiteral("..."))) text.chop(3);
  return text;
}

// Qt's own icon where one means the same; the project's drawings otherwise.
QIcon CommandIcon(int id, const QStyle* style) {
  const auto themed = [style](const char* theme, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(theme), style->standardIcon(fallback));
  };
  const auto own = [](const char* name) {
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(name)));
  };
  switch (id) {
    case cmd::kNew:
      return themed("document-new", QStyle::SP_FileIcon);
    case cmd::kOpen:
      return themed("document-open", QStyle::SP_DialogOpenButton);
    case cmd::kCopy:
      return QIcon::fromTheme(QStringLiteral("edit-copy"), own("copy"));
    case cmd::kInsert:
      return QIcon::fromTheme(QStringLiteral("list-add"), own("insert"));
    case cmd::kDelete:
      return themed("edit-delete", QStyle::SP_TrashIcon);
    case cmd::kEdit:
      return QIcon::fromTheme(QStringLiteral("document-edit"), own("edit"));
    case cmd::kSearchAllSubjects:
      return own("go");
    case cmd::kStopSearch:
      // A stop sign of its own: the themes' stop is a crossed circle, which
      // greyed out cannot be told from Set Rejected's.
      return own("stop");
    case cmd::kSetMonitored:
      return own("monitored");
    case cmd::kSetRejected:
      return own("rejected");
    case cmd::kSetViewed:
      return own("viewed");
    case cmd::kWriteAll:
      return own("write");
    case cmd::kLaunch:
      return own("launch");
    case cmd::kHome:
      // A web home page, not the home folder the style's icon shows.
      return QIcon::fromTheme(QStringLiteral("go-home"), own("home"));
    case cmd::kAbout:
      return themed("help-about", QStyle::SP_MessageBoxInformation);
    case cmd::kContextHelpMode:
      return QIcon::fromTheme(QStringLiteral("help-contextual"), own("context-help"));
    default:
      return {};
  }
}

}  // namespace

CMainFrame::CMainFrame(CAgentApp& app, QtUi& ui, QWidget* parent)
    : QMainWindow(parent), app_(app), ui_(ui) {
  static const bool resources_ready = (InitVabixResources(), true);
  (void)resources_ready;
  setObjectName(QStringLiteral("CMainFrame"));
  setWindowIcon(QIcon(QStringLiteral(":/icons/vabix.svg")));
  setWindowTitle(QStringLiteral("Vabix"));
  BuildActions();
  BuildMenus();
  BuildToolbar();
  BuildStatusBar();
  BuildAccelerators();
  // Toolbar buttons follow their rules without anyone opening a menu.
  command_ui_timer_.setInterval(kCommandUiIntervalMs);
  connect(&command_ui_timer_, &QTimer::timeout, this, &CMainFrame::UpdateCommandUi);
  command_ui_timer_.start();
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::BuildActions() {
  for (const CommandInfo& info : CommandTable()) {
    if (info.menu_text.empty() || info.id == cmd::kRecentFile) continue;
    auto* action = new QAction(FromView(info.menu_text), this);
    action->setObjectName(QString::number(info.id));
    action->setStatusTip(FromView(info.prompt));
    action->setWhatsThis(FromView(info.prompt));
    action->setToolTip(ToolTipText(info.menu_text));
    // A toolbar button's own text (read out by screen readers, shown beside
    // the icon in a text style) is the tip, not "Open...\tCtrl+O".
    action->setIconText(ToolTipText(info.menu_text));
    action->setIcon(CommandIcon(info.id, style()));
    action->setIconVisibleInMenu(false);
    action->setCheckable(info.toggle);
    if (info.id == cmd::kAbout) action->setMenuRole(QAction::AboutRole);
    if (info.id == cmd::kExit) action->setMenuRole(QAction::QuitRole);
    const int id = info.id;
    connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
    actions_.insert(id, action);
  }
  // The context-help button has no menu item of its own.
  if (const CommandInfo* info = FindCommand(cmd::kContextHelpMode); info != nullptr) {
    auto* action = new QAction(QStringLiteral("Help"), this);
    action->setObjectName(QString::number(info->id));
    action->setToolTip(QStringLiteral("Help"));
    action->setStatusTip(QStringLiteral("Display help for clicked on buttons, menus and windows"));
    action->setIcon(CommandIcon(info->id, style()));
    connect(action, &QAction::triggered, this, [this] { Dispatch(cmd::kContextHelpMode); });
    actions_.insert(info->id, action);
  }
}

void CMainFrame::AddMenuEntries(QMenu* menu, std::span<const MenuEntry> entries) {
  for (const MenuEntry& entry : entries) {
    switch (entry.kind) {
      case MenuEntry::Kind::kCommand:
        if (QAction* action = actions_.value(entry.command_id)) menu->addAction(action);
        break;
      case MenuEntry::Kind::kSeparator:
        menu->addSeparator();
        break;
      case MenuEntry::Kind::kSubmenu: {
        QMenu* sub = menu->addMenu(FromView(entry.text));
        AddMenuEntries(sub, entry.children);
        break;
      }
      case MenuEntry::Kind::kRecentFiles:
        recent_separator_ = menu->addSeparator();
        recent_separator_->setVisible(false);
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::FillRecentFiles);
        break;
    }
  }
}

void CMainFrame::BuildMenus() {
  for (const Menu& m : MainMenu()) {
    QMenu* menu = menuBar()->addMenu(FromView(m.title));
    menu->setObjectName(FromView(m.title).remove(u'&'));
    AddMenuEntries(menu, m.entries);
  }
  // Each menu shows the states of the moment it opens.
  for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUi);
  }
}

namespace {
// As long a recent-file entry as a menu shows before it is cut.
constexpr size_t kMenuPathChars = 48;
}  // namespace

void CMainFrame::FillRecentFiles() {
  for (QAction* action : recent_actions_) delete action;
  recent_actions_.clear();
  auto* menu = qobject_cast<QMenu*>(sender());
  if (menu == nullptr || recent_separator_ == nullptr) return;
  const std::vector<std::string> files = ReadRecentFileList(app_.program_path());
  const CommandInfo* info = FindCommand(cmd::kRecentFile);
  for (size_t i = 0; i < files.size(); ++i) {
    const int id = cmd::kRecentFile + static_cast<int>(i);
    // A long path is cut in the middle so that it does not stretch the menu;
    // the tool tip keeps it whole.
    auto* action = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(
                                   FromView(ShortenPathForMenu(files[i], kMenuPathChars))),
                               this);
    action->setToolTip(FromView(files[i]));
    action->setObjectName(QString::number(id));
    if (info != nullptr) action->setStatusTip(FromView(info->prompt));
    connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
    menu->insertAction(recent_separator_, action);
    recent_actions_.push_back(action);
  }
  recent_separator_->setVisible(!files.empty());
}

void CMainFrame::BuildToolbar() {
  // The standard toolbar's id, which View "&Toolbar" also carries.
  toolbar_ = addToolBar(QStringLiteral("Toolbar"));
  toolbar_->setObjectName(QString::number(cmd::kToolbar));
  toolbar_->setAllowedAreas(Qt::AllToolBarAreas);
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (int id : ToolbarLayout()) {
    if (id == 0) {
      toolbar_->addSeparator();
    } else if (QAction* action = actions_.value(id)) {
      toolbar_->addAction(action);
    }
  }
  connect(toolbar_, &QToolBar::visibilityChanged, this, &CMainFrame::UpdateCommandUi);
}

void CMainFrame::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QString::number(cmd::kStatusBar));
  message_pane_ = new QLabel(bar);
  message_pane_->setObjectName(QStringLiteral("0"));
  message_pane_->setMinimumWidth(1);
  message_pane_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(message_pane_, 1);
  // Each fixed pane is as wide as its sizing text.
  for (int id : {cmd::kIncludePane, cmd::kExcludePane, cmd::kCountPane}) {
    auto* label = new QLabel(bar);
    label->setObjectName(QString::number(id));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setMargin(1);
    label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    const int width = label->fontMetrics().horizontalAdvance(FromView(StatusPaneSizingText(id)));
    label->setFixedWidth(width + 2 * label->margin() + 6);
    bar->addPermanentWidget(label);
    status_panes_.insert(id, label);
  }
}

void CMainFrame::BuildAccelerators() {
  // The accelerator table: keys become commands before any list sees them,
  // whether or not the command is enabled (the dispatch then does nothing).
  for (const CommandInfo& info : CommandTable()) {
    for (std::string_view key : info.accelerators) {
      if (key.empty()) continue;
      auto* action = new QAction(this);
      action->setObjectName(QStringLiteral("accel-%1-%2").arg(info.id).arg(FromView(key)));
      action->setShortcut(QKeySequence::fromString(FromView(key), QKeySequence::PortableText));
      action->setShortcutContext(Qt::WindowShortcut);
      const int id = info.id;
      connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
      addAction(action);
    }
  }
}

void CMainFrame::Dispatch(int command_id) {
  ++dispatch_depth_;
  FlushPanes();
  const DispatchResult result = DispatchCommand(app_, command_id);
  if (result == DispatchResult::kFrame) RunFrameCommand(command_id);
  FlushPanes();
  --dispatch_depth_;
  UpdateCommandUi();
}

void CMainFrame::PostCommand(int command_id) {
  QMetaObject::invokeMethod(
      this, [this, command_id] { Dispatch(command_id); }, Qt::QueuedConnection);
}

void CMainFrame::UpdateCommandUi() {
  for (auto it = actions_.cbegin(); it != actions_.cend(); ++it) {
    const int id = it.key();
    QAction* action = it.value();
    action->setEnabled(IsCommandEnabled(app_, id));
    if (id == cmd::kToolbar) {
      action->setChecked(toolbar_ != nullptr && !toolbar_->isHidden());
    } else if (id == cmd::kStatusBar) {
      action->setChecked(!statusBar()->isHidden());
    } else if (action->isCheckable()) {
      action->setChecked(IsCommandChecked(app_, id));
    }
  }
  for (QAction* action : recent_actions_) {
    action->setEnabled(IsCommandEnabled(app_, action->objectName().toInt()));
  }
}

void CMainFrame::SetMessageText(const QString& text) {
  message_ = text;
  message_pane_->setText(text);
}

void CMainFrame::SetStatusPaneText(int pane_id, const QString& text) {
  if (QLabel* label = status_panes_.value(pane_id)) label->setText(text);
}

void CMainFrame::SetDocumentTitle(const QString& title) {
  setWindowTitle(title.isEmpty() ? QStringLiteral("Vabix") : title + QStringLiteral(" - Vabix"));
}

void CMainFrame::ShowActivePane(int) {}

void CMainFrame::RunFrameCommand(int command_id) {
  switch (command_id) {
    case cmd::kToolbar:
      toolbar_->setVisible(toolbar_->isHidden());
      break;
    case cmd::kStatusBar:
      statusBar()->setVisible(statusBar()->isHidden());
      break;
    case cmd::kExit:
      close();
      break;
    case cmd::kUsingHelp:
      ui_.ShowHelpSection(QStringLiteral("using-help"));
      break;
    case cmd::kContextHelp:
      ui_.ShowHelpTopic(0);
      break;
    case cmd::kContextHelpMode:
      QWhatsThis::enterWhatsThisMode();
      break;
    default:
      if (command_id >= cmd::kRecentFile && command_id < cmd::kRecentFile + kRecentFileCount) {
        const std::vector<std::string> files = ReadRecentFileList(app_.program_path());
        const size_t index = static_cast<size_t>(command_id - cmd::kRecentFile);
        if (index < files.size()) app_.doc().OpenRecentFile(files[index]);
      }
      break;
  }
  UpdateCommandUi();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The guard refuses while a run or a results load is under way.
  if (CloseMainFrame(app_)) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool CMainFrame::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    // A menu or toolbar prompt shows over the program's message until the
    // pointer leaves the item.
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    message_pane_->setText(tip.isEmpty() ? message_ : tip);
    return true;
  }
  if (event->type() == QEvent::WindowActivate) {
    // Back in the window: the Results pane catches up with another copy (a
    // scheduled run) that wrote to the table meanwhile. The window is also
    // activated when a box or dialog of some operation closes; the look
    // waits until that operation has returned to the main loop, and is
    // left to the next activation or command if it has not.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (dispatch_depth_ > 0 || QThread::currentThread()->loopLevel() > 1) return;
          FlushPanes();
          OnMainWindowActivated(app_);
          RefreshFromCore();
        },
        Qt::QueuedConnection);
  }
  return QMainWindow::event(event);
}

}  // namespace vabix
