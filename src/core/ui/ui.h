#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one way the core reaches the screen. The GUI implements it with Qt;
// `--headless` runs use the console implementation; core tests use the
// scripted one in tests/support. Every call is made on the program's one
// thread.
namespace vabix {

struct NetworkOptions;
class SelectSearchModel;
class WizardStepModel;

enum class MsgButtons { kOk, kOkCancel, kYesNo, kYesNoCancel, kRetryCancel };
// Who is blocked while the box is up. On the screen every box is
// application-modal and owned by the main window; kSystem marks the boxes
// the program raises without an owner.
enum class MsgModality { kApplication, kTask, kSystem };
// The answers keep the numbers message boxes return.
enum class MsgAnswer { kOk = 1, kCancel = 2, kRetry = 4, kYes = 6, kNo = 7 };

struct MessageBoxRequest {
  std::string caption;
  std::string text;
  MsgButtons buttons = MsgButtons::kOk;
  MsgModality modality = MsgModality::kTask;
  // Index of the default button among the buttons, left to right.
  int default_button = 0;
  // Texts that replace the standard labels of the buttons, left to right
  // ("&Walk Me Through" for Yes); empty keeps the standard ones. The answer
  // is still the standard button's (kYes for the first of kYesNo).
  std::vector<std::string> button_labels;
  // Yes starts a viewer (the log, the written page): a run without anyone
  // at the screen answers No, so it starts only what its preferences name.
  bool yes_opens_viewer = false;
};

// The answer a box gives when nobody is there to press a button: its default
// button.
MsgAnswer DefaultAnswer(const MessageBoxRequest& request);
// The answer of a run nobody watches (--headless, or a window's /U /E
// run): No to a question whose Yes starts a viewer, so such a run starts
// only the programs its preferences name; otherwise the default button.
MsgAnswer UnwatchedAnswer(const MessageBoxRequest& request);

struct FileDialogRequest {
  enum class Kind { kOpen, kSave };
  Kind kind = Kind::kOpen;
  std::string title;              // empty: the toolkit's default
  std::string filter;             // "Vabix (*.NUT)|*.NUT||" as the program writes it
  std::string default_extension;  // "NUT", without the dot
  std::string initial_path;
  bool confirm_overwrite = false;
  // The first filter shows the files the user may run, whatever their names
  // (a program on this system has no extension to tell it by).
  bool first_filter_is_programs = false;
};

// The outcome of a modal dialog.
enum class DialogResult { kOk = 1, kCancel = 2 };

// What the Add/Edit URL dialog shows and edits.
struct ResultEditFields {
  std::string subject;  // shown after "Subject:" (1004)
  std::string search;   // shown after "Search:" (1003)
  std::string title;    // 1005; the core keeps at most 79 characters
  std::string url;      // 1006; the core keeps at most 254 characters
  // The checked status radio: 'N' (1011), 'M' (1013), 'O' (1012), 'R' (1014),
  // or 0 for none.
  char status = 0;
  bool monitor = false;  // 1008 "Moni&tor"
  bool viewed = false;   // 1016 "&Viewed"
  // The three time lines, ready to show in 1009, 1010 and 1015
  // ("First Found: 07/25/95 14:03:05").
  std::string first_found_line;
  std::string modified_line;
  std::string tagged_line;
};

// The figures of the Database Status dialog, one pass over the table with
// deleted rows counted like the others.
struct DatabaseStatusCounts {
  long total = 0;          // 101 "Total Records"
  long new_count = 0;      // 112 "New"
  long modified = 0;       // 111 "Modified"
  long old_count = 0;      // 110 "Old"
  long rejects = 0;        // 104 "Rejects"
  long valid = 0;          // 105 "Valid"
  long monitored = 0;      // 106 "Monitored"
  long non_monitored = 0;  // 109 "Non-Monitored"
  long viewed = 0;         // 107 "Viewed"
  long non_viewed = 0;     // 108 "Non-Viewed"
};

// What Attended Preferences (WRITEPREF, section W) and Unattended
// Preferences (EDITPREF, section U) show and edit. Control ids in brackets.
struct WritePrefsForm {
  bool unattended = false;    // EDITPREF: no Notify box, the "Before search begins:" group
  std::string html_out;       // 1021
  std::string url_out;        // 1020
  std::string post_run;       // 1003
  int output_radio = 1001;    // the checked one of 1012, 1000, 1001, 1005
  bool post_run_on = false;   // 1002 "Run &Program"
  bool notify = false;        // 1035 "Notify when &complete" (WRITEPREF only)
  bool pre_run_on = false;    // 1006 "&Run Program" (EDITPREF only)
  std::string pre_run;        // 1007 (EDITPREF only)
  bool delay_on = false;      // 1009 "&Delay" (EDITPREF only)
  std::string delay_seconds;  // 1011, at most 9 characters (EDITPREF only)
};

// What Write HTML Format (HTMLFORMAT) shows: the check boxes and radio
// buttons keyed by control id (1007 to 1020, 1024, 1025) and whether the
// secondary boxes 1019 and 1020 are enabled.
struct HtmlFormatForm {
  std::map<int, bool> checked;
  bool secondary_enabled = true;
  bool IsChecked(int control) const {
    auto it = checked.find(control);
    return it != checked.end() && it->second;
  }
};

class Ui {
 public:
  virtual ~Ui() = default;

