/*
 * Stores what the program shows and answers it from the test's queues, front first. Requests are
 * recorded before an answer is looked for, so a box or file dialog answered by default is in the
 * record too. An empty queue is no error: it means the default button or Cancel.
 */
#include "support/scripted_ui.h"

namespace vabix::test {

std::vector<std::string> ScriptedUi::BoxLines() const {
  std::vector<std::string> lines;
  for (const MessageBoxRequest& box : boxes_) lines.push_back(box.caption + ": " + box.text);
  return lines;
}

int ScriptedUi::CountBoxes(std::string_view caption, std::string_view text) const {
  int count = 0;
  for (const MessageBoxRequest& box : boxes_) {
    if (box.caption == caption && box.text == text) ++count;
  }
  return count;
}

MsgAnswer ScriptedUi::ShowMessageBox(const MessageBoxRequest& request) {
  boxes_.push_back(request);
  // The hook runs after recording and before the queue is looked at, so it can find this box last
  // in boxes() and still queue the answer for it.
  if (on_box) on_box(request);
  if (answers_.empty()) return DefaultAnswer(request);
  const MsgAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void ScriptedUi::SetStatusText(std::string_view text) { status_texts_.emplace_back(text); }

void ScriptedUi::SetCountPane(std::string_view text) {
  count_pane_ = text;
  count_texts_.emplace_back(text);
}

void ScriptedUi::PumpMessages() {
  ++pump_count_;
  if (pump_hook_) pump_hook_(pump_count_);
}

std::optional<std::string> ScriptedUi::ChooseFile(const FileDialogRequest& request) {
  file_dialogs_.push_back(request);
  if (files_.empty()) return std::nullopt;
  std::optional<std::string> path = std::move(files_.front());
  files_.pop_front();
  return path;
}

void ScriptedUi::ShowAbout(std::string_view name, std::string_view version) {
  ++about_count_;
  about_text_ = std::string(name) + " " + std::string(version);
}

}  // namespace vabix::test
