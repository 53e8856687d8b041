#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/ui.h"

// A Ui for core tests: records every message box, status text and file
// dialog, answers boxes and dialogs from queues the test fills, and calls a
// hook from PumpMessages so a test can act in the middle of a run.
namespace vabix::test {

class ScriptedUi : public Ui {
 public:
  // Message boxes: the next queued answer, or the box's default button when
  // the queue is empty.
  void QueueAnswer(MsgAnswer answer) { answers_.push_back(answer); }
  const std::vector<MessageBoxRequest>& boxes() const { return boxes_; }
  // Texts of the boxes shown so far, "caption: text" each.
  std::vector<std::string> BoxLines() const;
  // How many boxes had this caption and text.
  int CountBoxes(std::string_view caption, std::string_view text) const;
  void ClearBoxes() { boxes_.clear(); }

  // File dialogs: the next queued path (nullopt is Cancel), or Cancel when
  // the queue is empty.
  void QueueFile(std::optional<std::string> path) { files_.push_back(std::move(path)); }
  const std::vector<FileDialogRequest>& file_dialogs() const { return file_dialogs_; }

  // Every text given to the message pane, in order; the fixed panes keep
  // their last text.
  const std::vector<std::string>& status_texts() const { return status_texts_; }
  const std::string& include_pane() const { return include_pane_; }
  const std::string& exclude_pane() const { return exclude_pane_; }
  const std::string& count_pane() const { return count_pane_; }
  // Every count-pane text, in order.
  const std::vector<std::string>& count_texts() const { return count_texts_; }

  // The Options dialog: `editor` answers it (Cancel while none is set).
  void SetNetworkOptionsEditor(std::function<DialogResult(NetworkOptions&)> editor) {
    network_options_editor_ = std::move(editor);
  }

  // Called with the pump's number (1 for the first) on every PumpMessages.
  void SetPumpHook(std::function<void(int)> hook) { pump_hook_ = std::move(hook); }
  int pump_count() const { return pump_count_; }

  const std::string& clipboard() const { return clipboard_; }
  const std::vector<int>& help_topics() const { return help_topics_; }
  const std::vector<std::string>& titles() const { return titles_; }
  int about_count() const { return about_count_; }
  const std::string& about_text() const { return about_text_; }

  // Called with every message box before it is answered.
  std::function<void(const MessageBoxRequest&)> on_box;
  // The preference dialogs: each runs the test's function in place of the
  // dialog, or answers Cancel when none is set.
  std::function<DialogResult(WritePrefsForm&, const std::function<void()>&)> write_prefs_dialog;
  std::function<DialogResult(HtmlFormatForm&, const std::function<void(HtmlFormatForm&, int)>&)>
      html_format_dialog;
  // Every command posted, in order.
  const std::vector<int>& posted_commands() const { return posted_commands_; }

  MsgAnswer ShowMessageBox(const MessageBoxRequest& request) override;
  DialogResult EditWritePrefsDialog(WritePrefsForm& form,
                                    const std::function<void()>& html_format) override {
    return write_prefs_dialog ? write_prefs_dialog(form, html_format) : DialogResult::kCancel;
  }
  DialogResult EditHtmlFormatDialog(
      HtmlFormatForm& form, const std::function<void(HtmlFormatForm&, int)>& on_click) override {
    return html_format_dialog ? html_format_dialog(form, on_click) : DialogResult::kCancel;
  }
  void PostCommand(int command_id) override { posted_commands_.push_back(command_id); }
  void SetStatusText(std::string_view text) override;
  void SetIncludePane(std::string_view text) override { include_pane_ = text; }
  void SetExcludePane(std::string_view text) override { exclude_pane_ = text; }
  void SetCountPane(std::string_view text) override;
  void PumpMessages() override;
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
  void SetClipboardText(std::string_view text) override { clipboard_ = text; }
  void ShowHelpTopic(int topic) override { help_topics_.push_back(topic); }
  void SetTitle(std::string_view title) override { titles_.emplace_back(title); }
  void ShowAbout(std::string_view name, std::string_view version) override;
  DialogResult EditNetworkOptions(NetworkOptions& options) override {
    return network_options_editor_ ? network_options_editor_(options) : DialogResult::kCancel;
  }

 private:
  std::deque<MsgAnswer> answers_;
  std::vector<MessageBoxRequest> boxes_;
  std::deque<std::optional<std::string>> files_;
  std::vector<FileDialogRequest> file_dialogs_;
  std::vector<std::string> status_texts_;
  std::string include_pane_, exclude_pane_, count_pane_;
  std::vector<std::string> count_texts_;
  std::function<void(int)> pump_hook_;
  std::function<DialogResult(NetworkOptions&)> network_options_editor_;
  int pump_count_ = 0;
  std::string clipboard_;
  std::vector<int> help_topics_;
  std::vector<std::string> titles_;
  int about_count_ = 0;
  std::string about_text_;
  std::vector<int> posted_commands_;
};

}  // namespace vabix::test
