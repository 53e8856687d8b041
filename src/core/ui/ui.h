#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one way the core reaches the screen. The GUI implements it with Qt;
// `--headless` runs use the console implementation; core tests use the
// scripted one in tests/support. Every call is made on the program's one
// thread.
namespace vabix {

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
};

// The answer a box gives when nobody is there to press a button: its default
// button.
MsgAnswer DefaultAnswer(const MessageBoxRequest& request);

struct FileDialogRequest {
  enum class Kind { kOpen, kSave };
  Kind kind = Kind::kOpen;
  std::string title;              // empty: the toolkit's default
  std::string filter;             // "Vabix (*.NUT)|*.NUT||" as the program writes it
  std::string default_extension;  // "NUT", without the dot
  std::string initial_path;
  bool confirm_overwrite = false;
};

// The outcome of a modal dialog.
enum class DialogResult { kOk = 1, kCancel = 2 };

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

  // One call per dialog follows, each editing a plain struct and returning
  // OK or Cancel. A dialog's feature adds its call here with a default that
  // answers Cancel, so implementations that lack it stay valid.
};

}  // namespace vabix
