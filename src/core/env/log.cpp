/*
 * Filters log events by their switch, stamps them, appends them to the document's log and later
 * offers that log for viewing. MakeLogTarget takes a snapshot of the switches, WriteLog formats
 * and appends under it, and OfferErrorLog acts on the flag that WriteLog raised.
 */
#include "core/env/log.h"

#include <utility>

#include "core/env/command_ids.h"
#include "platform/files.h"

namespace vabix {

LogTarget MakeLogTarget(std::string path, const CheckMarks& marks) {
  LogTarget target;
  target.path = std::move(path);
  target.error_logging = marks.IsChecked(cmd::kErrorLogging);
  target.detail_logging = marks.IsChecked(cmd::kDetailLogging);
  return target;
}

std::string FormatLogLine(int64_t seconds, LogKind kind, std::string_view text) {
  std::string line = platform::FormatDateTime(seconds);
  // Both tags are eight characters wide, so the text starts in the same column for either kind.
  line.append(kind == LogKind::kError ? " ERROR  " : " DETAIL ");
  line.append(text);
  line.append("\r\n");
  return line;
}

// Without an outside flag the pointer refers to a member of this very object, so such a writer
// must not be copied or moved.
LogWriter::LogWriter(Ui& ui, const platform::Clock& clock, int* errors_logged)
    : ui_(ui), clock_(clock), errors_logged_(errors_logged ? errors_logged : &own_errors_logged_) {}

void LogWriter::WriteLog(const LogTarget& target, std::string_view text, LogKind kind) {
  if (kind == LogKind::kError ? !target.error_logging : !target.detail_logging) return;
  if (target.path.empty()) return;
  const std::string line = FormatLogLine(clock_.Now(), kind, text);
  // Raised before the append, so an error whose append fails still leads to the prompt.
  if (kind == LogKind::kError) *errors_logged_ = 1;
  if (!platform::AppendToFile(target.path, line).ok()) {
    MessageBoxRequest box;
    box.caption = target.path;
    box.text = "Error Opening Log";
    box.buttons = MsgButtons::kOk;
    box.modality = MsgModality::kSystem;  // raised without an owner
    ui_.ShowMessageBox(box);
  }
}

int LogWriter::OfferErrorLog(const std::string& log_path, const LogViewer& view) {
  if (*errors_logged_ == 0) return 0;
  MessageBoxRequest box;
  box.caption = "Warning";
  box.text = "Error(s) written to\n" + log_path + "\nView?";
  box.buttons = MsgButtons::kYesNo;
  box.modality = MsgModality::kTask;
  box.yes_opens_viewer = true;
  if (ui_.ShowMessageBox(box) == MsgAnswer::kYes && view) view(log_path);
  return *errors_logged_;
}

}  // namespace vabix
