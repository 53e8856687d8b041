#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <ostream>

#include "core/ui/ui.h"
#include "gui/app/main_frame.h"

// The Ui of the screen: application-modal message boxes owned by the main
// window, the status bar, file dialogs, the clipboard, the help pages in the
// browser and the program's dialogs.
namespace vabix {

// "Vabix (*.NUT)|*.NUT||" as the program writes filters, in QFileDialog's
// form: one "Description (patterns)" per pair, every pattern also in the
// other case, because document names are matched without regard to case.
QStringList FileDialogFilters(std::string_view filter);

// A modal file dialog owned by `parent` as `request` describes it: the
// chosen path, or nullopt on Cancel.
std::optional<std::string> RunFileDialog(QWidget* parent, const FileDialogRequest& request);

class QtUi : public Ui {
 public:
  // `help_dir` holds index.html with one `topic-N` anchor per help topic.
  explicit QtUi(QString help_dir);

  // The main window, once it exists: it owns the boxes and shows the status
  // texts. Texts set before are kept and shown when it is attached.
  void AttachFrame(CMainFrame* frame);
  CMainFrame* frame() const { return frame_; }

  // Where help pages and links are sent: the desktop's opener (xdg-open) by
  // default. The opener answers whether it started; when it did not, a box
  // says so and names the command. Tests record the address instead.
  void SetUrlOpener(std::function<bool(const QUrl&)> opener) { open_url_ = std::move(opener); }
  QUrl HelpTopicUrl(int topic) const;
  // While `unwatched` answers true (a window started with /U /E: nobody is
  // there to press a button, and the run must end by itself), a message box
  // is not shown: "caption: text" goes to `err` (standard error) as a
  // --headless run writes it, and to the status line, and the box gets
  // UnwatchedAnswer. Each failure that counts for the run's exit code has
  // noted itself where it happened.
  void SetUnwatched(std::function<bool()> unwatched, std::ostream* err);
  // A named part of the help page ("using-help"), for the window's own help
  // commands.
  void ShowHelpSection(const QString& anchor);

  MsgAnswer ShowMessageBox(const MessageBoxRequest& request) override;
  void SetStatusText(std::string_view text) override;
  void SetIncludePane(std::string_view text) override;
  void SetExcludePane(std::string_view text) override;
  void SetCountPane(std::string_view text) override;
  void PumpMessages() override;
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
  void SetClipboardText(std::string_view text) override;
  void ShowHelpTopic(int topic) override;
  void SetTitle(std::string_view title) override;
  void ShowAbout(std::string_view name, std::string_view version) override;
  void UpdateCommandUi() override;
  void ShowActivePane(int pane) override;
  void PostCommand(int command_id) override;
  void SetWaitCursor(bool on) override;
  DialogResult EditNetworkOptions(NetworkOptions& options) override;
  DialogResult EditResultDialog(ResultEditFields& fields) override;
  void ShowDatabaseStatusDialog(const DatabaseStatusCounts& counts) override;
  bool RunSelectSearchDialog(SelectSearchModel& model) override;
  int RunWizardStep(WizardStepModel& step) override;
  void ShowWalkThroughSteps() override;
  // The main window, as a QWidget*.
  void* PluginWindow() override;
  DialogResult EditWritePrefsDialog(WritePrefsForm& form,
                                    const std::function<void()>& html_format) override;
  DialogResult EditHtmlFormatDialog(
      HtmlFormatForm& form, const std::function<void(HtmlFormatForm&, int)>& on_click) override;

 private:
  QString help_dir_;
  QPointer<CMainFrame> frame_;
  std::function<bool(const QUrl&)> open_url_;
  std::function<bool()> unwatched_;
  std::ostream* unwatched_err_ = nullptr;
  void OpenHelpUrl(const QUrl& url);
  // Status texts that arrive before the window.
  QString message_, include_, exclude_, count_, title_;
};

}  // namespace vabix
