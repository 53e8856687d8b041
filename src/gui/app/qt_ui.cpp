/*
 * Puts the core's requests for user interaction on screen with Qt: message boxes, file dialogs,
 * status panes, clipboard, help pages and modal forms. Text arrives as core bytes and passes
 * through BytesToDisplay on its way to a widget; a chosen path goes back through DisplayToBytes.
 * Pane texts and the title are kept here as well as shown, so they may be set before a window
 * exists and AttachFrame hands them over. Dialogs block in exec(), and several then ask the frame
 * to give the keyboard back to the active pane.
 */
#include "gui/app/qt_ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

#include "core/ui/plugin_dialogs.h"
#include "gui/app/display_text.h"
#include "gui/app/main_frame.h"
#include "gui/net/options_dialog.h"
#include "gui/output/html_format_dialog.h"
#include "gui/output/write_prefs_dialog.h"
#include "gui/plugins/select_search_form.h"
#include "gui/plugins/walk_me_form.h"
#include "gui/plugins/wizard_step_form.h"
#include "gui/results/db_status_dialog.h"
#include "gui/results/url_edit_dialog.h"
#include "platform/launcher.h"

namespace vabix {
namespace {

// Order matters in a list of these: a position matches the request's button_labels and
// default_button, and the last entry is the answer when a box closes without a button.
struct ButtonSpec {
  QMessageBox::StandardButton button;
  MsgAnswer answer;
};

std::vector<ButtonSpec> ButtonsOf(MsgButtons buttons) {
  using B = QMessageBox;
  switch (buttons) {
    case MsgButtons::kOk:
      return {{B::Ok, MsgAnswer::kOk}};
    case MsgButtons::kOkCancel:
      return {{B::Ok, MsgAnswer::kOk}, {B::Cancel, MsgAnswer::kCancel}};
    case MsgButtons::kYesNo:
      return {{B::Yes, MsgAnswer::kYes}, {B::No, MsgAnswer::kNo}};
    case MsgButtons::kYesNoCancel:
      return {{B::Yes, MsgAnswer::kYes}, {B::No, MsgAnswer::kNo}, {B::Cancel, MsgAnswer::kCancel}};
    case MsgButtons::kRetryCancel:
      return {{B::Retry, MsgAnswer::kRetry}, {B::Cancel, MsgAnswer::kCancel}};
  }
  // Reached only for a value outside the enumerators. The list must not be empty, as
  // ShowMessageBox indexes it and takes its back().
  return {{B::Ok, MsgAnswer::kOk}};
}

// The caption is compared first, exactly and with case, and the buttons only afterwards: a Yes/No
// box captioned "Warning" gets the warning sign, not the question mark.
QMessageBox::Icon IconFor(const MessageBoxRequest& request) {
  const std::string& c = request.caption;
  if (c == "Error" || c == "Launch Error" || c == "Overflow") return QMessageBox::Critical;
  if (c == "Warning" || c == "Limit Exceeded") return QMessageBox::Warning;
  if (request.buttons == MsgButtons::kYesNo || request.buttons == MsgButtons::kYesNoCancel) {
    return QMessageBox::Question;
  }
  return QMessageBox::Information;
}

// "(*.NUT)" also finds "notes.nut".
QString BothCases(const QString& patterns) {
  // "*.NUT;*.txt" becomes "*.NUT *.nut *.txt *.TXT": the pattern as given comes first, then
  // whichever of its upper and lower forms is not yet listed. A mixed "*.Nut" yields three
  // patterns.
  QStringList out;
  for (const QString& p : patterns.split(u';', Qt::SkipEmptyParts)) {
    QString trimmed = p.trimmed();
    // "*.*" meant every file where every name had an extension; on Linux most
    // programs have none, so it becomes "*".
    if (trimmed == u"*.*") trimmed = QStringLiteral("*");
    if (!out.contains(trimmed)) out << trimmed;
    for (const QString& other : {trimmed.toUpper(), trimmed.toLower()}) {
      if (!out.contains(other)) out << other;
    }
  }
  return out.join(u' ');
}

}  // namespace

// The input alternates descriptions and patterns: "Text|*.txt|All|*.*|" gives "Text (*.txt *.TXT)"
// and "All (*)". A last part without a partner is ignored.
QStringList FileDialogFilters(std::string_view filter) {
  const QStringList parts = BytesToDisplay(filter).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    const QString patterns = parts[i + 1].trimmed();
    // A wholly blank pair ends the list, even if more parts follow.
    if (description.isEmpty() && patterns.isEmpty()) break;
    // QFileDialog takes the patterns from the last parentheses of the text.
    const qsizetype paren = description.lastIndexOf(u'(');
    // A pattern list already in the description is removed, or it would show twice: "Notes
    // (*.nut)" is cut to "Notes" before the new parentheses are added.
    if (paren >= 0 && description.endsWith(u')')) description = description.left(paren).trimmed();
    // Both texts go into one arg() call, so a "%2" inside a description is not taken for a
    // placeholder.
    filters << QStringLiteral("%1 (%2)").arg(description, BothCases(patterns));
  }
  return filters;
}

