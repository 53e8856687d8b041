/*
 * Supplies the answers used when nobody presses a button, and the Ui methods that need more than
 * an inline body. UnwatchedAnswer handles its one exception, then defers to DefaultAnswer.
 */
#include "core/ui/ui.h"

#include "core/ui/plugin_dialogs.h"

namespace vabix {

MsgAnswer UnwatchedAnswer(const MessageBoxRequest& request) {
  if (request.yes_opens_viewer && request.buttons == MsgButtons::kYesNo) return MsgAnswer::kNo;
  return DefaultAnswer(request);
}

MsgAnswer DefaultAnswer(const MessageBoxRequest& request) {
  const int d = request.default_button;
  switch (request.buttons) {
    case MsgButtons::kOk:
      return MsgAnswer::kOk;
    case MsgButtons::kOkCancel:
      // An index that names no other button falls back to the first, here OK.
      return d == 1 ? MsgAnswer::kCancel : MsgAnswer::kOk;
    case MsgButtons::kYesNo:
      return d == 1 ? MsgAnswer::kNo : MsgAnswer::kYes;
    case MsgButtons::kYesNoCancel:
      return d == 2 ? MsgAnswer::kCancel : (d == 1 ? MsgAnswer::kNo : MsgAnswer::kYes);
    case MsgButtons::kRetryCancel:
      return d == 1 ? MsgAnswer::kCancel : MsgAnswer::kRetry;
  }
  return MsgAnswer::kOk;
}

MsgAnswer Ui::ShowMessage(std::string_view caption, std::string_view text, MsgButtons buttons) {
  MessageBoxRequest request;
  request.caption = caption;
  request.text = text;
  request.buttons = buttons;
  return ShowMessageBox(request);
}

// Defined here because ui.h only forward-declares WizardStepModel.
int Ui::RunWizardStep(WizardStepModel& step) { return AnswerWithDefault(step); }

}  // namespace vabix
