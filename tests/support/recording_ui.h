#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/net/network_options.h"
#include "core/ui/ui.h"

// A Ui for tests of this folder: records every message box and status text
// and answers from queues (a box with nothing queued gets its default
// answer; a file dialog with nothing queued is cancelled).
namespace vabix::test {

class RecordingUi : public Ui {
 public:
  MsgAnswer ShowMessageBox(const MessageBoxRequest& request) override {
    boxes.push_back(request);
    if (answers.empty()) return DefaultAnswer(request);
    MsgAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  void SetStatusText(std::string_view text) override { status_texts.emplace_back(text); }
  void SetIncludePane(std::string_view) override {}
  void SetExcludePane(std::string_view) override {}
  void SetCountPane(std::string_view) override {}
  void PumpMessages() override {}
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override {
    file_requests.push_back(request);
    if (chosen_files.empty()) return std::nullopt;
    std::optional<std::string> f = chosen_files.front();
    chosen_files.pop_front();
    return f;
  }
  void SetClipboardText(std::string_view) override {}
  void ShowHelpTopic(int) override {}
  void SetTitle(std::string_view) override {}
  void ShowAbout(std::string_view, std::string_view) override {}
  DialogResult EditNetworkOptions(NetworkOptions& options) override {
    return edit_network_options ? edit_network_options(options) : DialogResult::kCancel;
  }

  std::vector<MessageBoxRequest> boxes;
  std::deque<MsgAnswer> answers;
  std::vector<std::string> status_texts;
  std::vector<FileDialogRequest> file_requests;
  std::deque<std::optional<std::string>> chosen_files;
  std::function<DialogResult(NetworkOptions&)> edit_network_options;
};

}  // namespace vabix::test