QtUi::QtUi(QString help_dir)
    : help_dir_(std::move(help_dir)), open_url_([](const QUrl& url) {
        // The default opener, which counts as successful when the launcher's code is at least
        // kLaunchOk. Full encoding keeps spaces in the help path from appearing raw in the
        // address.
        return platform::LaunchProgram(DisplayToBytes(url.toString(QUrl::FullyEncoded)), "", "") >=
               platform::kLaunchOk;
      }) {}

// Passing null detaches the window; later texts are then only remembered until another frame is
// attached.
void QtUi::AttachFrame(CMainFrame* frame) {
  frame_ = frame;
  if (!frame_) return;
  frame_->SetMessageText(message_);
  frame_->SetStatusPaneText(2001, include_);
  frame_->SetStatusPaneText(2003, exclude_);
  frame_->SetStatusPaneText(2002, count_);
  frame_->SetDocumentTitle(title_);
}

// The predicate is asked again at each message box, so its answer may change during a run. The
// stream is not owned and must outlive its use here; null leaves out the written copy.
void QtUi::SetUnwatched(std::function<bool()> unwatched, std::ostream* err) {
  unwatched_ = std::move(unwatched);
  unwatched_err_ = err;
}

MsgAnswer QtUi::ShowMessageBox(const MessageBoxRequest& request) {
  if (unwatched_ && unwatched_()) {
    const std::string line = request.caption + ": " + request.text;
    if (unwatched_err_ != nullptr) {
      *unwatched_err_ << line << '\n';
      unwatched_err_->flush();
    }
    // The status pane gets a single line, so "Error: a\nb" shows as "Error: a b"; the stream above
    // keeps the break.
    std::string one_line = line;
    for (char& c : one_line) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    SetStatusText(one_line);
    return UnwatchedAnswer(request);
  }
  QMessageBox box(frame_);
  box.setWindowModality(Qt::ApplicationModal);
  box.setIcon(IconFor(request));
  box.setWindowTitle(BytesToDisplay(request.caption));
  box.setText(BytesToDisplay(request.text));
  // Plain text keeps Qt from reading something like "<b>" in a message as markup.
  box.setTextFormat(Qt::PlainText);
  const std::vector<ButtonSpec> specs = ButtonsOf(request.buttons);
  // Runs parallel to specs, so a clicked button leads back to its answer by index, whatever label
  // it was given.
  std::vector<QAbstractButton*> buttons;
  for (size_t i = 0; i < specs.size(); ++i) {
    QPushButton* button = box.addButton(specs[i].button);
    if (i < request.button_labels.size() && !request.button_labels[i].empty()) {
      button->setText(BytesToDisplay(request.button_labels[i]));
    }
    buttons.push_back(button);
  }
  // An index outside the list falls back to the first button: 2 on a Yes/No box selects Yes.
  const size_t def =
      request.default_button >= 0 && static_cast<size_t>(request.default_button) < specs.size()
          ? static_cast<size_t>(request.default_button)
          : 0;
  box.setDefaultButton(static_cast<QPushButton*>(buttons[def]));
  if (specs.size() == 1) box.setEscapeButton(buttons[0]);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (size_t i = 0; i < specs.size(); ++i) {
    if (buttons[i] == clicked) return specs[i].answer;
  }
  // Closed without a button (Escape on a box without Cancel): the box's
  // last button, as the system's boxes answer.
  return request.buttons == MsgButtons::kOk ? MsgAnswer::kOk : specs.back().answer;
}

void QtUi::SetStatusText(std::string_view text) {
  message_ = BytesToDisplay(text);
  if (frame_) frame_->SetMessageText(message_);
}