  virtual MsgAnswer ShowMessageBox(const MessageBoxRequest& request) = 0;
  // Convenience for the common task-modal box.
  MsgAnswer ShowMessage(std::string_view caption, std::string_view text,
                        MsgButtons buttons = MsgButtons::kOk);

  // The status bar: the message pane and the three fixed panes (2001
  // include letters, 2003 exclude letters, 2002 results count).
  virtual void SetStatusText(std::string_view text) = 0;
  virtual void SetIncludePane(std::string_view text) = 0;
  virtual void SetExcludePane(std::string_view text) = 0;
  virtual void SetCountPane(std::string_view text) = 0;
  // A line of progress on long work that a run without a window prints (a
  // scheduled run's log shows what it waited for); a window shows it in the
  // message pane.
  virtual void ShowProgress(std::string_view text) { SetStatusText(text); }

  // Runs whatever input is waiting (clicks, keys, timers) and returns when
  // none is left. Commands run nested inside the caller.
  virtual void PumpMessages() = 0;

  // A file name chosen by the user, or nothing on Cancel.
  virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;

  virtual void SetClipboardText(std::string_view text) = 0;
  virtual void ShowHelpTopic(int topic) = 0;

  // The window caption: the document title and the program name.
  virtual void SetTitle(std::string_view title) = 0;
  // The About box with the program's name and version.
  virtual void ShowAbout(std::string_view name, std::string_view version) = 0;

  // The main window's command states (enabled, checked) may have changed:
  // menus, toolbar and shortcuts read them again from the command table.
  virtual void UpdateCommandUi() {}
  // `pane` (0 Subjects, 1 Searches, 2 Results) is now the active view: its
  // list takes the keyboard focus and the header strips are redrawn.
  virtual void ShowActivePane(int /*pane*/) {}
  // Queues `command_id` to run through DispatchCommand once the current
  // input has been handled (a posted command).
  virtual void PostCommand(int /*command_id*/) {}
  // The wait cursor around long work; calls nest.
  virtual void SetWaitCursor(bool /*on*/) {}

  // One call per dialog follows, each editing a plain struct and returning
  // OK or Cancel. A dialog's feature adds its call here with a default that
  // answers Cancel, so implementations that lack it stay valid.

  // The Options dialog (e-mail address, browser, proxy and port).
  virtual DialogResult EditNetworkOptions(NetworkOptions& /*options*/) {
    return DialogResult::kCancel;
  }

  // URLEDIT, "Add/Edit URL". The dialog shows and edits the fields; the
  // core applies them to the result on OK. Help opens topic 89 and keeps
  // the dialog open.
  virtual DialogResult EditResultDialog(ResultEditFields& /*fields*/) {
    return DialogResult::kCancel;
  }
  // DBSTATUS, "Database Status": shows the counts until Close or Escape.
  virtual void ShowDatabaseStatusDialog(const DatabaseStatusCounts& /*counts*/) {}

  // WRITEPREF or EDITPREF (form.unattended). Each Browse button fills its
  // edit through ChooseFile (core/output/write_prefs.h says which button
  // fills which edit with which request); "HTML &Format" (1022) calls
  // `html_format`, which runs Write HTML Format for the dialog's section at
  // once, whatever this dialog's own outcome.
  virtual DialogResult EditWritePrefsDialog(WritePrefsForm& /*form*/,
                                            const std::function<void()>& /*html_format*/) {
    return DialogResult::kCancel;
  }
  // HTMLFORMAT. A click on a box applies the core's rule (`on_click` with
  // the box's id) and shows the form it leaves. Help (3) opens topic 28.
  virtual DialogResult EditHtmlFormatDialog(
      HtmlFormatForm& /*form*/, const std::function<void(HtmlFormatForm&, int)>& /*on_click*/) {
    return DialogResult::kCancel;
  }

  // The search engines and the wizard (core/ui/plugin_dialogs.h).
  // SELSRCH, "Select A Search", over `model` until Close. Returns false when
  // the dialog cannot be created; the default shows nothing, as if Close
  // was pressed at once.
  virtual bool RunSelectSearchDialog(SelectSearchModel& /*model*/) { return true; }
  // One step of the wizard: the number of the button that closed it, or -1
  // when the dialog cannot be created. The default answers with the step's
  // default button (AnswerWithDefault), as nobody is there to press one.
  virtual int RunWizardStep(WizardStepModel& step);
  // WALKME, "Walk Me Through - Steps": informs, closes with OK.
  virtual void ShowWalkThroughSteps() {}
  // The window an engine's own dialog is owned by (its "window" argument):
  // the main window; null when there is none.
  virtual void* PluginWindow() { return nullptr; }
  // Whether an engine may open its own dialog. Without a display it may
  // not, and the program takes the dialog as cancelled.
  virtual bool CanShowPluginDialogs() const { return true; }
};

}  // namespace vabix