void QtUi::SetIncludePane(std::string_view text) {
  include_ = BytesToDisplay(text);
  if (frame_) frame_->SetStatusPaneText(2001, include_);
}

void QtUi::SetExcludePane(std::string_view text) {
  exclude_ = BytesToDisplay(text);
  if (frame_) frame_->SetStatusPaneText(2003, exclude_);
}

void QtUi::SetCountPane(std::string_view text) {
  count_ = BytesToDisplay(text);
  if (frame_) frame_->SetStatusPaneText(2002, count_);
}

// Handles user input too, so a command may run inside this call; callers must expect state to have
// changed when it returns.
void QtUi::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Gives the chosen path as UTF-8 bytes, or nullopt when the dialog is cancelled or nothing is
// selected.
std::optional<std::string> RunFileDialog(QWidget* parent, const FileDialogRequest& request) {
  QFileDialog dialog(parent, BytesToDisplay(request.title));
  dialog.setWindowModality(Qt::ApplicationModal);
  const bool save = request.kind == FileDialogRequest::Kind::kSave;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving accepts a name that does not exist yet; opening insists on an existing file.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (save && !request.confirm_overwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = FileDialogFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (request.first_filter_is_programs && !filters.isEmpty()) {
    // The dialog's own file list can be told to show only what may be run;
    // the platform's native dialog cannot.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // AllDirs keeps folders listed whatever the name patterns say, so the user can still navigate;
    // NoDot hides "." but leaves "..".
    const QDir::Filters any = QDir::AllDirs | QDir::Files | QDir::NoDot;
    const QString programs = filters.first();
    const auto show = [&dialog, any, programs](const QString& chosen) {
      dialog.setFilter(chosen == programs ? any | QDir::Executable : any);
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, show);
    // filterSelected reports only later choices, so the filter that is current at opening has to
    // be applied by hand.
    show(programs);
  }
  if (!request.default_extension.empty()) {
    dialog.setDefaultSuffix(BytesToDisplay(request.default_extension));
  }
  if (!request.initial_path.empty()) {
    const QString initial = BytesToDisplay(request.initial_path);
    const QFileInfo info(initial);
    // A folder just becomes the starting place. Otherwise the path is split: "/home/a/list.nut"
    // opens "/home/a" with "list.nut" filled in.
    if (info.isDir()) {
      dialog.setDirectory(initial);
    } else {
      dialog.setDirectory(info.absolutePath());
      dialog.selectFile(info.fileName());
    }
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return DisplayToBytes(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

std::optional<std::string> QtUi::ChooseFile(const FileDialogRequest& request) {
  return RunFileDialog(frame_, request);
}

void QtUi::SetClipboardText(std::string_view text) {
  QGuiApplication::clipboard()->setText(BytesToDisplay(text));
}

// Topic 12 leads to "index.html#topic-12"; zero or a negative number leads to the top of the page.
QUrl QtUi::HelpTopicUrl(int topic) const {
  QUrl url = QUrl::fromLocalFile(QDir(help_dir_).filePath(QStringLiteral("index.html")));
  if (topic > 0) url.setFragment(QStringLiteral("topic-%1").arg(topic));
  return url;
}

// A failure is reported through ShowMessageBox, so an unwatched run writes it out instead of
// waiting on a box.
void QtUi::OpenHelpUrl(const QUrl& url) {
  if (open_url_(url)) return;
  MessageBoxRequest box;
  box.caption = "Error";
  box.text = "The help page could not be opened.\nCommand: xdg-open " +
             DisplayToBytes(url.toString(QUrl::FullyEncoded));
  ShowMessageBox(box);
}

void QtUi::ShowHelpTopic(int topic) { OpenHelpUrl(HelpTopicUrl(topic)); }

void QtUi::ShowHelpSection(const QString& anchor) {
  QUrl url = HelpTopicUrl(0);
  url.setFragment(anchor);
  OpenHelpUrl(url);
}

void QtUi::SetTitle(std::string_view title) {
  title_ = BytesToDisplay(title);
  if (frame_) frame_->SetDocumentTitle(title_);
}

void QtUi::ShowAbout(std::string_view name, std::string_view version) {
  const QString program = BytesToDisplay(name);
  QMessageBox box(frame_);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(QStringLiteral("About %1").arg(program));
  // The icon is in the resources that CMainFrame's constructor registers.
  box.setIconPixmap(QIcon(QStringLiteral(":/icons/vabix.svg")).pixmap(48, 48));
  box.setText(QStringLiteral("%1 Version %2").arg(program, BytesToDisplay(version)));
  box.setInformativeText(QStringLiteral("A desktop search agent for the World Wide Web."));
  box.addButton(QMessageBox::Ok);
  // The box is as wide as its short first line; the description should not
  // wrap under it, word by word.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int width = box.fontMetrics().horizontalAdvance(box.informativeText()) + 16;
    // An item of no height in a new last row, starting at column 1 and spanning the rest, forces
    // the text columns to this width. The layout takes ownership of it.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 1, 1, grid->columnCount() - 1);
  }
  box.exec();
}

void QtUi::UpdateCommandUi() {
  if (frame_) frame_->UpdateCommandUi();
}

void QtUi::ShowActivePane(int pane) {
  if (frame_) frame_->ShowActivePane(pane);
}

// The frame queues the command, so it starts only after the caller has returned to an event loop.
// Without a frame it is dropped.
void QtUi::PostCommand(int command_id) {
  if (frame_) frame_->PostCommand(command_id);
}

// Qt stacks override cursors: two calls with true need two with false before the normal cursor
// returns. A false with nothing on the stack is ignored.
void QtUi::SetWaitCursor(bool on) {
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (QApplication::overrideCursor() != nullptr) {
    QApplication::restoreOverrideCursor();
  }
}

DialogResult QtUi::EditNetworkOptions(NetworkOptions& options) {
  return EditNetworkOptionsDialog(
      options, [this](const FileDialogRequest& request) { return ChooseFile(request); }, frame_);
}

DialogResult QtUi::EditResultDialog(ResultEditFields& fields) {
  UrlEditDialog dialog(fields, frame_);
  // The connection ends with the dialog, which lives only for this call, so the captured pointer
  // cannot be used later through it.
  QObject::connect(&dialog, &UrlEditDialog::HelpRequested,
                   [this](int topic) { ShowHelpTopic(topic); });
  const int result = dialog.exec();
  // The keyboard goes back to the active pane's list.
  if (frame_) frame_->ShowActivePane(-1);
  return result == QDialog::Accepted ? DialogResult::kOk : DialogResult::kCancel;
}

DialogResult QtUi::EditWritePrefsDialog(WritePrefsForm& form,
                                        const std::function<void()>& html_format) {
  const DialogResult result = RunWritePrefsDialog(
      form, html_format, [this](const FileDialogRequest& request) { return ChooseFile(request); },
      [this](int topic) { ShowHelpTopic(topic); }, frame_);
  if (frame_) frame_->ShowActivePane(-1);
  return result;
}

DialogResult QtUi::EditHtmlFormatDialog(HtmlFormatForm& form,
                                        const std::function<void(HtmlFormatForm&, int)>& on_click) {
  // When another modal dialog is open, this one takes it as parent and stacks above it; otherwise
  // the main window is the parent.
  return RunHtmlFormatDialog(
      form, on_click, [this](int topic) { ShowHelpTopic(topic); },
      QApplication::activeModalWidget() ? QApplication::activeModalWidget() : frame_.data());
}

void QtUi::ShowDatabaseStatusDialog(const DatabaseStatusCounts& counts) {
  DbStatusDialog dialog(counts, frame_);
  dialog.exec();
}

// Returns true however the form was closed, so the value does not tell what the user chose.
bool QtUi::RunSelectSearchDialog(SelectSearchModel& model) {
  SelectSearchForm form(model, frame_);
  form.exec();
  if (frame_) frame_->ShowActivePane(-1);
  return true;
}

// Escape ends exec() with 0, which becomes kCancel; positive codes pass through unchanged, so a
// button's own code must be above zero to be seen.
int QtUi::RunWizardStep(WizardStepModel& step) {
  WizardStepForm form(step, frame_);
  const int result = form.exec();
  if (frame_) frame_->ShowActivePane(-1);
  // A window closed another way than by a button is cancelled.
  return result > 0 ? result : wizard::kCancel;
}

void QtUi::ShowWalkThroughSteps() {
  WalkMeForm form(frame_);
  form.exec();
}

// The cast to QWidget* comes before the loss of type, so a receiver must cast back to exactly
// QWidget*. The result is null without a frame.
void* QtUi::PluginWindow() { return static_cast<QWidget*>(frame_.data()); }

}  // namespace vabix
